/*
 * Gathers the bytecodes of one method or block, picks the shortest form for each instruction, and
 * keeps count of the stack depth and its maximum. Code goes through emit, or through emitJump for
 * jumps, which stay symbolic until bytecodes() knows the distances. Both drop what cannot be
 * reached; bind makes code reachable again if a jump to its label was recorded. Jumps to the same
 * label must agree on the depth, since the label keeps just one.
 */
#include "mkimage/assembler.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// The high part is signed, the low part is not.
std::pair<int, int> splitOperands(int value) {
  // The value less its low byte is a multiple of 256, so the division is exact for negative values
  // too: 300 gives 1 and 44, -3 gives -1 and 253.
  const int low = static_cast<std::uint8_t>(value);
  return {(value - low) / kOperandValues, low};
}

std::string asBytes(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

}  // namespace

// stackChange is the net effect on the depth, pushes less pops. Unreachable code changes neither
// the instructions nor the depth.
void Assembler::emit(int stackChange, Bytecode bytecode, std::initializer_list<int> operands) {
  if (!isReachable_) return;
  // Only the upper limit is tested, because the high part of a split number may be negative; it is
  // stored as its low eight bits.
  if (std::ranges::any_of(operands, [](int operand) { return operand >= kOperandValues; })) {
    throw CompileError(*place_, "this code has too many variables or arguments");
  }
  instructions_.push_back({asBytes({byteOf(bytecode)}) + asBytes(operands)});
  depth_ += stackChange;
  deepest_ = std::max(deepest_, depth_);
}

// An index beyond the range becomes an operand, and emit refuses it if it does not fit in a byte.
void Assembler::emitIndexed(int stackChange, const BytecodeRange& range, Bytecode longForm,
                            int index) {
  if (range.reaches(index)) {
    emit(stackChange, Bytecode{range.at(index)});
  } else {
    emit(stackChange, longForm, {index});
  }
}

// Count and index share one operand byte if both are small enough, and take a byte each otherwise.
void Assembler::emitPacked(int stackChange, Bytecode packedForm, Bytecode longForm, int count,
                           int index) {
  if (count < kPackedCountValues && index < kPackedIndexValues) {
    emit(stackChange, packedForm, {packOperand(count, index)});
  } else {
    emit(stackChange, longForm, {count, index});
  }
}

// Equal literals share one entry. A new one gets the next index, and the error comes when that
// index would no longer fit in an operand.
int Assembler::literalIndex(Oop literal) {
  const auto found = std::ranges::find(literals_, literal);
  const auto index = static_cast<int>(found - literals_.begin());
  if (found != literals_.end()) return index;
  if (index == kOperandValues) {
    throw CompileError(*place_, "this is more than the " + std::to_string(kOperandValues) +
                                    " literals that a method or block can have");
  }
  literals_.push_back(literal);
  return index;
}

void Assembler::primitive(int number) {
  const auto [high, low] = splitOperands(number);
  emit(1, Bytecode::primitive, {high, low, kPrimitiveReturnMark});
}

void Assembler::pushCopiedValues(int count) { emit(0, Bytecode::pushCopiedValues, {count}); }

void Assembler::push(Bytecode withoutOperand) { emit(1, withoutOperand); }

// Takes the shortest form that holds the constant. 5 has high part 0 and needs at most one operand
// byte; -1 splits into -1 and 255 and takes pushShort; 40000 is outside 16 signed bits and becomes
// a literal, like any other object.
void Assembler::pushConstant(Oop constant) {
  if (isCharacter(constant) && characterCode(constant) < kOperandValues) {
    emit(1, Bytecode::pushCharacter, {static_cast<int>(characterCode(constant))});
  } else if (!isSmallInteger(constant) || !std::in_range<std::int16_t>(intValue(constant))) {
    emitIndexed(1, kPushLiteralRange, Bytecode::pushLiteralLong, literalIndex(constant));
  } else if (const auto [high, low] = splitOperands(intValue(constant)); high == 0) {
    emitIndexed(1, kPushSmallConstantRange, Bytecode::pushByte, low);
  } else {
    emit(1, Bytecode::pushShort, {high, low});
  }
}

void Assembler::pushLiteralVariable(Oop binding) {
  emitIndexed(1, kPushLiteralVariableRange, Bytecode::pushLiteralVariableLong,
              literalIndex(binding));
}

void Assembler::pushField(int index) {
  emitIndexed(1, kPushFieldRange, Bytecode::pushFieldLong, index);
}

// Depth counts the scopes outwards, with 0 for the code's own temporaries. The one-byte form for
// outer ones exists only for depth 1.
void Assembler::pushTemporary(int depth, int index) {
  if (depth == 0) {
    emitIndexed(1, kPushTemporaryRange, Bytecode::pushTemporaryLong, index);
  } else if (depth == 1 && kPushOuterTemporaryRange.reaches(index)) {
    emit(1, Bytecode{kPushOuterTemporaryRange.at(index)});
  } else {
    emitPacked(1, Bytecode::pushOuterTemporaryPacked, Bytecode::pushOuterTemporaryLong, depth,
               index);
  }
}

void Assembler::pushReceiver(int depth) {
  if (depth > 1) {
    emit(1, Bytecode::pushOuterReceiverLong, {depth});
  } else {
    push(depth == 0 ? Bytecode::pushSelf : Bytecode::pushOuterReceiver);
  }
}

void Assembler::pushFullBlock(Oop block) {
  emit(1, Bytecode::pushFullBlock, {literalIndex(block)});
}

void Assembler::pushCopyingBlock(Oop block, int copiedCount) {
  // The copied values are popped and the block is pushed: with 3 copied values the depth falls by
  // 2.
  emit(1 - copiedCount, Bytecode::pushCopyingBlock, {literalIndex(block), copiedCount});
}

// The field takes the place of the object on top of the stack, so the depth stays.
void Assembler::replaceByField(int index) { emit(0, Bytecode::replaceByField, {index}); }

void Assembler::pop() { emit(-1, Bytecode::pop); }

void Assembler::popIntoField(int index) {
  emitIndexed(-1, kStoreFieldRange, Bytecode::storeFieldLong, index);
}

void Assembler::popIntoTemporary(int depth, int index) {
  if (depth == 0) {
    emitIndexed(-1, kStoreTemporaryRange, Bytecode::storeTemporaryLong, index);
  } else {
    emitPacked(-1, Bytecode::storeOuterTemporaryPacked, Bytecode::storeOuterTemporaryLong, depth,
               index);
  }
}

void Assembler::storeFieldOfTop(int index) { emit(-1, Bytecode::storeFieldOfTop, {index}); }

void Assembler::send(SendKind kind, Oop selector, int argumentCount) {
  constexpr std::array kShortSends{kSend0Range, kSend1Range, kSend2Range};
  const int index = literalIndex(selector);
  // The answer replaces the receiver, so only the arguments count.
  const int change = -argumentCount;
  switch (kind) {
    case SendKind::plain:
      // The size test must come first, as at() would throw for three or more arguments.
      if (std::cmp_less(argumentCount, kShortSends.size()) &&
          kShortSends.at(argumentCount).reaches(index)) {
        emit(change, Bytecode{kShortSends.at(argumentCount).at(index)});
      } else {
        emitPacked(change, Bytecode::sendPacked, Bytecode::sendLong, argumentCount, index);
      }
      break;
    case SendKind::knownClass:
      emitPacked(change, Bytecode::sendNoCheck, Bytecode::sendNoCheckLong, argumentCount, index);
      break;
    case SendKind::nonImmediate:
      emitPacked(change, Bytecode::sendNonImmediate, Bytecode::sendNonImmediateLong, argumentCount,
                 index);
      break;
    case SendKind::super:
      // A super send pops one value more than the others: with 2 arguments the depth falls by 3.
      emitPacked(change - 1, Bytecode::sendSuper, Bytecode::sendSuperLong, argumentCount, index);
      break;
  }
}

// The index goes into the bytecode as it is, and takes no entry among the literals.
void Assembler::sendSpecial(SendKind kind, int index, int argumentCount) {
  if (kind == SendKind::knownClass) {
    emit(-argumentCount, Bytecode::sendSpecialNoCheck, {index});
  } else if (kind == SendKind::nonImmediate) {
    emit(-argumentCount, Bytecode::sendSpecialNonImmediate, {index});
  } else {
    emitIndexed(-argumentCount, kSendSpecialRange, Bytecode::sendSpecialLong, index);
  }
}

void Assembler::addOne() {
  deepest_ = std::max(deepest_, depth_ + 1);  // the translator pushes the 1
  emit(0, Bytecode::addOne);
}

void Assembler::exit(Bytecode returning) {
  emit(0, returning);
  // What follows is dropped until a label is bound to which a jump was recorded.
  isReachable_ = false;
}

// When the home has returned already, the block goes on with the answer of cannotReturn:.
void Assembler::returnFromHome(int depth) {
  emit(0, Bytecode::returnFromHome, {depth});
  exit(Bytecode::returnTop);
}

Assembler::Label Assembler::newLabel() {
  // A label is an index into labels_, so it stays valid when the vector grows.
  labels_.emplace_back();
  return Label{labels_.size() - 1};
}

void Assembler::bind(Label label) {
  LabelInfo& info = infoOf(label);
  // The label stands for the next instruction to be added, and may be bound at the very end.
  info.instruction = instructions_.size();
  // Without a recorded jump, depth and reachability carry on from the code before. That is the
  // case at the head of a loop, whose jump back comes later.
  if (!info.depth) return;
  depth_ = *info.depth;
  isReachable_ = true;
}

void Assembler::emitJump(Label label, std::optional<bool> condition) {
  if (!isReachable_) return;
  instructions_.push_back({.target = label, .condition = condition});
  // The jump pops its condition whether it is taken or not, so this comes before the depth is
  // noted: a condition at depth 3 leaves 2 on both ways.
  if (condition) --depth_;
  infoOf(label).depth = depth_;
  isReachable_ = condition.has_value();
}

void Assembler::jump(Label label) { emitJump(label, {}); }

void Assembler::jumpIf(bool condition, Label label) { emitJump(label, condition); }

// The head's bytecode is written once a jump back to it is certain.
Assembler::Label Assembler::beginLoop() {
  const Label head = newLabel();
  bind(head);
  // The placeholder must follow bind, so that the label numbers it and endLoop can find it. If it
  // stays empty it adds no bytes.
  instructions_.emplace_back();
  return head;
}

void Assembler::endLoop(Label head) {
  // If the end of the body cannot be reached, no jump back is made either, and the head stays
  // empty.
  if (isReachable_) {
    instructions_[infoOf(head).instruction].bytes = asBytes({byteOf(Bytecode::loopHead)});
  }
  jump(head);
}

// True for a single instruction, or for two of which the first is one of the pushes below; the
// second is not looked at.
bool Assembler::isQuick() const {
  constexpr std::array kQuickPushes{
      kPushFieldRange,
      kPushLiteralRange,
      kPushSmallConstantRange,
      BytecodeRange{Bytecode::pushSelf, 1},
      BytecodeRange{Bytecode::pushByte, 1},
      BytecodeRange{Bytecode::pushCharacter, 1},
  };
  if (instructions_.size() == 1) return true;
  const std::string& first = instructions_.front().bytes;
  return instructions_.size() == 2 && !first.empty() &&
         std::ranges::any_of(kQuickPushes,
                             [&](const auto& range) { return range.contains(first[0]); });
}

// The distance runs from the end of the jump to its target. An unconditional jump of 0 needs no
// bytes, while a conditional one must still pop its condition.
std::string Assembler::encodeJump(std::optional<bool> condition, int distance) const {
  if (!condition && distance == 0) return {};
  const BytecodeRange& shortForms = condition ? kJumpIfFalseRange : kJumpRange;
  // Short forms start at distance 1, hence the - 1, and there is none for jumping if true.
  if (condition != true && shortForms.reaches(distance - 1))
    return asBytes({shortForms.at(distance - 1)});

  const auto [high, low] = splitOperands(distance);
  const BytecodeRange& ifSo = condition == true ? kJumpIfTrueLongRange : kJumpIfFalseLongRange;
  const BytecodeRange& longForms = condition ? ifSo : kJumpLongRange;
  // A negative high part selects a bytecode below the first long form; kJumpBackRange tells how
  // many there are. A distance of -3 gives at(-1) with low byte 253.
  if (high < -kJumpBackRange.count || high >= longForms.count) {
    throw CompileError(*position_, "a branch or loop in this code is too long to jump over");
  }
  return asBytes({longForms.at(high), low});
}

// Jumps start out empty and are encoded again until no distance changes.
std::string Assembler::bytecodes() const {
  std::vector<Instruction> code = instructions_;
  for (bool changed = true; changed;) {
    // Holds the start of each instruction and, last, the total length, so a label at the very end
    // has an offset too.
    std::vector<int> offsets{0};
    for (const Instruction& each : code) {
      offsets.push_back(offsets.back() + static_cast<int>(each.bytes.size()));
    }
    changed = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
      const std::optional<Label> label = code[i].target;
      if (!label) continue;
      const std::size_t target = labels_[static_cast<std::size_t>(*label)].instruction;
      // offsets[i + 1] is where the jump ends. A jump over one 1-byte instruction has distance 1
      // while it is still empty, and again once it has its own byte, so the second round changes
      // nothing.
      std::string bytes = encodeJump(code[i].condition, offsets[target] - offsets[i + 1]);
      // Bytes are compared, not lengths: a distance can change while the form stays the same size.
      // The last round changed nothing, so its offsets fit the final code.
      changed = changed || bytes != code[i].bytes;
      code[i].bytes = std::move(bytes);
    }
  }
  std::string all;
  for (const Instruction& each : code) all += each.bytes;
  return all;
}
