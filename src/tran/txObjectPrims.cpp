// Translated block evaluation and perform, allocation, and the questions that any object answers.
#include "tran/nTables.h"
#include "tran/txPrims.h"

namespace {

// ---- Starting an activation ----

// Finds only the block that was used last in its bucket. Its misses come right before the slow
// path, so they take short jumps.
void tpValueAny(Emitter& as, const TxPrimDef& row, Label& /*slow*/) {
  constexpr Reg method = Reg::edx;
  constexpr Reg code = Reg::ecx;
  const NTable& table = blockNTableFor(row.argumentCount);
  Label miss;
  jumpIfImmediate(as, rReceiver, miss);
  loadRegistry(as, rTemp, Slot::blockClosureClass);
  as.cmp(rTemp, classIn(rReceiver));
  as.jump(Cond::notEqual, miss);
  as.mov(rTemp, dataPtrIn(rReceiver));
  as.mov(method, slotIn(rTemp, ClosureField::method));
  jumpIfImmediate(as, method, miss);
  static_assert(kMostBuckets <= UINT8_MAX + 1 && (kHashMask & UINT8_MAX) == UINT8_MAX);
  as.movzxByte(rTemp, flagsIn(method));  // the hash's low byte holds all that the buckets use
  if (table.mask() < UINT8_MAX) as.and_(rTemp, table.mask());
  as.mov(code, scaled(rTemp, kWordBytes, addressOf(table.buckets.data())));
  as.test(code, code);
  as.jump(Cond::equal, miss);
  as.cmp(method, at(code, offsetof(NMethod, vmethod)));
  as.jump(Cond::notEqual, miss);
  as.add(code, nMethodBlockEntry);
  as.jmp(code);
  as.bind(miss);
}

void tpPerform(Emitter& as, const TxPrimDef& row, Label& slow) {
  const Word performedArguments = row.argumentCount - 1;
  txGetClass(as, rClass);
  tFindMethod(as, rArg1, slow);
  as.movzxByte(Reg::ecx, at(rTemp, offsetof(NMethod, shortCounts)));
  as.and_(Reg::ecx, NMethod::kShortCountMask);
  as.cmp(Reg::ecx, performedArguments);
  as.jump(Cond::notEqual, slow);
  if (performedArguments == 1) as.mov(rArg1, rArg2);
  as.add(rTemp, nMethodEntryNoCheck);
  as.jmp(rTemp);
}

// ---- Allocation ----

constexpr Reg rBytes = Reg::edi;

// The largest body that is made inline.
constexpr Word kMaxSmallBytes = 1024;

void tpMakePoint(Emitter& as, const TxPrimDef& row, Label& slow) {
  tAllocate(as, PointField::count * kWordBytes, kHasPtrs, slow);
  as.mov(fieldOfNew(PointField::x), rReceiver);
  as.mov(fieldOfNew(PointField::y), rArg1);
  finishNew(as, Slot::pointClass);
  tPrimReturn(as, row);
}

// An instance of the receiver with a body of rBytes, filled with nil.
void answerInstance(Emitter& as, const TxPrimDef& row, Label& slow) {
  Label test;
  tAllocate(as, rBytes, kHasPtrs, slow);
  as.mov(classIn(rNew), rReceiver);
  loadOop(as, rTemp, nilOop());
  as.jmp(test);
  const Address fill = as.here();
  as.mov(at(rNew, rBytes, kHeaderBytes), rTemp);
  as.bind(test);
  as.sub(rBytes, kWordBytes);
  as.jumpBack(Cond::aboveOrEqual, fill);
  as.mov(rResult, rNew);
  tPrimReturn(as, row);
}

// Lets through a receiver whose class's class is Metaclass: any ordinary class but the two whose
// instances are immediates. A metaclass, or a class with a metaclass of its own kind, is left to
// the function.
void jumpUnlessClass(Emitter& as, Label& slow) {
  constexpr Reg classClass = Reg::ecx;
  jumpIfImmediate(as, rReceiver, slow);
  as.mov(classClass, classIn(rReceiver));
  jumpIfImmediate(as, classClass, slow);  // a hybrid context's marker
  as.mov(classClass, classIn(classClass));
  loadRegistry(as, rTemp, Slot::arrayClass);
  as.mov(rTemp, classIn(rTemp));
  as.mov(rTemp, classIn(rTemp));
  as.cmp(rTemp, classClass);
  as.jump(Cond::notEqual, slow);
  for (const Slot immediates : {Slot::smallIntegerClass, Slot::characterClass}) {
    loadRegistry(as, rTemp, immediates);
    as.cmp(rTemp, rReceiver);
    as.jump(Cond::equal, slow);
  }
}

void tpNew(Emitter& as, const TxPrimDef& row, Label& slow) {
  jumpUnlessClass(as, slow);
  txLoadFormat(as, rBytes, rReceiver);
  as.test(rBytes, kFormatIndexable);
  as.jump(Cond::notEqual, slow);
  as.and_(rBytes, kFormatNamedBytes);
  answerInstance(as, row, slow);
}

void tpNewWithArg(Emitter& as, const TxPrimDef& row, Label& slow) {
  jumpUnlessSmallInteger(as, rArg1, slow);
  jumpUnlessClass(as, slow);
  txLoadFormat(as, rBytes, rReceiver);
  for (const Word bit : {kFormatIndexable, kFormatHoldsOops}) {
    as.test(rBytes, bit);
    as.jump(Cond::equal, slow);
  }
  as.and_(rBytes, kFormatNamedBytes);
  as.add(rBytes, rArg1);  // a negative size either carries or is huge
  as.jump(Cond::below, slow);
  as.sub(rBytes, kSmallIntegerTag);
  as.cmp(rBytes, kMaxSmallBytes);
  as.jump(Cond::above, slow);
  answerInstance(as, row, slow);
}

// ---- Identity, class and characters ----

void tpHash(Emitter& as, const TxPrimDef& row, Label& slow) {
  jumpIfImmediate(as, rReceiver, slow);
  as.mov(rTemp, flagsIn(rReceiver));
  as.and_(rTemp, kHashMask);
  as.jump(Cond::equal, slow);
  txAnswerTagged(as, row, rTemp);
}

template <Cond whenTrue>
void tpEquivalent(Emitter& as, const TxPrimDef& row, Label& /*slow*/) {
  as.cmp(rReceiver, rArg1);
  txMakeBoolean(as, row, whenTrue);
}

void tpClass(Emitter& as, const TxPrimDef& row, Label& slow) {
  txGetClass(as, rClass);
  jumpIfImmediate(as, rClass, slow);  // a super send can bring a hybrid context here
  as.mov(rResult, rClass);
  tPrimReturn(as, row);
}

void tpCharAsInt(Emitter& as, const TxPrimDef& row, Label& slow) {
  as.test(rReceiver, kImmediateBit);
  as.jump(Cond::equal, slow);
  jumpIfSmallInteger(as, rReceiver, slow);
  as.or_(rResult, kSmallIntegerBit);
  tPrimReturn(as, row);
}

void tpCharWithValue(Emitter& as, const TxPrimDef& row, Label& slow) {
  jumpUnlessSmallInteger(as, rArg1, slow);
  as.test(rArg1, rArg1);
  as.jump(Cond::sign, slow);
  as.lea(rResult, at(rArg1, -static_cast<int>(kSmallIntegerBit)));
  tPrimReturn(as, row);
}

}  // namespace

void initTxControlPrims() {
  static TxPrimDef txControlPrimDefs[] = {
      {501, 0, tpValueAny}, {502, 1, tpValueAny}, {503, 2, tpValueAny},
      {511, 1, tpPerform},  {512, 2, tpPerform},
  };
  defineTxPrims(txControlPrimDefs);
}

void initTxMemPrims() {
  static TxPrimDef txMemPrimDefs[] = {
      {18, 1, tpMakePoint},
      {70, 0, tpNew},
      {71, 1, tpNewWithArg},
      {75, 0, tpHash},
      {109, 1, tpEquivalent<Cond::notEqual>},
      {110, 1, tpEquivalent<Cond::equal>},
      {111, 0, tpClass},
      {410, 0, tpCharAsInt},
      {411, 1, tpCharWithValue},
  };
  defineTxPrims(txMemPrimDefs);
}
