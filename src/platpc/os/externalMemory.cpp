// Memory outside the heap, which the image names by bare addresses that may be wrong.
#include <cstdlib>

#include "base/pd.h"
#include "platpc/ffi/partner.h"
#include "platpc/os/guard.h"

namespace {

// Runs access(flat address), and answers whether it went through without a fault.
template <typename Access>
bool accessGuarded(Address address, MemoryKind kind, Access access) {
  bool isReachable = true;
  const auto fault = runGuarded([&] {
    if (kind == MemoryKind::far16) {
      address = DRUV16Xlate1632 != nullptr ? DRUV16Xlate1632(address) : 0;
      isReachable = address != 0;
    }
    if (isReachable) access(pointerAt<volatile Byte>(address));
  });
  return isReachable && !fault;
}

// Byte by byte and upwards, so that it touches nothing beyond the bytes asked for.
void copyForward(volatile Byte* destination, const volatile Byte* source, Word bytes) {
  for (Word i = 0; i < bytes; ++i) destination[i] = source[i];
}

}  // namespace

Address pdAllocMemory(Word bytes, MemoryKind kind) {
  if (kind != MemoryKind::far16) return addressOf(std::malloc(bytes));
  return DRUV16Alloc != nullptr ? DRUV16Alloc(bytes) : 0;
}

void pdFreeMemory(Address address, MemoryKind kind) {
  if (kind != MemoryKind::far16) {
    std::free(pointerAt<void>(address));
  } else if (DRUV16Free != nullptr) {
    DRUV16Free(address);
  }
}

std::optional<Word> pdStringLength(Address string, MemoryKind kind) {
  Word length = 0;
  const auto measure = [&](const volatile Byte* text) {
    while (text[length] != 0) ++length;
  };
  return accessGuarded(string, kind, measure) ? std::optional(length) : std::nullopt;
}

bool pdCopyFromExternalHeap(void* destination, Address source, MemoryKind kind, Word bytes) {
  return accessGuarded(source, kind, [=](const volatile Byte* from) {
    copyForward(static_cast<Byte*>(destination), from, bytes);
  });
}

bool pdCopyToExternalHeap(Address destination, const void* source, MemoryKind kind, Word bytes) {
  return accessGuarded(destination, kind, [=](volatile Byte* to) {
    copyForward(to, static_cast<const Byte*>(source), bytes);
  });
}
