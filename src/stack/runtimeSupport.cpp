// The engine's halves of the prologues and bytecodes that translated code cannot finish by itself.
// The glue calls each under the name that it has here without the leading C.
#include "mman/storeCheck.h"
#include "stack/requests.h"
#include "stack/senderChain.h"
#include "stack/sends.h"

namespace {

// The prologue stopped, for want of room or to poll, with the receiver and arguments pushed.
void finishPrologue(Oop failureCode) {
  const MethodCounts counts = currentStack->fp->method()->counts();
  const Word beyondSmall = counts.frameSize - std::min(counts.frameSize, kSmallFrameSlots);
  if (!currentStack->hasRoomFor(beyondSmall)) stackExtend();

  StackRecord& stack = *currentStack;
  const Address resumeAddress = stack.popAddress();
  for (Word i = 0; i < counts.temporaries; ++i) stack.push(nilOop());
  if (failureCode != Oop::none) stack.push(failureCode);
  stack.pushAddress(resumeAddress);
  servePoll();
}

Oop makeClosure(Oop method, Oop outerContext, Oop copiedValues, const char* what) {
  const Oop closure =
      mustAllocate(registry(Slot::blockClosureClass), ClosureField::count, kHasPtrs, what);
  storeSlot(closure, ClosureField::method, method);
  storeSlot(closure, ClosureField::outerContext, outerContext);
  storeSlot(closure, ClosureField::copiedValues, copiedValues);
  return closure;
}

}  // namespace

extern "C" {

void CrtAbortSend() { finishPrologue(Oop::none); }

void CrtAbortPrimFail(Oop failureCode) {
  finishPrologue(failureCode != Oop::none ? failureCode : nilOop());
}

void CrtEndLoop() { servePoll(); }

Oop CLoadThisContext() { return suspendTopContext(); }

Address CcontextLoadInst(Oop context) {
  stabilizeReceiver(context, 0);
  return headerOf(context).dataPtr;
}

// Blocks reach outer variables through frames only, so a stable home is given one.
Frame* CrtLoadHome(Word depth) {
  const Oop home = outerContextAt(depth);
  if (!isHybridContext(home)) {
    StackRecord& running = *currentStack;
    stableToHybrid(home);
    stackAtHead(running);
  }
  return frameOf(home);
}

Frame* CLoadHomeNextOuter() { return CrtLoadHome(1); }

void CrtCheckStore(Oop value, Oop object) { checkStore(object, value); }

Oop CrtMakeFullBlock(Oop method) {
  return makeClosure(method, contextOf(currentStack->fp), nilOop(), "full-block closure");
}

Oop CrtMakeCopyingBlock(Oop method, Word count) {
  StackRecord& stack = *currentStack;
  const Address returnAddress = stack.popAddress();
  const std::span values(stack.sp, count);
  std::ranges::reverse(values);
  const Oop copied = mustAllocateArray(values, "block closure copied values");
  stack.sp += count;
  stack.pushAddress(returnAddress);
  return makeClosure(method, nilOop(), copied, "copying-block closure");
}

Oop CrtMakeCopyingBlock1(Oop method, Oop value) {
  return makeClosure(method, nilOop(), value, "copying-block(1) closure");
}

// The answer to mustBeBoolean returns to the test, `distance` bytes before the call's end.
void CrtNotBoolean(Oop value, Word distance) {
  currentStack->resumeAddress() -= distance;
  sendFromEngine(value, registry(Slot::mustBeBooleanSelector), {});
}

void CrtBadBytecode() { reportFatal("Bad bytecode", kInTranslator | kByUser); }
}
