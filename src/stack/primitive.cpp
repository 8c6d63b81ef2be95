// A committed primitive's frame is an ordinary frame of its method, with two words on top of the
// temporaries: the value slot, and the address of either the return sequence or the restart stub.
#include "stack/primitive.h"

#include <array>

#include "mman/storeCheck.h"
#include "stack/contexts.h"
#include "stack/glue.h"
#include "stack/sends.h"
#include "stack/stackPrims.h"
#include "tran/primitiveEntries.h"
#include "tran/vmethod.h"

namespace {

Oop& valueSlot() { return currentStack->sp[1]; }

void buildPrimitiveFrame(Oop value) {
  NMethod& nMethod = nmethFromPrimReturn(currentStack->primitive.failAddr);
  makeRoomForFrame(nMethod);
  StackRecord& stack = *currentStack;
  PrimitiveRecord& primitive = stack.primitive;
  pushFrame(nMethod, primitive.receiver, primitive.arg);
  stack.push(value);
  stack.pushAddress(primitive.failAddr + nMethodPrimitiveJumpSize);
  primitive.receiver = Oop::none;
}

// The one-based position of the top element in a stable context's stack Array.
Word stackpOf(Oop context) { return intValue(slotAt(context, ContextField::stackp)); }

void setPc(Oop context, int pc) { storeSlot(context, ContextField::pc, smallInteger(pc)); }

// The context of a primitive that failed stays a valid object, but stands for no activation.
void neutraliseContextOf(Frame& frame) {
  const Oop context = frame.myOop();
  headerOf(context).dataPtr = frame.myData();
  headerOf(context).classOop = registry(Slot::byteArrayClass);
  checkStore(context, headerOf(context).classOop);
  fillBody(context, kZeroFill);
  frame.pc() = frame.savedPC();
}

}  // namespace

Oop failPrimitive(Oop error, int argumentCount) {
  if (!primitiveIsUncommitted()) failCommittedPrimitive(suspendTopContext(), error);
  PrimitiveRecord& primitive = currentStack->primitive;
  primitive.numArgs = argumentCount;
  primitive.primErr = error;
  if (primitive.numArgs > kRegisterArguments) return Oop::none;
  // The glue for few arguments tests nothing, so it is made to return into the failure.
  currentStack->pushAddress(addressOf(primFailShort));
  return primitive.receiver;
}

void commitPrimitive(Oop value) {
  if (primitiveIsUncommitted()) {
    buildPrimitiveFrame(value);
  } else {
    valueSlot() = value;
  }
}

void commitPrimitiveWithRestart(Oop value) {
  commitPrimitive(value);
  currentStack->resumeAddress() = mapPrimitiveRestart(*currentStack->fp->method());
}

Oop commitPrimitiveAndHandleRequests(Oop value) {
  commitPrimitive(value);
  handleRequests();
  return valueSlot();
}

void reCommitPrimitive(Oop context, Oop value) {
  resumeContext(context);
  valueSlot() = value;
}

void uncommitPrimitive() {
  StackRecord& stack = *currentStack;
  Frame* frame = stack.fp;
  stack.resumeAddress() = mapPrimitiveReturn(*frame->method());
  abandonTopContext();
  PrimitiveRecord& primitive = stack.primitive;
  primitive.numArgs = frame->method()->argumentCount();
  primitive.receiver = frame->receiver();
  primitive.arg[0] = *frame->slot(Frame::kFirstLocal);
  primitive.arg[1] = *frame->slot(Frame::kFirstLocal - 1);
  primitive.failAddr = stack.resumeAddress() - nMethodPrimitiveJumpSize;
  stack.sp = frame->slot(Frame::kPc);
  stack.fp = frame->caller;
}

void failCommittedPrimitive(Oop context, Oop error) {
  resumeContext(context);
  neutraliseContextOf(*currentStack->fp);
  uncommitPrimitive();
  PrimitiveRecord& primitive = currentStack->primitive;
  primitive.primErr = error;
  pushEntry(primitive.failAddr, primitive.receiver, primitive.arg);
  primitive.receiver = Oop::none;
  backToNcodePopping();
}

void convertRestartToReturn(Oop context) {
  if (isHybridContext(context)) {
    const NMethod& nMethod = *frameOf(context)->method();
    if (!nMethod.has(NMethod::kHasPrimitive)) return;
    Address& resumeAddress = suspensionOf(frameOf(context)).resumeAddress;
    if (resumeAddress == mapPrimitiveRestart(nMethod)) resumeAddress = mapPrimitiveReturn(nMethod);
  } else if (isActivation(context)) {
    const VMethod method(slotAt(context, ContextField::method));
    if (method.hasPrimitive()) setPc(context, method.primitiveReturnPc());
  }
}

void asynchReCommitOrFailPrimitive(Oop context, Oop value, bool failed) {
  if (!isHybridContext(context)) {
    storeSlot(slotAt(context, ContextField::stack), stackpOf(context) - 1, value);
    if (failed) setPc(context, VMethod(slotAt(context, ContextField::method)).firstStatementPc());
    return;
  }
  Frame* frame = frameOf(context);
  const Suspension suspension = suspensionOf(frame);
  suspension.top = value;
  if (!failed) return;
  if (stackOf(frame).fp != frame) {
    reportFatal("asyncFailPrimitive on context below top of stack", kInStackManager);
  }
  // The value slot is where the method's own code expects the failure code.
  suspension.resumeAddress = nPCofFirstNonPrimitiveVPC(*frame->method());
}

Oop topOfStack(Oop context) {
  if (context == Oop::none) return valueSlot();
  if (isHybridContext(context)) return suspensionOf(frameOf(context)).top;
  return slotAt(slotAt(context, ContextField::stack), stackpOf(context) - 1);
}

// Runs the primitive of the top frame again, as a primitive that has committed.
extern "C" Oop CrtCarefulCallPrim(const PrimTableEntry* entry) {
  StackRecord& stack = *currentStack;
  Frame* frame = stack.fp;
  const MethodCounts counts = frame->method()->counts();

  // A context that the image made at the first bytecode has no value slot yet.
  stack.popAddress();
  const int slot = Frame::slotOfVariable(counts.arguments + counts.temporaries, counts.arguments);
  if (stack.sp > frame->slot(slot)) stack.push(nilOop());
  stack.pushAddress(mapPrimitiveReturn(*frame->method()));

  Oop result = Oop::none;
  if (entry->kind == PrimitiveKind::varArg) {
    stack.primitive.arg[0] = *frame->slot(Frame::kFirstLocal);
    stack.primitive.arg[1] = *frame->slot(Frame::kFirstLocal - 1);
    result = reinterpret_cast<VarArgPrimitive>(entry->function)(
        frame->receiver(), static_cast<int>(counts.arguments), frame->slot(Frame::kPc));
  } else {
    std::array<Oop, 1 + kMaxArguments> operands;
    operands[0] = frame->receiver();
    for (Word i = 0; i < counts.arguments; ++i) {
      operands[1 + i] = *frame->slot(Frame::slotOfVariable(i, counts.arguments));
    }
    result = callWithArguments(callableFunctionOf(*entry), operands.data(), 1 + counts.arguments);
  }
  if (result == Oop::none) return fail(Failure::general, static_cast<int>(counts.arguments));
  valueSlot() = result;
  return result;
}
