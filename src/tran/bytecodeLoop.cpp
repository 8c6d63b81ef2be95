// The main loop of a translation, with sends, blocks, jumps and returns. Bytecodes that nothing can
// reach are skipped, so every jump that is translated knows the true depth of the stack.
#include "stack/requests.h"
#include "tran/stubs.h"
#include "tran/tmain.h"
#include "tran/translation.h"

namespace {

// An index past the literals rejects the translation; nil lets the caller finish this bytecode
// before tMainLoop notices.
Oop literalAt(Translation& t, int index) {
  if (index < std::ssize(t.method.literals)) return t.method.literals[index];
  t.reject();
  return nilOop();
}

void pushConstant(Translation& t, Oop value) { t.stack.push(StackElement::constantOf(value)); }

// ---- Sends ----

// The class that defines the method is an extra operand. Its superclass is read when the send runs.
void tSuperSend(Translation& t, Oop selector, int argumentCount) {
  if (!t.stack.top().isConstant()) TAbort("Send to non-literal super", &t);
  const Oop definingClass = t.stack.top().constant;
  if (!hasSlots(definingClass, ClassField::count)) return t.reject();
  // The class lies above the arguments, so it has to go before emitArgs counts them from the top.
  t.stack.drop();
  t.stack.emitArgs(argumentCount);
  t.as.mov(rTemp, absolute(&headerOf(definingClass).dataPtr));
  noteLiteral(t.as, definingClass);
  t.as.mov(rTemp, slotIn(rTemp, ClassField::superclass));
  t.as.mov(absolute(&superForSend), rTemp);
  finishSend(t, selector, SendFamily::super, argumentCount);
}

void tSend(Translation& t, Oop selector, SendFamily family, int argumentCount) {
  if (family == SendFamily::super) return tSuperSend(t, selector, argumentCount);
  // A send that says that its receiver is no immediate, to a constant that is one, comes from a
  // damaged image: the code would read the immediate as a header.
  const StackElement* receiver = t.stack.below(argumentCount);
  if (family == SendFamily::nonImmediate && receiver != nullptr && receiver->isConstant() &&
      isImmediate(receiver->constant)) {
    return t.reject();
  }
  t.stack.emitArgs(argumentCount);
  finishSend(t, selector, family, argumentCount);
}

void tSendSpecial(Translation& t, SpecialSelector special, SendFamily family) {
  const Oop pairs = registry(Slot::specialSelectors);
  // Selectors and argument counts alternate: index 3 has its selector in slot 6 and its count in
  // slot 7, so 8 slots must exist.
  const Word first = 2 * static_cast<Word>(special);
  if (!hasSlots(pairs, first + 2) || !isSmallIntegerIn(slotAt(pairs, first + 1), 0, UINT8_MAX)) {
    return t.reject();
  }
  const Oop selector = slotAt(pairs, first);
  const int argumentCount = intValue(slotAt(pairs, first + 1));
  if (argumentCount == 1 && tInlineSpecial(t, special, selector, family)) return;
  tSend(t, selector, family, argumentCount);
}

// ---- Contexts and blocks ----

void tPushThisContext(Translation& t) {
  t.stack.flush();
  callGlue(t.as, rtLoadThisContext);
  t.pushResultOfCall();
}

void tPushFullBlock(Translation& t, Oop block) {
  t.stack.flush();
  loadOop(t.as, rReceiver, block);
  callGlue(t.as, rtMakeFullBlock);
  t.pushResultOfCall();
}

void tPushCopyingBlock(Translation& t, Oop block, int count) {
  // A single copied value travels in rArg1. Any other number stays on the stack, flushed, with the
  // count in rArg1, and forget takes the values out of the model because the call consumes them.
  if (count == 1) {
    t.stack.flushAllBut(1);
    t.stack.popInto(rArg1);
  } else {
    t.stack.flush();
    t.stack.forget(count);
    t.as.movWord(rArg1, count);
  }
  loadOop(t.as, rReceiver, block);
  callOutside(t.as, count == 1 ? stubs.makeCopyingBlock1 : addressOf(rtMakeCopyingBlock));
  t.pushResultOfCall();
}

// ---- Returns ----

void tReturn(Translation& t) {
  t.stack.popInto(rResult);
  if (t.hasFrame()) {
    emitFramedReturn(t.as, t.counts.arguments, t.method.hasHybridReturns());
  } else {
    emitReturn(t.as, t.counts.arguments);
  }
  t.reachable = false;
}

// Comes back like a send if cannotReturn: answers.
void tReturnFromHome(Translation& t, int depth) {
  t.stack.emitArgs(0);
  t.as.movWord(rArg1, depth);
  callGlue(t.as, rtMethodReturn);
  t.markResumePoint(t.position);
  t.positionAfterSend = t.position;
  t.pushResultOfCall();
}

// ---- Jumps ----

void settleStack(Translation& t, bool carriesTop) {
  t.stack.flushAllBut(carriesTop ? 1 : 0);
  if (!carriesTop) return;
  t.stack.popInto(rResult);
  t.stack.push(StackElement::inResult());
}

// A compiler need not pop after a return from home, which leaves an answer here only if it fails.
void dropSurplus(Translation& t, int depth) {
  while (t.stack.depth() > depth) t.stack.drop();
}

// Pushes an entry even when unreachable, so that tJumpBack can pop one for each loop; code then
// stays empty. The position is already past the head, so a head at 10 is seen with position 11 and
// recorded as 10.
void tLoopHead(Translation& t) {
  std::optional<Address> code;
  if (t.reachable) {
    // Later rounds arrive from tJumpBack with everything in memory and no base registers, so the
    // first must enter the same way.
    t.stack.flush();
    t.bases = {};
    code = t.as.here();
  }
  t.loopHeads.push_back({t.position - 1, code, t.stack.depth()});
}

void tJump(Translation& t, int target) {
  // A jump into the middle of a loop leaves the head reachable by the loop's own backward jump.
  const bool entersLoop = decode(t.method.bytecodes, t.position).operation == Operation::loopHead;
  const bool carriesTop = !entersLoop && t.stack.depth() > 0 && !t.stack.top().isFlushed();
  settleStack(t, carriesTop);
  t.as.jmp(t.addAction(target, carriesTop));
  // Code behind a jump is normally dead. In front of a loop head it counts as reachable unless a
  // pending jump already lands there, which then supplies the depth and bases itself.
  t.reachable = entersLoop && std::ranges::count(t.actions, t.position, &Action::target) == 0;
}

void tJumpBack(Translation& t, int target, int ownPosition) {
  // Loops close innermost first, and the target may be the head or the instruction behind it: for
  // a head at 10, both 10 and 11 fit.
  const bool closesLoop = !t.loopHeads.empty() && (target == t.loopHeads.back().position ||
                                                   target == t.loopHeads.back().position + 1);
  if (!closesLoop) TAbort("Loop head stack error", &t);
  const LoopHead head = t.loopHeads.back();
  t.loopHeads.pop_back();
  if (!t.reachable) return;
  // Without code at the head there is no address to jump to, and a stack shallower than at the
  // head can't be made to match.
  if (!head.code || t.stack.depth() < head.depth) return t.reject();

  dropSurplus(t, head.depth);
  t.stack.flush();
  // The counter is decremented once per round. From 1 it goes to 0 and the loop continues
  // directly; from 0 it goes to -1 and rtEndLoop runs before the jump.
  t.as.dec(absolute(&pollCounter));
  t.as.jump(Cond::greaterOrEqual, *head.code);
  callGlue(t.as, rtEndLoop);
  // If a send returns to the jump, the start of the loop's body is an equally true pc.
  t.markResumePoint(t.positionAfterSend != ownPosition ? ownPosition : head.position + 1);
  t.as.jmp(*head.code);
  t.reachable = false;
}

// Makes the code that falls through agree with a jump that arrives here.
void takeAction(Translation& t, const Action& action) {
  Bases bases = action.bases;
  // Adjusting code is emitted before the label is bound, so only the path that falls through runs
  // it.
  if (t.reachable) {
    if (!action.carriesTop) dropSurplus(t, action.depth);
    settleStack(t, action.carriesTop);
    // A base survives only if both paths agree on it; different home depths, say 2 and 1, give 0.
    bases.receiverBody &= t.bases.receiverBody;
    if (bases.homeDepth != t.bases.homeDepth) bases.homeDepth = 0;
  }
  t.as.bind(action.label);
  // A carried top counts in the action's depth: depth 3 means two words in memory and the third in
  // rResult.
  t.stack.resetTo(action.depth - (action.carriesTop ? 1 : 0));
  if (action.carriesTop) t.stack.push(StackElement::inResult());
  t.bases = bases;
  t.reachable = true;
}

void takeActions(Translation& t) {
  // Those that carry the top go first, so that it is flushed at most once.
  for (const bool carriesTop : {true, false}) {
    for (const Action& action : t.actions) {
      if (action.target == t.position && action.carriesTop == carriesTop) takeAction(t, action);
    }
  }
  // Erased only after both passes; what is left at the end of the bytecodes marks a jump that hit
  // no instruction start.
  std::erase_if(t.actions, [&t](const Action& action) { return action.target == t.position; });
}

void translate(Translation& t, const Instruction& instruction) {
  const int index = instruction.index;
  const int count = instruction.count;
  switch (instruction.operation) {
    case Operation::unassigned:
      callGlue(t.as, rtBadBytecode);
      t.reachable = false;
      return;
    case Operation::innerExit:
      t.stack.flush();
      t.bases = {};
      return genMapPoint(MapPoint::innerExit, t.as.here());

    case Operation::pushConstant: return pushConstant(t, instruction.constant);
    case Operation::pushLiteral: return pushConstant(t, literalAt(t, index));
    case Operation::pushLiteralVariable:
      pushConstant(t, literalAt(t, index));
      return tSendSpecial(t, SpecialSelector::value, SendFamily::noCheck);
    case Operation::replaceBySelf: t.stack.drop(); [[fallthrough]];
    case Operation::pushSelf: return t.stack.push(selfElement(t));
    case Operation::replaceByTemporary: t.stack.drop(); [[fallthrough]];
    case Operation::pushTemporary: return tPushTemporary(t, index);
    case Operation::replaceByNext: t.stack.drop(); [[fallthrough]];
    case Operation::duplicate: return t.stack.duplicate();
    case Operation::pop: return t.stack.drop();
    case Operation::pushField: return tPushField(t, index);
    case Operation::replaceByField: return tLoadInstAny(t, index);
    case Operation::pushOuterTemporary: return tPushOuterTemporary(t, count, index);
    case Operation::pushOuterReceiver: return tPushOuterReceiver(t, count);
    case Operation::pushCopiedValues: return tPushCopiedValues(t, count);
    case Operation::pushThisContext: return tPushThisContext(t);
    case Operation::pushFullBlock: return tPushFullBlock(t, literalAt(t, index));
    case Operation::pushCopyingBlock: return tPushCopyingBlock(t, literalAt(t, index), count);

    case Operation::storeField: return tStoreInst(t, index);
    case Operation::storeFieldOfTop: return tStoreInstAny(t, index);
    case Operation::storeTemporary: return tStoreTemporary(t, index);
    case Operation::storeOuterTemporary: return tStoreOuterTemporary(t, count, index);

    case Operation::sendToSelf: t.stack.push(selfElement(t)); [[fallthrough]];
    case Operation::send: return tSend(t, literalAt(t, index), instruction.family, count);
    case Operation::sendSpecial:
      return tSendSpecial(t, static_cast<SpecialSelector>(index), instruction.family);
    case Operation::addOne:
      pushConstant(t, smallInteger(1));
      return tSendSpecial(t, SpecialSelector::add, SendFamily::plain);

    case Operation::jump: return tJump(t, index);
    case Operation::jumpIfFalse:
    case Operation::jumpIfTrue: return tBxp(t, instruction);

    case Operation::returnSelf: t.stack.push(selfElement(t)); return tReturn(t);
    case Operation::returnConstant: pushConstant(t, instruction.constant); return tReturn(t);
    case Operation::returnTop: return tReturn(t);
    case Operation::returnFromHome: return tReturnFromHome(t, count);

    case Operation::truncated: return t.reject();
    case Operation::nothing:
    // tMainLoop handles loop heads and backward jumps itself, even in dead code, so they don't get
    // here.
    case Operation::loopHead:
    case Operation::jumpBack: return;
  }
}

}  // namespace

// A jump arriving at the next instruction forbids combining it with this one, as that path would
// skip the first half.
std::optional<Instruction> Translation::lookAhead() const {
  if (std::ranges::count(actions, position, &Action::target) != 0) return std::nullopt;
  return decode(method.bytecodes, position);
}

// Records depth and bases as they are now, so settle the stack first. Use the label at once: the
// next addAction may move it.
Label& Translation::addAction(int target, bool carriesTop) {
  actions.push_back(
      {.target = target, .depth = stack.depth(), .carriesTop = carriesTop, .bases = bases});
  return actions.back().label;
}

void finishSend(Translation& t, Oop selector, SendFamily family, int argumentCount) {
  emitSend(t.as, selector, family, argumentCount);
  // t.position is already the next instruction, so that is where the return address maps. tBxp and
  // tJumpBack compare positionAfterSend with their own position, to see whether a send came right
  // before.
  t.markResumePoint(t.position);
  t.positionAfterSend = t.position;
  t.pushResultOfCall();
}

void tBxp(Translation& t, const Instruction& jump) {
  const int ownPosition = jump.position;
  const bool jumpsIfTrue = jump.operation == Operation::jumpIfTrue;
  t.stack.emitArgs(0);
  // The answer to mustBeBoolean returns to the test, or to the send that gave the value, with
  // nothing in the base registers; so neither edge can count on them.
  t.bases = {};
  Address retry = t.as.here();
  t.markResumePoint(ownPosition);
  // Right behind a send the answer must return to the send's resume point, which lies before the
  // test if emitArgs added code in between.
  if (t.positionAfterSend == ownPosition) retry = t.record + t.resumeOffsets[ownPosition];

  Label done;
  const Address test = t.as.here();
  compareOop(t.as, rResult, booleanOop(jumpsIfTrue));
  t.as.jump(Cond::equal, t.addAction(jump.index));
  compareOop(t.as, rResult, booleanOop(!jumpsIfTrue));
  t.as.jump(Cond::equal, done);
  if (retry == test) {
    callOutside(t.as, stubs.notBoolean);
    assert(t.as.here() - test == bxpStandardOffset);
  } else {
    constexpr Word kMoveBytes = 5;
    // The handler is told how far its return address lies behind retry. With test 3 bytes after
    // retry that is 3 + bxpStandardOffset + 5, as this move puts the call 5 bytes later.
    t.as.movWord(rArg1, test - retry + bxpStandardOffset + kMoveBytes);
    callGlue(t.as, rtNotBoolean);
  }
  t.as.bind(done);
}

// Stops early once the translation is rejected or the code overflows; tFinishMethod then has not
// run.
void tMainLoop(Translation& t) {
  initTemps(t);
  while (t.isValid() && !t.as.overflowed()) {
    takeActions(t);
    if (t.position == std::ssize(t.method.bytecodes)) {
      if (!t.actions.empty()) t.reject();  // a jump to no instruction
      return tFinishMethod(t);
    }
    const Instruction instruction = decode(t.method.bytecodes, t.position);
    // Advanced before the instruction is translated, because handlers read t.position as the next
    // one. The clamp makes a cut-off last instruction, say next 13 of 12 bytes, end exactly at 12,
    // where the test above matches.
    t.position = std::min<int>(instruction.next, std::ssize(t.method.bytecodes));
    if (instruction.operation == Operation::loopHead) {
      tLoopHead(t);
    } else if (instruction.operation == Operation::jumpBack) {
      tJumpBack(t, instruction.index, instruction.position);
    } else if (t.reachable) {
      translate(t, instruction);
    }
  }
}
