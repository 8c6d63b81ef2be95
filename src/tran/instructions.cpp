#include "tran/instructions.h"

#include <optional>

#include "base/bytecodes.h"
#include "base/registry.h"

namespace {

using enum Operation;

class Decoder {
 public:
  Decoder(std::span<const Byte> bytecodes, int position) : bytecodes(bytecodes), next(position) {}

  Instruction run() {
    const int position = next;
    const Byte opcode = fetch();
    const std::optional<Instruction> inRange = decodeRanges(opcode);
    Instruction instruction = inRange ? *inRange : decodeSingle(static_cast<Bytecode>(opcode));
    instruction.position = position;
    instruction.next = next;
    if (next > std::ssize(bytecodes)) instruction.operation = truncated;
    return instruction;
  }

 private:
  Byte fetch() {
    const int position = next++;
    return position < std::ssize(bytecodes) ? bytecodes[position] : 0;
  }

  static Instruction withConstant(Operation operation, Oop value) {
    return {.operation = operation, .constant = value};
  }

  Instruction packed(Operation operation, SendFamily family = SendFamily::plain) {
    const Byte operand = fetch();
    return {operation, packedIndex(operand), packedCount(operand), family};
  }

  Instruction countThenIndex(Operation operation, SendFamily family = SendFamily::plain) {
    const Byte count = fetch();
    return {operation, fetch(), count, family};
  }

  Instruction longJump(Operation operation, int high) {
    const int distance = joinOperands(high, fetch());
    return {operation, next + distance};
  }

  std::optional<Instruction> decodeRanges(Byte opcode) {
    struct Family {
      BytecodeRange range;
      Operation operation;
      int count = 0;
    };
    static constexpr Family kIndexed[] = {
        {kPushFieldRange, pushField},
        {kPushTemporaryRange, pushTemporary},
        {kPushLiteralRange, pushLiteral},
        {kPushOuterTemporaryRange, pushOuterTemporary, 1},
        {kPushLiteralVariableRange, pushLiteralVariable},
        {kStoreTemporaryRange, storeTemporary},
        {kReplaceByTemporaryRange, replaceByTemporary},
        {kStoreFieldRange, storeField},
        {kSend0Range, send, 0},
        {kSend1Range, send, 1},
        {kSend2Range, send, 2},
        {kSendSelf0Range, sendToSelf},
        {kSendSpecialRange, sendSpecial},
    };
    for (const auto& [range, operation, count] : kIndexed) {
      if (range.contains(opcode)) return Instruction{operation, range.indexOf(opcode), count};
    }
    if (kPushSmallConstantRange.contains(opcode)) {
      return withConstant(pushConstant, smallInteger(kPushSmallConstantRange.indexOf(opcode)));
    }
    for (const Family& jumps : {Family{kJumpRange, jump}, {kJumpIfFalseRange, jumpIfFalse}}) {
      if (!jumps.range.contains(opcode)) continue;
      return Instruction{jumps.operation, next + 1 + jumps.range.indexOf(opcode)};
    }
    if (kJumpBackRange.contains(opcode)) return longJump(jumpBack, kJumpLongRange.indexOf(opcode));
    for (const Family& jumps : {Family{kJumpLongRange, jump},
                                {kJumpIfFalseLongRange, jumpIfFalse},
                                {kJumpIfTrueLongRange, jumpIfTrue}}) {
      if (jumps.range.contains(opcode))
        return longJump(jumps.operation, jumps.range.indexOf(opcode));
    }
    return std::nullopt;
  }

  Instruction decodeSingle(Bytecode bytecode) {
    switch (bytecode) {
      case Bytecode::noOperation: return {nothing};
      case Bytecode::noOperation1: return {nothing, fetch()};
      case Bytecode::noOperation2: return countThenIndex(nothing);
      case Bytecode::innerExit: return {innerExit};
      case Bytecode::loopHead: return {loopHead};

      case Bytecode::pushSelf: return {pushSelf};
      case Bytecode::pushThisContext: return {pushThisContext};
      case Bytecode::pushNil: return withConstant(pushConstant, nilOop());
      case Bytecode::pushTrue: return withConstant(pushConstant, trueOop());
      case Bytecode::pushFalse: return withConstant(pushConstant, falseOop());
      case Bytecode::pushCharacter: return withConstant(pushConstant, character(fetch()));
      case Bytecode::pushByte: return withConstant(pushConstant, smallInteger(fetch()));
      case Bytecode::pushShort: {
        const auto high = static_cast<std::int8_t>(fetch());
        return withConstant(pushConstant, smallInteger(joinOperands(high, fetch())));
      }
      case Bytecode::pushFieldLong: return {pushField, fetch()};
      case Bytecode::pushTemporaryLong: return {pushTemporary, fetch()};
      case Bytecode::pushLiteralLong: return {pushLiteral, fetch()};
      case Bytecode::pushLiteralVariableLong: return {pushLiteralVariable, fetch()};
      case Bytecode::pushOuterTemporaryPacked: return packed(pushOuterTemporary);
      case Bytecode::pushOuterTemporaryLong: return countThenIndex(pushOuterTemporary);
      case Bytecode::pushOuterReceiver: return {pushOuterReceiver, 0, 1};
      case Bytecode::pushOuterReceiverLong: return {pushOuterReceiver, 0, fetch()};
      case Bytecode::pushCopiedValues: return {pushCopiedValues, 0, fetch()};
      case Bytecode::pushFullBlock: return {pushFullBlock, fetch()};
      case Bytecode::pushCopyingBlock: return {pushCopyingBlock, fetch(), fetch()};

      case Bytecode::replaceBySelf: return {replaceBySelf};
      case Bytecode::replaceByField: return {replaceByField, fetch()};
      case Bytecode::replaceByNext: return {replaceByNext};
      case Bytecode::duplicate: return {duplicate};
      case Bytecode::pop:
      case Bytecode::popResult: return {pop};

      case Bytecode::storeFieldLong: return {storeField, fetch()};
      case Bytecode::storeFieldOfTop: return {storeFieldOfTop, fetch()};
      case Bytecode::storeTemporaryLong: return {storeTemporary, fetch()};
      case Bytecode::storeOuterTemporaryPacked: return packed(storeOuterTemporary);
      case Bytecode::storeOuterTemporaryLong: return countThenIndex(storeOuterTemporary);

      case Bytecode::addOne: return {addOne};
      case Bytecode::sendPacked: return packed(send);
      case Bytecode::sendNoCheck: return packed(send, SendFamily::noCheck);
      case Bytecode::sendNonImmediate: return packed(send, SendFamily::nonImmediate);
      case Bytecode::sendSuper: return packed(send, SendFamily::super);
      case Bytecode::sendLong: return countThenIndex(send);
      case Bytecode::sendNoCheckLong: return countThenIndex(send, SendFamily::noCheck);
      case Bytecode::sendNonImmediateLong: return countThenIndex(send, SendFamily::nonImmediate);
      case Bytecode::sendSuperLong: return countThenIndex(send, SendFamily::super);
      case Bytecode::sendSpecialLong: return {sendSpecial, fetch()};
      case Bytecode::sendSpecialNoCheck: return {sendSpecial, fetch(), 0, SendFamily::noCheck};
      case Bytecode::sendSpecialNonImmediate:
        return {sendSpecial, fetch(), 0, SendFamily::nonImmediate};

      case Bytecode::returnSelf: return {returnSelf};
      case Bytecode::returnNil: return withConstant(returnConstant, nilOop());
      case Bytecode::returnTrue: return withConstant(returnConstant, trueOop());
      case Bytecode::returnFalse: return withConstant(returnConstant, falseOop());
      case Bytecode::returnTop: return {returnTop};
      case Bytecode::returnFromHome: return {returnFromHome, 0, fetch()};

      default: return {unassigned};
    }
  }

  std::span<const Byte> bytecodes;
  int next;
};

}  // namespace

Instruction decode(std::span<const Byte> bytecodes, int position) {
  return Decoder(bytecodes, position).run();
}
