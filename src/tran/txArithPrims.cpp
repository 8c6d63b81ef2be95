// Translated SmallInteger, Float and Double arithmetic. A SmallInteger primitive finds its
// receiver tested, by the method's entry or again in front of it (txPrims.h).
#include "base/reals.h"
#include "tran/txPrims.h"

namespace {

constexpr Reg eax = Reg::eax;
constexpr Reg ecx = Reg::ecx;
constexpr Reg edx = Reg::edx;
constexpr Reg edi = Reg::edi;  // free, as no primitive here has two arguments

constexpr Word kValueBits = 32 - kTagBits;

void untag(Emitter& as, Reg to, Reg from) {
  as.mov(to, from);
  as.shift(Shift::rightSigned, to, kTagBits);
}

// The value times four.
Mem withoutTag(Reg smallInteger) { return at(smallInteger, -static_cast<int>(kSmallIntegerTag)); }

void answerRetagged(Emitter& as, const TxPrimDef& row, Reg withoutTag) {
  as.lea(rResult, at(withoutTag, kSmallIntegerTag));
  tPrimReturn(as, row);
}

// ---- SmallIntegers ----

template <Cond whenTrue>
void tpIntCompare(Emitter& as, const TxPrimDef& row, Label& slow) {
  jumpUnlessSmallInteger(as, rArg1, slow);
  as.cmp(rReceiver, rArg1);
  txMakeBoolean(as, row, whenTrue);
}

void tpMul(Emitter& as, const TxPrimDef& row, Label& slow) {
  jumpUnlessSmallInteger(as, rArg1, slow);
  untag(as, eax, rReceiver);
  as.lea(edx, withoutTag(rArg1));
  as.imul(eax, edx);
  as.jump(Cond::overflow, slow);
  answerRetagged(as, row, eax);
}

// Truncating: leaves the quotient in eax, the remainder in edx and the divisor in ecx.
void cgenDiv(Emitter& as, Label& slow) {
  jumpUnlessSmallInteger(as, rArg1, slow);
  untag(as, ecx, rArg1);
  as.jump(Cond::equal, slow);
  untag(as, eax, rReceiver);
  as.divideEax(ecx);
}

// Rounds towards negative infinity instead, which differs when the remainder opposes the divisor.
void cgenFlooredDiv(Emitter& as, Label& slow) {
  Label agrees;
  cgenDiv(as, slow);
  as.test(edx, edx);
  as.jump(Cond::equal, agrees);
  as.mov(edi, edx);
  as.xor_(edi, ecx);
  as.jump(Cond::noSign, agrees);
  as.add(edx, ecx);
  as.dec(eax);
  as.bind(agrees);
}

void answerQuotient(Emitter& as, const TxPrimDef& row, Label& slow) {
  as.cmp(eax, Word{kMaxSmallInteger});  // the least SmallInteger divided by -1
  as.jump(Cond::greater, slow);
  txAnswerTagged(as, row, eax);
}

void tpMod(Emitter& as, const TxPrimDef& row, Label& slow) {
  cgenFlooredDiv(as, slow);
  txAnswerTagged(as, row, edx);
}

void tpDiv(Emitter& as, const TxPrimDef& row, Label& slow) {
  cgenFlooredDiv(as, slow);
  answerQuotient(as, row, slow);
}

void tpQuo(Emitter& as, const TxPrimDef& row, Label& slow) {
  cgenDiv(as, slow);
  answerQuotient(as, row, slow);
}

template <Alu op>
void tpBitwise(Emitter& as, const TxPrimDef& row, Label& slow) {
  jumpUnlessSmallInteger(as, rArg1, slow);
  as.alu(op, rReceiver, rArg1);
  if (op == Alu::xor_) as.add(rResult, kSmallIntegerTag);  // the others keep the tags' ones
  tPrimReturn(as, row);
}

void tpBitShift(Emitter& as, const TxPrimDef& row, Label& slow) {
  Label right;
  Label inRange;
  jumpUnlessSmallInteger(as, rArg1, slow);
  untag(as, ecx, rArg1);
  as.jump(Cond::sign, right);

  as.cmp(ecx, kValueBits);
  as.jump(Cond::aboveOrEqual, slow);
  as.lea(edx, withoutTag(rReceiver));
  as.mov(eax, edx);
  as.shiftByCl(Shift::left, eax);
  as.mov(edi, eax);
  as.shiftByCl(Shift::rightSigned, edi);
  as.cmp(edi, edx);
  as.jump(Cond::notEqual, slow);
  answerRetagged(as, row, eax);

  as.bind(right);
  as.neg(ecx);
  as.cmp(ecx, kValueBits);
  as.jump(Cond::belowOrEqual, inRange);
  as.movWord(ecx, kValueBits);
  as.bind(inRange);
  as.shiftByCl(Shift::rightSigned, rReceiver);
  as.or_(rResult, kSmallIntegerTag);
  tPrimReturn(as, row);
}

// ---- Floats and Doubles; the unit's stack is empty on every way out ----

// A result that fails the exponent test goes to the function, which fails on an infinity or a NaN,
// and makes a product or quotient of Doubles near and below the normal range again, rounded once.
struct RealKind {
  Precision precision;
  Slot classSlot;
  int topWord;  // of the body
  Word exponentOne;
  Word finiteTestBits;
  Word productTestBits;
};

template <typename Real>
constexpr RealKind kindOf(Slot classSlot) {
  return {static_cast<Precision>(sizeof(Real)),
          classSlot,
          static_cast<int>(kTopWordOffset<Real> / kWordBytes),
          kExponentOne<Real>,
          exponentTestBits<Real>(1),
          exponentTestBits<Real>(kIsFloat<Real> ? 1 : kExponentLimitOfTwiceRounded)};
}

constexpr RealKind kFloat = kindOf<float>(Slot::floatClass);
constexpr RealKind kDouble = kindOf<double>(Slot::doubleClass);

void loadInteger(Emitter& as, Reg smallInteger) {
  untag(as, eax, smallInteger);
  as.push(eax);
  as.fild(at(bSP));
  as.pop(eax);
}

// Operates on the argument, in st(0), and the receiver. A SmallInteger argument is loaded out of
// the way, by loadIntegerArgument behind the common case, and comes back to the address answered.
Address operate(Emitter& as, RealKind kind, FloatOp op, Label& integer, Label& slow) {
  jumpIfImmediate(as, rReceiver, slow);
  loadRegistry(as, edx, kind.classSlot);
  as.cmp(edx, classIn(rReceiver));
  as.jump(Cond::notEqual, slow);

  jumpIfImmediate(as, rArg1, integer);
  as.cmp(edx, classIn(rArg1));
  as.jump(Cond::notEqual, slow);
  as.mov(eax, dataPtrIn(rArg1));
  as.fld(kind.precision, at(eax));

  const Address loaded = as.here();
  as.mov(eax, dataPtrIn(rReceiver));
  as.floatOp(op, kind.precision, at(eax));
  return loaded;
}

// The unit would round a Float's result with a SmallInteger wider than a Float to its own width,
// and the store round it again: that is left to the function, which rounds it once.
void loadIntegerArgument(Emitter& as, Label& integer, Address loaded, Label& slow,
                         bool mustFitFloat) {
  as.bind(integer);
  jumpUnlessSmallInteger(as, rArg1, slow);
  if (mustFitFloat) {
    untag(as, eax, rArg1);
    as.add(eax, kFloatIntegerLimit);
    as.cmp(eax, 2 * kFloatIntegerLimit);
    as.jump(Cond::above, slow);  // unsigned, so below -2^24 too
  }
  loadInteger(as, rArg1);
  as.jmp(loaded);
}

// Boxes st(0) with the class in edx. Storing it into the body rounds it, and the next operation
// loads it from there whole. The rounded value is judged by its top word, which the store hands on
// to the load at once. A box whose value fails the test goes to `failed`; the function, called
// there or later, gives it up to the collector.
void answerReal(Emitter& as, const TxPrimDef& row, RealKind kind, Word testBits, Label& failed,
                Label& slow) {
  Label full;
  tAllocate(as, static_cast<Word>(kind.precision), kNoPtrs, full);
  as.fstp(kind.precision, fieldOfNew(0));
  as.mov(classIn(rNew), edx);
  as.mov(eax, fieldOfNew(kind.topWord));
  as.add(eax, kind.exponentOne);
  as.test(eax, testBits);
  as.jump(Cond::equal, failed);
  as.mov(rResult, rNew);
  tPrimReturn(as, row);

  as.bind(full);
  as.fpop();
  as.jmp(slow);
}

void tpAsFloat(Emitter& as, const TxPrimDef& row, Label& slow) {
  loadInteger(as, rReceiver);
  loadRegistry(as, edx, kFloat.classSlot);
  answerReal(as, row, kFloat, kFloat.finiteTestBits, slow, slow);
}

// Sets the zero flag when the Double of these two words is zero, of either sign.
void testZeroDouble(Emitter& as, Reg scratch, Mem lowWord, Mem topWord) {
  as.mov(scratch, topWord);
  as.add(scratch, scratch);  // drops the sign
  as.or_(scratch, lowWord);
}

void testZeroDoubleAt(Emitter& as, Reg scratch, Reg body) {
  testZeroDouble(as, scratch, at(body), at(body, kDouble.topWord * static_cast<int>(kWordBytes)));
}

// A zero that the unit made of a zero receiver, or of a zero factor, is right, and common enough to
// be answered here, as in the bench's kind of loop.
void answerZeroOfZero(Emitter& as, const TxPrimDef& row, FloatOp op, Label& slow) {
  Label right;
  testZeroDouble(as, eax, fieldOfNew(0), fieldOfNew(kDouble.topWord));
  as.jump(Cond::notEqual, slow);
  as.mov(eax, dataPtrIn(rReceiver));
  testZeroDoubleAt(as, edx, eax);
  as.jump(Cond::equal, right);
  if (op == FloatOp::multiply) {
    as.cmp(rArg1, bits(smallInteger(0)));
    as.jump(Cond::equal, right);
    jumpIfImmediate(as, rArg1, slow);
    as.mov(eax, dataPtrIn(rArg1));
    testZeroDoubleAt(as, edx, eax);
    as.jump(Cond::equal, right);
  }
  as.jmp(slow);
  as.bind(right);
  as.mov(rResult, rNew);
  tPrimReturn(as, row);
}

template <const RealKind& kind, FloatOp op>
void tpRealArith(Emitter& as, const TxPrimDef& row, Label& slow) {
  Label integer;
  const Address loaded = operate(as, kind, op, integer, slow);
  if (kind.productTestBits == kind.finiteTestBits ||
      (op != FloatOp::multiply && op != FloatOp::divideInto)) {
    answerReal(as, row, kind, kind.finiteTestBits, slow, slow);
    return loadIntegerArgument(as, integer, loaded, slow, kind.precision == Precision::single);
  }
  Label doubtful;
  answerReal(as, row, kind, kind.productTestBits, doubtful, slow);
  loadIntegerArgument(as, integer, loaded, slow, kind.precision == Precision::single);
  as.bind(doubtful);
  answerZeroOfZero(as, row, op, slow);
}

// The condition is that of the argument against the receiver.
template <const RealKind& kind, Cond whenTrue>
void tpRealCompare(Emitter& as, const TxPrimDef& row, Label& slow) {
  Label integer;
  const Address loaded = operate(as, kind, FloatOp::compareAndPop, integer, slow);
  as.floatStatusToFlags();
  as.jump(Cond::parity, slow);  // unordered
  txMakeBoolean(as, row, whenTrue);
  loadIntegerArgument(as, integer, loaded, slow, false);
}

// Floats and Doubles number their operations alike.
template <const RealKind& kind, Word first>
std::array<TxPrimDef, 10> txRealPrimDefs = {{
    {first, 1, tpRealArith<kind, FloatOp::add>},
    {first + 1, 1, tpRealArith<kind, FloatOp::subtractFrom>},
    {first + 2, 1, tpRealCompare<kind, Cond::above>},
    {first + 3, 1, tpRealCompare<kind, Cond::below>},
    {first + 4, 1, tpRealCompare<kind, Cond::aboveOrEqual>},
    {first + 5, 1, tpRealCompare<kind, Cond::belowOrEqual>},
    {first + 6, 1, tpRealCompare<kind, Cond::equal>},
    {first + 7, 1, tpRealCompare<kind, Cond::notEqual>},
    {first + 8, 1, tpRealArith<kind, FloatOp::multiply>},
    {first + 9, 1, tpRealArith<kind, FloatOp::divideInto>},
}};

}  // namespace

void initTxArithPrims() {
  static TxPrimDef txArithPrimDefs[] = {
      {7, 1, tpIntCompare<Cond::equal>, true},
      {8, 1, tpIntCompare<Cond::notEqual>, true},
      {9, 1, tpMul, true},
      {11, 1, tpMod, true},
      {12, 1, tpDiv, true},
      {13, 1, tpQuo, true},
      {14, 1, tpBitwise<Alu::and_>, true},
      {15, 1, tpBitwise<Alu::or_>, true},
      {16, 1, tpBitwise<Alu::xor_>, true},
      {17, 1, tpBitShift, true},
  };
  defineTxPrims(txArithPrimDefs);
}

void initTxFloatPrims() {
  static TxPrimDef conversion[] = {{40, 0, tpAsFloat, true}};
  defineTxPrims(conversion);
  defineTxPrims(txRealPrimDefs<kFloat, 41>);
  defineTxPrims(txRealPrimDefs<kDouble, 561>);
}
