// The primitive table as the translator and a primitive's restart read it. Code holds the address
// of an entry, so entries never move.
#pragma once

#include "tran/primitiveTable.h"

enum class PrimitiveKind : Byte {
  c = 1,           // takes the receiver and each argument
  translated = 5,  // `function` is a TxPrimDef
  user = 6,        // in a DLL
  varArg = 7,      // a VarArgPrimitive
};

struct PrimTableEntry {
  Address function;
  Byte argumentCount;
  PrimitiveKind kind;
  bool smallIntegersOnly;  // the entry of its method takes every SmallInteger, and nothing else
};

static_assert(sizeof(PrimTableEntry) == 8);

// What a number stands for that nobody has registered: it fails with nil.
extern const PrimTableEntry nullPrimTableEntry;

void addPrimitiveWithParams(Word number, PrimTableEntry entry);
const PrimTableEntry& getPrimEntry(Word number);

// The function that does all that the entry's primitive does.
Address callableFunctionOf(const PrimTableEntry& entry);
