/*
 * Maps a primitive's number to its entry. The registering functions end in addPrimitiveWithParams,
 * which overwrites the number's slot, and getPrimEntry answers a slot or nullPrimTableEntry.
 * Sub-tables come from the permanent part of the nMethod zone, so the zone has to be set up before
 * the first registration.
 */
#include "tran/primitiveTable.h"

#include <array>

#include "stack/primitive.h"
#include "tran/nmethodZone.h"
#include "tran/primitiveEntries.h"
#include "tran/tmain.h"
#include "tran/txPrims.h"

namespace {

// Two levels, by the high and the low byte of the number; the second is made on demand.
constexpr Word kEntriesPerLevel = 256;

using SubTable = std::array<PrimTableEntry, kEntriesPerLevel>;

std::array<SubTable*, kEntriesPerLevel> PrimitiveTable;

Oop primFailVarArgC(Oop /*receiver*/, int argumentCount, Oop* /*returnAddress*/) {
  return failPrimitive(nilOop(), argumentCount);
}

void add(Word number, Address function, Word argumentCount, PrimitiveKind kind) {
  addPrimitiveWithParams(number, {function, static_cast<Byte>(argumentCount), kind, false});
}

}  // namespace

// A varArg entry, so that it suits a method of any argument count.
const PrimTableEntry nullPrimTableEntry = {reinterpret_cast<Address>(primFailVarArgC), 0,
                                           PrimitiveKind::varArg, false};

void addPrimitiveWithParams(Word number, PrimTableEntry entry) {
  // Number 600, for example, goes to sub-table 2, slot 88.
  SubTable*& subTable = PrimitiveTable[number / kEntriesPerLevel];
  if (subTable == nullptr) {
    subTable = pointerAt<SubTable>(nMethodPermAlloc(sizeof(SubTable)));
    if (subTable == nullptr) TAbort("Can't allocate primitive sub-table");
    // The other 255 numbers of a new sub-table must read as unregistered, not as whatever the
    // memory held.
    subTable->fill(nullPrimTableEntry);
  }
  (*subTable)[number % kEntriesPerLevel] = entry;
}

void addCPrimitives(std::initializer_list<CPrimitive> rows) {
  for (const CPrimitive& row : rows)
    add(row.number, row.function, row.argumentCount, PrimitiveKind::c);
}

void addVarArgCPrimitive(Word number, VarArgPrimitive function) {
  add(number, reinterpret_cast<Address>(function), 0, PrimitiveKind::varArg);
}

void addUPrimitive(Word number, Address function, Word argumentCount) {
  add(number, function, argumentCount, PrimitiveKind::user);
}

const PrimTableEntry& getPrimEntry(Word number) {
  const Word high = number / kEntriesPerLevel;
  // Numbers from 65536 on have no first-level slot.
  if (high >= PrimitiveTable.size() || PrimitiveTable[high] == nullptr) return nullPrimTableEntry;
  return (*PrimitiveTable[high])[number % kEntriesPerLevel];
}

Address callableFunctionOf(const PrimTableEntry& entry) {
  if (entry.kind != PrimitiveKind::translated) return entry.function;
  // A translated entry points at a definition, not at code that can be called.
  return pointerAt<TxPrimDef>(entry.function)->savedFunction;
}
