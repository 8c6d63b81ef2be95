#include "prim/linkRegistry.h"

#include <algorithm>
#include <cstring>

#include "base/pd.h"
#include "base/report.h"
#include "ext/primUtils.h"
#include "mman/boxing.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

struct Link {
  const char* name;
  Address handle;
};

constexpr Word kFirstCapacity = 8;
constexpr Word kLongestName = 1023;

Link* UPLinkRegistry = nullptr;
Word UPLinkIndex = 0;
Word UPLinkMax = 0;

void growLinkRegistry() {
  const Word capacity = UPLinkMax == 0 ? kFirstCapacity : 2 * UPLinkMax;
  auto* links = pointerAt<Link>(pdAllocMemory(capacity * sizeof(Link), MemoryKind::process));
  if (links == nullptr) reportFatal("Can't allocate enough memory", kNoMemoryForHeap);
  std::copy_n(UPLinkRegistry, UPLinkIndex, links);
  pdFreeMemory(addressOf(UPLinkRegistry), MemoryKind::process);
  UPLinkRegistry = links;
  UPLinkMax = capacity;
}

Address UPHandleForSymbol(const char* name) {
  for (const Link& link : std::span{UPLinkRegistry, UPLinkIndex}) {
    if (std::strcmp(link.name, name) == 0) return link.handle;
  }
  return 0;
}

Oop mapLinkedInExternalName(Oop /*receiver*/, Oop name) {
  std::array<char, kLongestName + 1> text;
  if (!copyToCString(name, text)) return fail(Failure::general, 1);
  const Address handle = UPHandleForSymbol(text.data());
  if (handle == 0) return fail(Failure::general, 1);
  const Oop address = unsignedObject(handle);
  return address != Oop::none ? address : fail(Failure::general, 1);
}

}  // namespace

void UPRegisterSymbolAndHandle(const char* name, Address handle) {
  if (UPLinkIndex == UPLinkMax) growLinkRegistry();
  UPLinkRegistry[UPLinkIndex++] = {name, handle};
}

void initLinkRegistryPrimitives() {
  UPInitInternalLinkRegistry();
  addCPrimitives({{333, mapLinkedInExternalName}});
}
