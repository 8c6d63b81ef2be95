// The primitives with which the image's exceptions and debugger look at activations. A receiver is
// never hybrid, because sending to a context makes it stable; an argument may be.
#include "base/bytecodes.h"
#include "mman/storeCheck.h"
#include "stack/primitive.h"
#include "stack/senderChain.h"
#include "stack/stackDump.h"
#include "stack/stackPrims.h"
#include "tran/primitiveTable.h"

namespace {

// Looks for the slots of a context and not for its class. Primitives that read or write fields
// need this, since the body of a hybrid context is a frame.
bool isStableContext(Oop oop) { return hasSlots(oop, ContextField::count); }

// A hybrid context carries a marker in place of its class, so the class tests alone would miss it.
bool isContextOrNil(Oop oop) {
  return isNil(oop) || isHybridContext(oop) || isInstanceOf(oop, Slot::methodContextClass) ||
         isInstanceOf(oop, Slot::blockContextClass);
}

// ---- Sender chains ----

Oop hasSender(Oop context, Oop other) {
  if (!isContextOrNil(other)) return fail(Failure::badArgument, 1);
  return booleanOop(onChain(Activation(context), other));
}

Oop findNextMarkedUpto(Oop context, Oop limit) {
  if (!isStableContext(context)) return fail(Failure::badReceiver, 1);
  if (!isContextOrNil(limit)) return fail(Failure::badArgument, 1);
  // The search begins at the sender and stops before the limit. With a chain A, B, C, D and a mark
  // on C only, A upto D answers C, while A upto C answers nil.
  for (Activation activation = Activation(context).sender(); activation && !activation.is(limit);
       activation = activation.sender()) {
    if (activation.isMarked(kHeaderUnwindMark | kHeaderHandlerMark)) return activation.context();
  }
  return nilOop();
}

// Makes other the sender of the receiver. When other is nil or on the receiver's chain, the
// activations in between are ended first; otherwise only the link changes.
Oop primTerminateTo(Oop context, Oop other) {
  if (!isStableContext(context)) return fail(Failure::badReceiver, 1);
  if (!isContextOrNil(other)) return fail(Failure::badArgument, 1);
  if (isNil(other) || onChain(Activation(context), other)) {
    // The frames to go may lie under this very call, so it moves to a stack of its own.
    if (primitiveIsUncommitted() && !currentStack->fp->isRoot()) switchFrame(1);
    // The pc is read before nilContexts and put back after it, so that a receiver with a sender
    // left can still resume. With a nil other it isn't put back.
    const Oop pc = slotAt(context, ContextField::pc);
    nilContexts(context, other);
    if (!isNil(other)) storeSlot(context, ContextField::pc, pc);
  }
  storeSlot(context, ContextField::sender, other);
  return context;
}

// ---- Native and bytecode pcs ----

Oop primNFromVPC(Oop method, Oop pc) {
  if (!isSmallIntegerIn(pc, kFirstPc, kMaxSmallInteger)) return fail(Failure::badArgument, 1);
  const int offset = mustMapVToNPC(method, intValue(pc));
  // Native pcs are negative, to tell them from bytecode pcs: an offset of 40 is answered as -40.
  return offset > 0 ? smallInteger(-offset) : fail(Failure::general, 1);
}

Oop primVFromNPC(Oop method, Oop nativePc) {
  if (!isSmallIntegerIn(nativePc, kMinSmallInteger, -1)) return fail(Failure::badArgument, 1);
  // An answer of 0 makes makingRoomForCode free code space and try again, at most three tries in
  // all; any other answer ends the tries, and one below 0 fails.
  const int pc = makingRoomForCode([=] { return mapNToVPC(method, -intValue(nativePc)); });
  return pc > 0 ? smallInteger(pc) : fail(Failure::general, 1);
}

// Lets a context stand in for its method: the same pc mapping runs on the method in its field.
template <Oop (*onMethod)(Oop, Oop)>
Oop onMethodOfContext(Oop context, Oop pc) {
  if (!isStableContext(context)) return fail(Failure::badReceiver, 1);
  return onMethod(slotAt(context, ContextField::method), pc);
}

constexpr auto primContextNFromVPC = onMethodOfContext<primNFromVPC>;
constexpr auto primContextVFromNPC = onMethodOfContext<primVFromNPC>;

// ---- Debugging ----

Oop primNMethodInfo(Oop /*receiver*/) {
  // Offsets are answered relative to the end of the NMethod header, so one of sizeof(NMethod) + 16
  // becomes 16. The last element is a size and is not adjusted.
  const auto inCode = [](Word offset) { return smallInteger(offset - sizeof(NMethod)); };
  return answerAllocated(
      newArrayOf({inCode(nMethodEntry), inCode(nMethodEntryNonImmediate),
                  inCode(nMethodEntryNoCheck), inCode(nMethodAbortSendMissReturnOffset),
                  inCode(nMethodGlueEntry), inCode(nMethodCannotResumeEntry),
                  smallInteger(nMethodPrimitiveJumpSize)}),
      0);
}

Oop primDumpStack(Oop receiver, Oop text) {
  if (!isNil(text) && !isBytes(text)) return fail(Failure::general, 1);
  dumpAllToFileWithString(true, isNil(text) ? Oop::none : text);
  return receiver;
}

}  // namespace

void initContextPrims() {
  // 520 and 521 take a method as receiver; 524 and 525 do the same work for a context.
  addCPrimitives({
      {520, primNFromVPC},
      {521, primVFromNPC},
      {524, primContextNFromVPC},
      {525, primContextVFromNPC},
      {807, hasSender},
      {808, findNextMarkedUpto},
      {809, primTerminateTo},
      {1003, primNMethodInfo},
      {1004, primDumpStack},
  });
}
