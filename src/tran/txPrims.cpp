/*
 * Registers translated primitives over C ones and emits their machine code. defineTxPrims saves
 * the C function in the row and puts the row's own address in the primitive table;
 * emitTranslatedPrimitive later turns that address back into the row and runs its generator. Rows
 * must therefore outlive the table entries.
 */
#include "tran/txPrims.h"

#include "base/options.h"
#include "base/pd.h"

void makeTranslatedPrimitives() {
  initTxControlPrims();
  if (!enableTP) return;
  initTxArithPrims();
  if (pdFPUType() != 0) initTxFloatPrims();
  initTxMemPrims();
  initTxSubscriptPrims();
}

void defineTxPrims(std::span<TxPrimDef> rows) {
  for (TxPrimDef& row : rows) {
    const PrimTableEntry& previous = getPrimEntry(row.number);
    // The C primitive has to be registered first; a number defined twice trips the assert, as its
    // kind is then translated.
    assert(previous.kind == PrimitiveKind::c && previous.argumentCount == row.argumentCount);
    row.savedFunction = previous.function;
    addPrimitiveWithParams(row.number, {addressOf(&row), previous.argumentCount,
                                        PrimitiveKind::translated, row.smallIntegersOnly});
  }
}

void emitTranslatedPrimitive(Emitter& as, const PrimTableEntry& entry) {
  const TxPrimDef& row = *pointerAt<TxPrimDef>(entry.function);
  Label slow(Reach::word);
  if (row.smallIntegersOnly) jumpUnlessSmallInteger(as, rReceiver, slow);
  row.generator(as, row, slow);
  as.bind(slow);
}

void txMakeBoolean(Emitter& as, const TxPrimDef& row, Cond whenTrue) {
  Label isTrue;
  as.jump(whenTrue, isTrue);
  loadOop(as, rResult, falseOop());
  tPrimReturn(as, row);
  as.bind(isTrue);
  loadOop(as, rResult, trueOop());
  tPrimReturn(as, row);
}

void txAnswerTagged(Emitter& as, const TxPrimDef& row, Reg value, Word tag) {
  as.lea(rResult, scaled(value, 1 << kTagBits, tag));
  tPrimReturn(as, row);
}

void txLoadFormat(Emitter& as, Reg to, Reg classOop) {
  as.mov(to, dataPtrIn(classOop));
  as.mov(to, slotIn(to, ClassField::format));
}
