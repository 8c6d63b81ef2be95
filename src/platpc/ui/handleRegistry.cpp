#include "platpc/ui/handleRegistry.h"

#include <algorithm>

#include "base/report.h"
#include "mman/allocation.h"
#include "mman/registrySlots.h"
#include "platpc/ffi/partner.h"
#include "platpc/ui/cursors.h"
#include "platpc/ui/windowRecord.h"

namespace {

struct Entry {
  void* handle;  // null in a free entry
  HandleKind kind;
  HandleKey key;
};

constexpr Word kInitialEntries = 128;

Slot pixRegistryX = Slot::none;
HandleKey uniqueid = 1;

std::span<Entry> entries() {
  if (pixRegistryX == Slot::none) return {};
  return elementsOf<Entry>(registry(pixRegistryX));
}

template <typename Predicate>
Entry* firstEntry(Predicate matches) {
  const auto all = entries();
  const auto found = std::ranges::find_if(all, matches);
  return found != all.end() ? &*found : nullptr;
}

Entry* entryOf(void* handle, HandleKind kind) {
  return firstEntry([=](const Entry& e) { return e.handle == handle && e.kind == kind; });
}

Entry* freeEntry() {
  return firstEntry([](const Entry& entry) { return entry.handle == nullptr; });
}

Oop newTable(Word entryCount) {
  return allocVSObj(registry(Slot::byteArrayClass), entryCount * sizeof(Entry));
}

bool doubleTable() {
  const Oop table = newTable(2 * entries().size());
  if (table == Oop::none) return false;
  std::ranges::copy(entries(), bodyOf<Entry>(table));
  registerSysOop(table, pixRegistryX);
  return true;
}

void release(void* handle, HandleKind kind) {
  switch (kind) {
    case HandleKind::bitmap:
    case HandleKind::palette:
    case HandleKind::font: DeleteObject(handle); break;
    case HandleKind::cursor: destroyCursor(static_cast<HCURSOR>(handle)); break;
    case HandleKind::icon: DestroyIcon(static_cast<HICON>(handle)); break;
    case HandleKind::library: FreeLibrary(static_cast<HMODULE>(handle)); break;
    case HandleKind::library16:
      if (DRUV16FreeLibrary != nullptr) DRUV16FreeLibrary(addressOf(handle));
      break;
    case HandleKind::windowBrush: deleteBackgroundBrush(static_cast<HWND>(handle)); break;
    case HandleKind::window: DestroyWindow(static_cast<HWND>(handle)); break;
    case HandleKind::printerDC: DeleteDC(static_cast<HDC>(handle)); break;
    case HandleKind::globalMemory: GlobalFree(handle); break;
  }
}

// Releasing sends messages and runs the code of DLLs, either of which may change the table.
template <typename Visitor>
void forEachHandle(Visitor visit) {
  for (Word index = 0; index != entries().size(); ++index) {
    const Entry entry = entries()[index];
    if (entry.handle != nullptr) visit(entry.handle, entry.kind);
  }
}

}  // namespace

void initPixmapRegistry() {
  const Slot slot = allocSysOopSlot();
  const Oop table = newTable(kInitialEntries);
  if (slot == Slot::none || table == Oop::none) reportAllocFailure("the handle registry");
  registerSysOop(table, slot);
  pixRegistryX = slot;
}

HandleKey registerHandle(void* handle, HandleKind kind) {
  const HandleKey key = uniqueid++;
  if (freeEntry() == nullptr && !doubleTable()) return kNoKey;
  *freeEntry() = {handle, kind, key};
  return key;
}

void unRegisterHandle(void* handle, HandleKind kind) {
  if (Entry* entry = entryOf(handle, kind)) *entry = {};
}

HandleKey iKeyOfHandle(void* handle, HandleKind kind) {
  const Entry* entry = entryOf(handle, kind);
  return entry != nullptr ? entry->key : kNoKey;
}

void* iHandleOfKey(HandleKey key, HandleKind kind) {
  const Entry* entry = firstEntry([=](const Entry& e) { return e.key == key && e.kind == kind; });
  return entry != nullptr ? entry->handle : nullptr;
}

bool bFreeHandleRegistry() {
  if (pixRegistryX == Slot::none) return false;
  forEachHandle([](void* handle, HandleKind kind) {
    if (kind == HandleKind::window) freeWindowResources(static_cast<HWND>(handle));
  });
  forEachHandle(release);
  return true;
}
