#include "platpc/os/ioBlocks.h"

#include <new>

#include "mman/allocation.h"
#include "mman/registrySlots.h"
#include "mman/scheduler.h"
#include "mman/storeCheck.h"

namespace {

// ---- The IOSemRegistry ----
//
// A slot in use holds nil or a Semaphore; a free one holds the index of the next free one.

constexpr Word kInitialIOSemSlots = 64;
constexpr Word kNoIOSemSlot = 0;  // never handed out
constexpr int kEndOfChain = -1;

Slot ioSemRegistryX = Slot::none;
int nextIOSemSlot = kEndOfChain;

Oop getIOSemSlot(Word slot) { return slotAt(registry(ioSemRegistryX), slot); }
void setIOSemSlot(Oop object, Word slot) { storeSlot(registry(ioSemRegistryX), slot, object); }

void freeIOSemSlot(Word slot) {
  if (slot == kNoIOSemSlot) return;
  setIOSemSlot(smallInteger(nextIOSemSlot), slot);
  nextIOSemSlot = static_cast<int>(slot);
}

bool growIOSemRegistry(Word oldSize, Word newSize) {
  const Oop grown = allocVSObj(registry(Slot::arrayClass), newSize);
  if (grown == Oop::none) return false;
  for (Word slot = 0; slot < oldSize; ++slot) storeSlot(grown, slot, getIOSemSlot(slot));
  registerSysOop(grown, ioSemRegistryX);
  for (Word slot = oldSize; slot < newSize; ++slot) freeIOSemSlot(slot);
  return true;
}

Word iAllocIOSemSlot() {
  if (ioSemRegistryX == Slot::none) return kNoIOSemSlot;
  if (nextIOSemSlot == kEndOfChain) {
    const Word size = slotCountOf(registry(ioSemRegistryX));
    if (!growIOSemRegistry(size, 2 * size)) return kNoIOSemSlot;
  }
  const Word slot = nextIOSemSlot;
  nextIOSemSlot = intValue(getIOSemSlot(slot));
  setIOSemSlot(nilOop(), slot);
  return slot;
}

bool bInitIOSem(IOSem& sem) {
  sem = {.slot = iAllocIOSemSlot()};
  return sem.slot != kNoIOSemSlot;
}

// ---- Keys ----

// Odd, so that the sequence visits every word before it repeats; and large, so that runs that start
// close together do not get keys that lie close together.
constexpr Word kKeyStep = 0x9E3779B1;

Word keySeed() {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return (counter.LowPart + GetTickCount()) ^ GetCurrentProcessId() * kKeyStep;
}

// Never 0, which a fresh ByteArray holds.
Word nextKey() {
  static Word key = keySeed();
  do key += kKeyStep;
  while (key == 0);
  return key;
}

Word& keyIn(Oop name) { return wordsOf(name).front(); }

}  // namespace

void bInitIOSemRegistry() {
  ioSemRegistryX = allocSysOopSlot();
  nextIOSemSlot = kEndOfChain;
  if (ioSemRegistryX != Slot::none && !growIOSemRegistry(0, kInitialIOSemSlots)) {
    ioSemRegistryX = Slot::none;
  }
}

IOBlock* initIOBlock(IOKind kind, Word handle) {
  auto* block = new (std::nothrow) IOBlock;
  if (block == nullptr) return nullptr;
  block->key = nextKey();
  block->kind = kind;
  block->handle = handle;
  block->next = pioblockRoot;
  pioblockRoot = block;
  if (bInitIOSem(block->readSem) && bInitIOSem(block->writeSem)) return block;
  freeIOBlock(block);
  return nullptr;
}

void freeIOBlock(IOBlock* block) {
  IOBlock** link = &pioblockRoot;
  while (*link != block) link = &(*link)->next;
  *link = block->next;
  freeIOSemSlot(block->readSem.slot);
  freeIOSemSlot(block->writeSem.slot);
  delete block;
}

NewIOBlock newNamedIOBlock(IOKind kind, Word handle) {
  const Oop name = allocVSObj(registry(Slot::byteArrayClass), sizeof(IOBlock::key));
  IOBlock* block = name != Oop::none ? initIOBlock(kind, handle) : nullptr;
  if (block == nullptr) return {};
  nameIOBlock(name, *block);
  return {block, name};
}

bool canNameIOBlock(Oop oop) { return isBytes(oop) && byteSizeOf(oop) >= sizeof(IOBlock::key); }

void nameIOBlock(Oop name, const IOBlock& block) { keyIn(name) = block.key; }

IOBlock* ioBlockNamed(Oop name) {
  if (!canNameIOBlock(name)) return nullptr;
  return findIOBlock([key = keyIn(name)](const IOBlock& block) { return block.key == key; });
}

bool awaitIOSem(const IOSem& sem, Oop semaphore) {
  if (sem.armed) {
    setIOSemSlot(semaphore, sem.slot);
    return false;
  }
  if (!isNil(semaphore)) asynchSignal(semaphore);
  return true;
}

void signalIOSem(IOSem& sem) {
  sem.armed = false;
  const Oop parked = getIOSemSlot(sem.slot);
  if (isKindOf(parked, registry(Slot::semaphoreClass))) asynchSignal(parked);
}
