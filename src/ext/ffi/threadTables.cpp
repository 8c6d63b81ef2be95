#include "ext/ffi/threadTables.h"

#include <algorithm>

#include "base/report.h"
#include "mman/allocation.h"
#include "mman/registrySlots.h"
#include "mman/storeCheck.h"

namespace {

constexpr Oop kEmptyEntry = smallInteger(0);

Slot NBAPITableIndex = Slot::none;  // of the Semaphores; the processes are in the next slot
Word oopTableSize = 0;

Slot processTableSlot() { return static_cast<Slot>(indexOf(NBAPITableIndex) + 1); }

Word firstEntryOf(Oop table) { return classFormat(objectClass(table)).namedFields(); }

// Weak entries that have died hold something else than what was stored, hence the test.
Oop entryOf(Slot table, const tinfo& record, Word fields) {
  if (record.index >= oopTableSize) return Oop::none;
  const Oop entry = indexedSlotsOf(registry(table))[record.index];
  return hasSlots(entry, fields) ? entry : Oop::none;
}

void setEntry(Slot slot, const tinfo& record, Oop entry) {
  assert(record.index < oopTableSize || entry == Oop::none);
  if (record.index >= oopTableSize) return;
  const Oop table = registry(slot);
  storeSlot(table, firstEntryOf(table) + record.index, entry != Oop::none ? entry : kEmptyEntry);
}

// A table of `size` entries that starts with those of the table now in the slot.
Oop grownTable(Slot slot, Oop tableClass, Word size) {
  const Word first = classFormat(tableClass).namedFields();
  const Oop table =
      allocInOldSpace(tableClass, (first + size) * kWordBytes, kHasPtrs, nilFill(), Reserve::use);
  if (table == Oop::none) return Oop::none;
  for (Word i = 0; i < size; ++i) {
    storeSlot(table, first + i, i < oopTableSize ? indexedSlotsOf(registry(slot))[i] : kEmptyEntry);
  }
  return table;
}

bool growTables(Word size) {
  // An image that knows no weak objects has its processes held strongly.
  const Oop arrayClass = registry(Slot::arrayClass);
  const Oop weakClass = registry(Slot::weakArrayClass);
  const Oop semaphores = grownTable(NBAPITableIndex, arrayClass, size);
  const Oop processes =
      grownTable(processTableSlot(), isNil(weakClass) ? arrayClass : weakClass, size);
  if (semaphores == Oop::none || processes == Oop::none) return false;

  registerSysOop(semaphores, NBAPITableIndex);
  registerSysOop(processes, processTableSlot());
  oopTableSize = size;
  return true;
}

// ---- Printing ----

const char* stateof(const tinfo& record) {
  constexpr std::array kNames = {"Nascent",     "Quiescent",     "Calling", "Returning",
                                 "CallingBack", "ReturningBack", "Dying",   "Dead"};
  const auto state = static_cast<Word>(record.state.load());
  return state < kNames.size() ? kNames[state] : "UNKNOWN";
}

const char* allegianceName(const tinfo& record) {
  if (record.foreign) return record.tied ? "UNKNOWN" : "foreign";
  return record.tied ? "tied" : "freelance";
}

unsigned long printable(Oop oop) { return bits(oop); }

void printTInfo(std::FILE* log, const tinfo& record) {
  const auto field = [](Oop object, Word index) {
    return object != Oop::none ? slotAt(object, index) : Oop::none;
  };
  const Oop semaphore = semaphoreOf(record);
  const Oop process = processOf(record);
  const Oop excess = field(semaphore, SemaphoreField::excessSignals);
  std::fprintf(log,
               "%s thread %ld tinfo 0x%lx\t%s  callOutCount %ld (index %d)\n"
               "\tsem %lx  first %lx  last %lx  excess %d (oop:%lx)\n"
               "\tprocess %lx  myList %lx %s\n",
               allegianceName(record), static_cast<long>(record.threadId),
               static_cast<unsigned long>(addressOf(&record)), stateof(record),
               static_cast<long>(record.callOutCount), static_cast<int>(record.index),
               printable(semaphore), printable(field(semaphore, ListField::firstLink)),
               printable(field(semaphore, ListField::lastLink)),
               isSmallInteger(excess) ? intValue(excess) : 0, printable(excess), printable(process),
               printable(field(process, ProcessField::myList)),
               record.waiting ? "waiting" : "not waiting");
}

void printNBAPIList(std::FILE* log, const tinfo* list) {
  for (; list != nullptr; list = list->next) printTInfo(log, *list);
}

}  // namespace

void initThreadTables() {
  constexpr ReportCode kCode = kNoMemoryForHeap | kInUnnamedSource | kContactDistributor;
  NBAPITableIndex = allocSysOopSlot();
  if (NBAPITableIndex == Slot::none || allocSysOopSlot() != processTableSlot()) {
    reportFatal("Coudn't allocate NBAPI sysOop slots", kCode);
  }
  if (!growTables(maxThreads)) reportFatal("Coudn't allocate NBAPI oopTables", kCode);
}

bool growTablesFor(const tinfo& record) {
  return record.index < oopTableSize ||
         growTables(std::max(record.index + 1, std::min(maxThreads, 2 * oopTableSize)));
}

Oop processOf(const tinfo& record) {
  return entryOf(processTableSlot(), record, ProcessField::count);
}

Oop semaphoreOf(const tinfo& record) {
  return entryOf(NBAPITableIndex, record, SemaphoreField::count);
}

void setProcessOf(const tinfo& record, Oop process) {
  setEntry(processTableSlot(), record, process);
}

void setSemaphoreOf(const tinfo& record, Oop semaphore) {
  setEntry(NBAPITableIndex, record, semaphore);
}

void printNBAPI() {
  std::FILE* log = pdDebugLog(DebugStream::standardOutput);
  std::fprintf(log, "nil: %lx  NBAPITableIndex: %lx\tsoopTable: %lx  poopTable: %lx\n",
               printable(nilOop()), static_cast<unsigned long>(NBAPITableIndex),
               printable(registry(NBAPITableIndex)), printable(registry(processTableSlot())));
  std::fputs("\nUnattached tinfos list:\n", log);
  printNBAPIList(log, tinfos);
  std::fputs("\nActive threads list:\n", log);
  printNBAPIList(log, threads);
}
