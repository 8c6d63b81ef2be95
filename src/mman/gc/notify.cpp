/*
 * Keeps callbacks in a fixed table filled from the front, and calls them in order of registration
 * with the kind of collection.
 */
#include "mman/gc/notify.h"

#include <array>
#include <span>

#include "base/report.h"

namespace {

std::array<CollectionListener, 10> mmProcRegistry;
Word listenerCount;

}  // namespace

Word mmRegisterNotify(CollectionListener listener) {
  if (listenerCount == mmProcRegistry.size()) {
    reportFatal("mmProcRegistry: capacity exceeded", qrtErrorStatus);
  }
  mmProcRegistry[listenerCount] = listener;
  return ++listenerCount;
}

void notifyRegisteredProcs(Collection kind) {
  // Slots past the count are null pointers.
  for (const CollectionListener listener : std::span(mmProcRegistry).first(listenerCount)) {
    listener(kind);
  }
}
