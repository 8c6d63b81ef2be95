// Translated indexed access. Every bound is one unsigned comparison of a zero-based offset, which
// also turns away an index below 1.
#include "base/spaces.h"
#include "tran/txPrims.h"

namespace {

constexpr Reg rOffset = Reg::eax;
constexpr Reg rSize = Reg::ecx;  // in bytes
constexpr Reg rBody = Reg::edx;
constexpr Mem kElement = at(rBody, rOffset);

// Leaves the object's body in rBody and its flags, shifted down to the size field, in rSize.
// Afterwards, the sign flag says that the object holds pointers.
void loadHeader(Emitter& as, Reg object) {
  static_assert(kHasPtrs == 1U << 31);
  as.mov(rSize, flagsIn(object));
  as.mov(rBody, dataPtrIn(object));
  as.shift(Shift::rightSigned, rSize, kSizeShift);
}

// Turns what loadHeader left in rSize into the size code.
void maskSizeCode(Emitter& as) { as.and_(rSize, kSizeMask >> kSizeShift); }

// Turns what loadHeader left in rSize into the byte count.
void tMoveSizeR(Emitter& as) {
  Label inHeader;
  maskSizeCode(as);
  as.cmp(rSize, kMaxInlineBytes);
  as.jump(Cond::belowOrEqual, inHeader);
  as.mov(rSize, slotIn(rBody, -1));
  as.bind(inHeader);
}

void loadReceiver(Emitter& as, Label& slow) {
  jumpIfImmediate(as, rReceiver, slow);
  loadHeader(as, rReceiver);
}

void jumpUnlessInBounds(Emitter& as, Label& slow) {
  as.cmp(rOffset, rSize);
  as.jump(Cond::aboveOrEqual, slow);
}

// Finds the element of so many bytes that starts at the byte index in rArg1.
void locateBytes(Emitter& as, Word width, Label& slow) {
  jumpUnlessSmallInteger(as, rArg1, slow);
  if (width > 1) {
    as.sub(rSize, width - 1);
    as.jump(Cond::below, slow);
  }
  as.mov(rOffset, rArg1);
  as.shift(Shift::rightSigned, rOffset, kTagBits);
  as.dec(rOffset);
  jumpUnlessInBounds(as, slow);
}

void tByteSetup(Emitter& as, Word width, Label& slow) {
  loadReceiver(as, slow);
  as.jump(Cond::sign, slow);
  tMoveSizeR(as);
  locateBytes(as, width, slow);
}

// Narrows rBody and rSize to the indexed part of a pointer object, unless that is empty. An
// Array, the usual receiver, has no named fields, which its class alone tells.
void skipNamedFields(Emitter& as, Label& empty) {
  Label indexed;
  tMoveSizeR(as);
  loadRegistry(as, rTemp, Slot::arrayClass);
  as.cmp(rTemp, classIn(rReceiver));
  as.jump(Cond::equal, indexed);
  as.mov(rTemp, classIn(rReceiver));
  txLoadFormat(as, rTemp, rTemp);
  as.and_(rTemp, kFormatNamedBytes);
  as.add(rBody, rTemp);
  as.sub(rSize, rTemp);
  as.jump(Cond::belowOrEqual, empty);
  as.bind(indexed);
}

void locateSlot(Emitter& as, Label& slow) {
  jumpUnlessSmallInteger(as, rArg1, slow);
  skipNamedFields(as, slow);
  as.lea(rOffset, at(rArg1, -static_cast<int>(bits(smallInteger(1)))));
  jumpUnlessInBounds(as, slow);
}

void answerByte(Emitter& as, const TxPrimDef& row, Word tag) {
  as.movzxByte(rTemp, kElement);
  txAnswerTagged(as, row, rTemp, tag);
}

// Stores an immediate of this tag whose value is a byte.
void storeByte(Emitter& as, Reg value, Word tag, Label& slow) {
  as.mov(rSize, value);
  as.and_(rSize, ~(Word{UINT8_MAX} << kTagBits));
  as.cmp(rSize, tag);
  as.jump(Cond::notEqual, slow);
  as.mov(rSize, value);
  as.shift(Shift::right, rSize, kTagBits);
  as.movByte(kElement, rSize);
}

void answer(Emitter& as, const TxPrimDef& row, Reg value) {
  as.mov(rResult, value);
  tPrimReturn(as, row);
}

// ---- Any object ----

void tpAt(Emitter& as, const TxPrimDef& row, Label& slow) {
  Label bytes;
  loadReceiver(as, slow);
  as.jump(Cond::noSign, bytes);
  locateSlot(as, slow);
  as.mov(rResult, kElement);
  tPrimReturn(as, row);
  as.bind(bytes);
  tMoveSizeR(as);
  locateBytes(as, 1, slow);
  answerByte(as, row, kSmallIntegerTag);
}

void tpAtPut(Emitter& as, const TxPrimDef& row, Label& slow) {
  Label bytes;
  Label needsNoCheck;
  loadReceiver(as, slow);
  as.jump(Cond::noSign, bytes);
  locateSlot(as, slow);
  jumpIfImmediate(as, rArg2, needsNoCheck);
  as.cmpWord(rReceiver, oldNewSpaceBoundary);
  as.jump(Cond::aboveOrEqual, slow);
  as.bind(needsNoCheck);
  as.mov(kElement, rArg2);
  answer(as, row, rArg2);
  as.bind(bytes);
  tMoveSizeR(as);
  locateBytes(as, 1, slow);
  storeByte(as, rArg2, kSmallIntegerTag, slow);
  answer(as, row, rArg2);
}

void tpSize(Emitter& as, const TxPrimDef& row, Label& slow) {
  Label bytes;
  Label empty;
  loadReceiver(as, slow);
  as.jump(Cond::noSign, bytes);
  skipNamedFields(as, empty);
  as.lea(rResult, at(rSize, kSmallIntegerTag));
  tPrimReturn(as, row);

  as.bind(empty);
  as.mov(rTemp, classIn(rReceiver));
  txLoadFormat(as, rTemp, rTemp);
  as.test(rTemp, kFormatIndexable);
  as.jump(Cond::equal, slow);
  as.xor_(rSize, rSize);
  txAnswerTagged(as, row, rSize);

  as.bind(bytes);
  tMoveSizeR(as);
  txAnswerTagged(as, row, rSize);
}

// ---- Byte objects, whose elements are SmallIntegers or Characters by the tag ----

template <Word tag>
void tpByteAt(Emitter& as, const TxPrimDef& row, Label& slow) {
  tByteSetup(as, 1, slow);
  answerByte(as, row, tag);
}

template <Word tag>
void tpByteAtPut(Emitter& as, const TxPrimDef& row, Label& slow) {
  tByteSetup(as, 1, slow);
  storeByte(as, rArg2, tag, slow);
  answer(as, row, rArg2);
}

void tpUShortAt(Emitter& as, const TxPrimDef& row, Label& slow) {
  tByteSetup(as, sizeof(std::uint16_t), slow);
  as.movzxHalfWord(rTemp, kElement);
  txAnswerTagged(as, row, rTemp);
}

void tpULongAt(Emitter& as, const TxPrimDef& row, Label& slow) {
  tByteSetup(as, sizeof(std::uint32_t), slow);
  as.mov(rTemp, kElement);
  as.cmp(rTemp, Word{kMaxSmallInteger});
  as.jump(Cond::above, slow);
  txAnswerTagged(as, row, rTemp);
}

// ---- Streams ----

void tpNextPut(Emitter& as, const TxPrimDef& row, Label& slow) {
  constexpr Reg stream = Reg::edi;
  constexpr Reg string = rBody;
  constexpr Mem position = slotIn(stream, StreamField::position);
  constexpr Mem limit = slotIn(stream, StreamField::writeLimit);
  loadReceiver(as, slow);
  as.jump(Cond::noSign, slow);
  maskSizeCode(as);  // a code that escapes to a size word stands for more than enough
  as.cmp(rSize, StreamField::count * kWordBytes);
  as.jump(Cond::below, slow);
  as.mov(stream, rBody);

  as.mov(string, slotIn(stream, StreamField::collection));
  jumpIfImmediate(as, string, slow);
  loadRegistry(as, rTemp, Slot::byteStringClass);
  as.cmp(rTemp, classIn(string));
  as.jump(Cond::notEqual, slow);
  loadHeader(as, string);
  tMoveSizeR(as);

  as.mov(rOffset, limit);
  as.and_(rOffset, position);
  jumpUnlessSmallInteger(as, rOffset, slow);
  as.mov(rOffset, position);
  as.cmp(rOffset, limit);
  as.jump(Cond::greaterOrEqual, slow);
  as.shift(Shift::rightSigned, rOffset, kTagBits);
  jumpUnlessInBounds(as, slow);

  storeByte(as, rArg1, kCharacterTag, slow);
  as.add(position, bits(smallInteger(1)) - kSmallIntegerTag);
  answer(as, row, rArg1);
}

}  // namespace

void initTxSubscriptPrims() {
  static TxPrimDef txSubscriptPrimDefs[] = {
      {60, 1, tpAt},
      {61, 2, tpAtPut},
      {62, 0, tpSize},
      {63, 1, tpByteAt<kCharacterTag>},
      {64, 2, tpByteAtPut<kCharacterTag>},
      {66, 1, tpNextPut},
      {420, 1, tpByteAt<kSmallIntegerTag>},
      {421, 2, tpByteAtPut<kSmallIntegerTag>},
      {540, 1, tpUShortAt},
      {544, 1, tpULongAt},
  };
  defineTxPrims(txSubscriptPrimDefs);
}
