// The returns that need the engine: out of the lowest frame of a stack, out of a block's home
// method, and into an activation that is gone.
#include <optional>

#include "base/bytecodes.h"
#include "mman/storeCheck.h"
#include "stack/glue.h"
#include "stack/senderChain.h"
#include "stack/sends.h"

namespace {

// Answers the sender that the stable context had.
Oop kill(Oop context) {
  const Oop sender = slotAt(context, ContextField::sender);
  storeSlot(context, ContextField::sender, nilOop());
  storeSlot(context, ContextField::pc, kDeadPc);
  return sender;
}

// Frees a stack that has only its root frame left, and answers the sender recorded there.
Oop retireStack(StackRecord& stack) {
  const Oop sender = stack.fp->receiver();
  stackDeAlloc(stack);
  return sender;
}

// Drops the frames without contexts off the top of the stack, and answers the first context below
// them. Popping the lowest of those frames leaves the stack as popping each in turn would.
Oop popAllVolatile(StackRecord& stack) {
  Frame* lowest = nullptr;
  for (Frame* frame = stack.fp; !frame->isRoot() && !frame->isHybrid(); frame = frame->caller) {
    lowest = frame;
  }
  if (lowest != nullptr) {
    stack.fp = lowest;
    popFrame(stack);
  }
  return stack.fp->isRoot() ? retireStack(stack) : stack.fp->myOop();
}

// Kills a hybrid context, and answers the next context of its chain.
Oop peel(Oop context) {
  Frame* frame = frameOf(context);
  StackRecord& stack = stackOf(frame);
  const bool isLowest = frame->caller->isRoot();
  stabilizeFramesAbove(frame, Fate::suspended);
  stabilizeTopFrame(stack, Fate::dead);
  return isLowest ? stack.fp->receiver() : popAllVolatile(stack);
}

// Whether the method's header has any of these marks.
bool hasMarks(Oop method, Byte marks) {
  if (!hasSlots(method, 1) || !isBytes(slotAt(method, 0))) return false;
  const auto bytes = bytesOf(slotAt(method, 0));
  return !bytes.empty() && (bytes[0] & kHeaderExtended) != 0 && (bytes[0] & marks) != 0;
}

// Most often the home runs on this stack below frames that have no contexts, and the return only
// drops them. Answers the one just above the home, or null when the return needs the whole walk.
Frame* lowestFrameAbove(Oop home) {
  if (!isHybridContext(home)) return nullptr;
  const bool unwinds = !isNil(registry(Slot::unwindSelector));
  Frame* const homeFrame = frameOf(home);
  Frame* above = nullptr;
  for (Frame* frame = currentStack->fp; !frame->isRoot(); above = frame, frame = frame->caller) {
    if (unwinds && hasMarks(frame->method()->vmethod, kHeaderUnwindMark)) return nullptr;
    if (frame == homeFrame) return above;
    if (frame->isHybrid()) return nullptr;
  }
  return nullptr;
}

// A dead home has a frame again once a block has touched its variables.
bool hasReturned(Oop home) { return !Activation(home).sender(); }

// Whether the home is on the running chain. If the image unwinds, `marked` becomes the first
// activation on the way there whose method has the unwind mark.
bool isOnRunningChain(Oop home, std::optional<Activation>& marked) {
  if (isNil(registry(Slot::unwindSelector))) return onChain(Activation(currentStack->fp), home);
  return onChain(Activation(currentStack->fp), home, [&](const Activation& activation) {
    if (!marked && activation.isMarked(kHeaderUnwindMark)) marked = activation;
  });
}

// Hands the return over to the image, which runs the unwind blocks and finishes it.
[[noreturn]] void sendNLR(Oop marked, Oop value) {
  const Oop block = stabilizeTopFrame(*currentStack, Fate::suspended);
  stackAlloc(block);
  const Oop arguments[] = {value, marked};
  sendFromEngine(block, registry(Slot::unwindSelector), arguments);
}

Oop returnFromContext(Oop home, Oop value) {
  if (!isHybridContext(home)) {
    resumeContext(kill(home));
    return answerMakingRoom(value);
  }
  // Most often the home is running already, once the frames above it are gone.
  if (currentStack == nullptr || currentStack->fp != frameOf(home)) {
    stabilizeFramesAbove(frameOf(home), Fate::dead);
    resumeContext(home);
  }
  return CrtHybridReturn(value);
}

}  // namespace

bool Activation::isMarked(Byte marks) const {
  return hasMarks(
      frame != nullptr ? frame->method()->vmethod : slotAt(stable, ContextField::method), marks);
}

void nilContexts(Oop from, Oop to) {
  while (from != to && isActivation(from)) from = isHybridContext(from) ? peel(from) : kill(from);
}

Oop outerContextAt(Word depth) {
  Oop closure = currentStack->fp->receiver();
  for (;;) {
    if (!hasSlots(closure, ClosureField::count)) CrtBadBytecode();
    const Oop outer = slotAt(closure, ClosureField::outerContext);
    if (!isActivation(outer)) CrtBadBytecode();
    if (depth-- <= 1) return outer;
    closure = Activation(outer).receiver();
  }
}

extern "C" {

Oop CrootReturn(Oop result) {
  const Oop sender = retireStack(*currentStack);
  if (isActivation(sender)) {
    resumeContext(sender);
    return answerMakingRoom(result);
  }
  // If cannotReturn: answers, it answers to the dead context.
  resumeContext(contextOnTop);
  currentStack->pushAddress(addressOf(cantReturn));
  return result;
}

Oop CrtMethodReturn(Oop value, Word depth) {
  const Oop home = outerContextAt(depth);
  if (hasReturned(home)) {
    contextOnTop = home;
    currentStack->pushAddress(addressOf(cantReturn));
    return value;
  }
  if (Frame* above = lowestFrameAbove(home)) {
    currentStack->fp = above;
    popFrame(*currentStack);
    return CrtHybridReturn(value);
  }
  Frame* block = currentStack->fp;
  if (std::optional<Activation> marked; isOnRunningChain(home, marked)) {
    if (marked) sendNLR(marked->context(), value);
    nilContexts(popAllVolatile(*currentStack), home);
  } else {
    // The home belongs to another chain, which goes on instead of this one.
    contextOf(block);
    currentStack->resumeAddress() = block->method()->at(nMethodCannotResumeEntry);
  }
  return returnFromContext(home, value);
}

void CcantReturn(Oop value) {
  sendOrDie(contextOnTop, registry(Slot::cannotReturnSelector), {&value, 1},
            "No method found for cannotReturn:");
}

void CrtCannotResume() {
  const Oop context = suspendTopContext();
  currentStack->resumeAddress() = currentStack->fp->method()->at(nMethodCannotResumeEntry);
  sendOrDie(context, registry(Slot::cannotResumeSelector), {}, "No method for cannotResume");
}
}
