// The compiled-method format: bytecodes, special selectors and the method header. The translator
// reads this format and the image builder writes it, so both take every number from here.
//
// A compiled method is an indexable pointer object. Field 0 holds the bytecodes, field 1 the
// method's class (for a block: the enclosing method or block), the indexed part the literals.
//
//   short byte form      [0 H B F aa tt] bytecodes...
//   extended byte form   [1 H B C U M 0 0] [arguments] [temporaries] [frame size] bytecodes...
//   compact form         a SmallInteger: three bytecodes above the six bits [B F aa tt] and the
//   tag;
//                        a last literal that is a SmallInteger holds three more
//
//   H hybrid returns   B block   F has a frame of the default size   C the receiver is a context
//   U unwind mark      M handler mark   aa argument count   tt temporary count
//
// Arguments, temporaries and a block's copied values are numbered in one sequence, in that order.
// Jump distances count from the bytecode that follows the jump.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// A family that keeps its operand in the opcode itself is named by its first member and spanned by
// a BytecodeRange below. The comments list the operand bytes.
enum class Bytecode : std::uint8_t {
  pushField = 0,
  pushTemporary = 16,
  pushLiteral = 28,
  pushOuterTemporary = 44,  // at depth 1
  pushLiteralVariable = 52,
  noOperation = 64,
  innerExit = 65,
  pushSelf = 68,
  replaceBySelf = 69,
  pushNil = 70,
  pushTrue = 71,
  pushFalse = 72,
  pushZero = 73,
  pushOne = 74,
  pushTwo = 75,
  storeTemporary = 76,  // every store pops the value, except storeFieldOfTop
  pushThisContext = 84,
  pushOuterReceiver = 85,  // at depth 1
  replaceByTemporary = 86,
  storeField = 88,
  returnSelf = 96,
  returnNil = 98,
  returnTrue = 99,
  returnFalse = 100,
  returnTop = 101,
  pop = 102,
  loopHead = 103,
  duplicate = 104,
  replaceByNext = 105,  // the top becomes a copy of the element below it
  popResult = 106,      // same effect as pop
  jump = 107,           // forward by 1 to 5
  send0 = 112,
  send1 = 128,
  send2 = 144,
  sendSelf0 = 152,
  sendSpecial = 160,
  jumpIfFalse = 192,  // forward by 1 to 8
  addOne = 200,
  replaceByField = 201,             // field
  storeFieldOfTop = 202,            // field; pops the object and leaves the value
  pushCopiedValues = 203,           // count
  sendNoCheck = 204,                // packed arguments and literal
  sendNonImmediate = 205,           // packed arguments and literal
  sendSpecialNonImmediate = 206,    // special selector
  pushFullBlock = 207,              // literal
  pushFieldLong = 208,              // field
  pushTemporaryLong = 209,          // temporary
  pushLiteralLong = 210,            // literal
  pushLiteralVariableLong = 211,    // literal
  noOperation1 = 212,               // one ignored byte
  pushOuterTemporaryPacked = 213,   // packed depth and temporary
  pushOuterReceiverLong = 214,      // depth
  pushCharacter = 215,              // code
  pushByte = 216,                   // unsigned value
  storeFieldLong = 218,             // field
  storeTemporaryLong = 219,         // temporary
  storeOuterTemporaryPacked = 221,  // packed depth and temporary
  returnFromHome = 222,             // depth
  sendSpecialNoCheck = 223,         // special selector
  jumpBack = 224,                   // low byte of the distance
  jumpLong = 228,                   // low byte of the distance
  jumpIfFalseLong = 232,            // low byte of the distance
  jumpIfTrueLong = 236,             // low byte of the distance
  sendSpecialLong = 240,            // special selector
  sendPacked = 241,                 // packed arguments and literal
  sendSuper = 242,                  // packed arguments and literal
  sendNonImmediateLong = 243,       // arguments, literal
  sendNoCheckLong = 244,            // arguments, literal
  noOperation2 = 247,               // two ignored bytes
  pushOuterTemporaryLong = 248,     // depth, temporary
  pushShort = 249,                  // signed high byte, low byte
  storeOuterTemporaryLong = 251,    // depth, temporary
  sendLong = 252,                   // arguments, literal
  sendSuperLong = 253,              // arguments, literal
  primitive = 254,                  // high byte, low byte, then kPrimitiveReturnMark or nothing
  pushCopyingBlock = 255,           // literal, count
};

constexpr std::uint8_t byteOf(Bytecode bytecode) { return static_cast<std::uint8_t>(bytecode); }

struct BytecodeRange {
  Bytecode first;
  int count;

  [[nodiscard]] constexpr int indexOf(std::uint8_t byte) const { return byte - byteOf(first); }
  [[nodiscard]] constexpr bool reaches(int index) const { return index >= 0 && index < count; }
  [[nodiscard]] constexpr bool contains(std::uint8_t byte) const { return reaches(indexOf(byte)); }
  [[nodiscard]] constexpr std::uint8_t at(int index) const {
    return static_cast<std::uint8_t>(byteOf(first) + index);
  }
};

constexpr BytecodeRange kPushFieldRange{Bytecode::pushField, 16};
constexpr BytecodeRange kPushTemporaryRange{Bytecode::pushTemporary, 12};
constexpr BytecodeRange kPushLiteralRange{Bytecode::pushLiteral, 16};
constexpr BytecodeRange kPushOuterTemporaryRange{Bytecode::pushOuterTemporary, 8};
constexpr BytecodeRange kPushLiteralVariableRange{Bytecode::pushLiteralVariable, 12};
constexpr BytecodeRange kPushSmallConstantRange{Bytecode::pushZero, 3};
constexpr BytecodeRange kStoreTemporaryRange{Bytecode::storeTemporary, 8};
constexpr BytecodeRange kReplaceByTemporaryRange{Bytecode::replaceByTemporary, 2};
constexpr BytecodeRange kStoreFieldRange{Bytecode::storeField, 8};
constexpr BytecodeRange kSend0Range{Bytecode::send0, 16};
constexpr BytecodeRange kSend1Range{Bytecode::send1, 16};
constexpr BytecodeRange kSend2Range{Bytecode::send2, 8};
constexpr BytecodeRange kSendSelf0Range{Bytecode::sendSelf0, 8};
constexpr BytecodeRange kSendSpecialRange{Bytecode::sendSpecial, 32};

// A short jump goes one byte further than its index.
constexpr BytecodeRange kJumpRange{Bytecode::jump, 5};
constexpr BytecodeRange kJumpIfFalseRange{Bytecode::jumpIfFalse, 8};

// A long jump's index is the high part of its distance. Backward jumps lie just below jumpLong, so
// their index in kJumpLongRange is the negative high part.
constexpr BytecodeRange kJumpBackRange{Bytecode::jumpBack, 4};
constexpr BytecodeRange kJumpLongRange{Bytecode::jumpLong, 4};
constexpr BytecodeRange kJumpIfFalseLongRange{Bytecode::jumpIfFalseLong, 4};
constexpr BytecodeRange kJumpIfTrueLongRange{Bytecode::jumpIfTrueLong, 4};

// Long jumps, pushShort and the primitive number spread one value over a high and a low part.
constexpr int kOperandValues = 256;
constexpr int joinOperands(int high, std::uint8_t low) { return (high * kOperandValues) + low; }

// A packed operand: an argument count or a depth in three bits, above a five-bit index.
constexpr int kPackedIndexValues = 32;
constexpr int kPackedCountValues = 8;
constexpr int packedCount(std::uint8_t operand) { return operand / kPackedIndexValues; }
constexpr int packedIndex(std::uint8_t operand) { return operand % kPackedIndexValues; }
constexpr int packOperand(int count, int index) { return (count * kPackedIndexValues) + index; }

// The primitive prefix. The mark gives the primitive's return a bytecode pc of its own, so that a
// context suspended in the primitive survives a snapshot. The failure code is on the stack when the
// bytecode after the prefix runs.
constexpr int kPrimitivePrefixBytes = 3;
constexpr std::uint8_t kPrimitiveReturnMark = 'C';
constexpr int kFirstPc = 1;
constexpr int kPrimitiveReturnPc = kFirstPc + kPrimitivePrefixBytes;

// The header byte.
constexpr std::uint8_t kHeaderExtended = 0x80;
constexpr std::uint8_t kHeaderHybridReturns = 0x40;
constexpr std::uint8_t kHeaderBlock = 0x20;
constexpr std::uint8_t kHeaderHasFrame = 0x10;         // short and compact forms
constexpr std::uint8_t kHeaderContextReceiver = 0x10;  // extended form
constexpr std::uint8_t kHeaderUnwindMark = 0x08;       // extended form
constexpr std::uint8_t kHeaderHandlerMark = 0x04;      // extended form

constexpr int kShortHeaderCountValues = 4;
constexpr int kDefaultFrameSize = 12;
constexpr int shortHeaderTemporaries(std::uint8_t header) {
  return header % kShortHeaderCountValues;
}
constexpr int shortHeaderArguments(std::uint8_t header) {
  return header / kShortHeaderCountValues % kShortHeaderCountValues;
}
constexpr int shortHeaderCounts(int arguments, int temporaries) {
  return (arguments * kShortHeaderCountValues) + temporaries;
}

struct ExtendedHeader {
  std::uint8_t flags;
  std::uint8_t arguments;
  std::uint8_t temporaries;
  std::uint8_t frameSize;  // arguments, temporaries, copied values and the deepest operand stack
};
static_assert(sizeof(ExtendedHeader) == 4, "the bytecodes start right after it");

// The special selectors, by their index in the image's array of {selector, argument count} pairs.
// The engine relies on the meaning of these indices only; the names are the image's.
enum class SpecialSelector : std::uint8_t {
  add = 0,
  subtract = 1,
  less = 2,
  greater = 3,
  lessOrEqual = 4,
  greaterOrEqual = 5,
  equal = 6,
  notEqual = 7,
  identical = 22,
  value = 25,  // reads a literal variable
};

// The names that our own images give them.
constexpr std::array<std::string_view, kSendSpecialRange.count> kSpecialSelectorNames{
    "+",   "-",       "<",      ">",    "<=",        ">=",    "=",       "~=",
    "*",   "/",       "\\\\",   "@",    "bitShift:", "//",    "bitAnd:", "bitOr:",
    "at:", "at:put:", "size",   "next", "nextPut:",  "atEnd", "==",      "class",
    "not", "value",   "value:", "do:",  "new",       "new:",  "x",       "y"};
