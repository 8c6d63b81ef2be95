// Translated primitives: fast paths that are generated at the entry of every method that names
// them, and return straight to the sender. They never fail. For every case that they leave alone
// they go to the `slow` label, with receiver and arguments as they came, and there the function is
// called that the number was registered with.
#pragma once

#include <span>

#include "tran/cgen386.h"
#include "tran/primitiveEntries.h"

struct TxPrimDef;

// It may change every register but those of the receiver and the arguments, and may fall through to
// the slow path.
using TxGenerator = void (*)(Emitter& as, const TxPrimDef& row, Label& slow);

struct TxPrimDef {
  Word number;
  Word argumentCount;
  TxGenerator generator;
  bool smallIntegersOnly = false;
  Address savedFunction = 0;
};

void makeTranslatedPrimitives();

// Ends at the slow path. The entry of a method whose primitive takes SmallIntegers only has tested
// the receiver, but the engine, a relinked site, a perform and a super send come in past that test,
// so the primitive makes it again.
void emitTranslatedPrimitive(Emitter& as, const PrimTableEntry& entry);

// ---- For the generators ----

void defineTxPrims(std::span<TxPrimDef> rows);

void initTxArithPrims();
void initTxFloatPrims();
void initTxControlPrims();
void initTxMemPrims();
void initTxSubscriptPrims();

inline void tPrimReturn(Emitter& as, const TxPrimDef& row) { emitReturn(as, row.argumentCount); }

// Answers whether the condition holds.
void txMakeBoolean(Emitter& as, const TxPrimDef& row, Cond whenTrue);

// Answers the number in a register, with a tag.
void txAnswerTagged(Emitter& as, const TxPrimDef& row, Reg value, Word tag = kSmallIntegerTag);

// The format word of a class. It is tagged, so its field count reads as a byte count.
void txLoadFormat(Emitter& as, Reg to, Reg classOop);

constexpr Word kFormatNamedBytes = ClassFormat::kNamedFieldsMask << kTagBits;
constexpr Word kFormatIndexable = ClassFormat::kIndexable << kTagBits;
constexpr Word kFormatHoldsOops = ClassFormat::kHoldsOops << kTagBits;
