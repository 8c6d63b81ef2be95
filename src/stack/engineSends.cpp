/*
 * Starts Smalltalk methods from C by writing onto the current stack what translated code would
 * have left there. A send is looked up, its receiver and early arguments go under the return
 * address, and pushEntry() adds the words that backToNcodePopping() loads into registers before it
 * enters the code. buildActivationOfSendWithArgs() builds the whole frame instead. A failed lookup
 * in translated code passes through doesNotUnderstand(), which parks the send in two variables
 * until Cdnu() collects it.
 */
#include "stack/engineSends.h"

#include <array>

#include "mman/storeCheck.h"
#include "stack/contexts.h"
#include "stack/glue.h"
#include "stack/sends.h"

namespace {

// The send that the glue is about to turn into doesNotUnderstand:.
Oop dnuSelector;
Word dnuNumArgs;

// Slides the receiver and the early arguments under the return address, and answers the rest.
std::span<const Oop> pushStackedWords(Oop receiver, std::span<const Oop> arguments) {
  const Word stacked = stackedArguments(arguments.size());
  if (stacked == 0) return arguments;
  StackRecord& stack = *currentStack;
  // The return address must end up on top again, where the callee expects it. With four arguments
  // the stack gains the receiver and arguments 1 and 2, and the caller gets back 3 and 4 for the
  // registers.
  const Address returnAddress = stack.popAddress();
  stack.push(receiver);
  for (const Oop argument : arguments.first(stacked)) stack.push(argument);
  stack.pushAddress(returnAddress);
  return arguments.subspan(stacked);
}

void layOutSend(const NMethod& nMethod, Oop receiver, std::span<const Oop> arguments) {
  // The prologue sees to the room for the frame itself.
  if (arguments.size() > kRegisterArguments) makeRoomForFrame(nMethod);
  pushEntry(nMethod.glueEntry(), receiver, pushStackedWords(receiver, arguments));
}

NMethod* methodForSendFromC(Oop receiver, Oop selector, Word argumentCount) {
  const Lookup found = lookUpForSend(receiver, selector, 0);
  // The counts must agree, because the callee pops stacked words by its own argument count, not by
  // the number that was pushed.
  return found && found->argumentCount() == argumentCount ? &*found : nullptr;
}

}  // namespace

void makeRoomForFrame(const NMethod& nMethod) {
  const MethodCounts counts = nMethod.counts();
  // A method without a frame has a frameSize of 0, so the other two bounds still reserve some
  // room.
  const Word slots = std::max({counts.frameSize, counts.arguments, kSmallFrameSlots});
  if (!currentStack->hasRoomFor(slots)) stackExtend();
}

// Expects the return address on top of the stack, which becomes the frame's pc. The three slots
// for a context are skipped without being set. With one argument and two temporaries, the argument
// lands in slot -6 and the nils in -7 and -8.
void pushFrame(NMethod& nMethod, Oop receiver, std::span<const Oop> registerArguments) {
  StackRecord& stack = *currentStack;
  const MethodCounts counts = nMethod.counts();
  auto* frame = reinterpret_cast<Frame*>(stack.sp - 1);
  frame->caller = stack.fp;
  frame->method() = &nMethod;
  frame->receiver() = receiver;
  stack.fp = frame;
  stack.sp = frame->slot(Frame::kReceiver);
  for (const Oop argument :
       registerArguments.first(std::min(counts.arguments, kRegisterArguments))) {
    stack.push(argument);
  }
  for (Word i = 0; i < counts.temporaries; ++i) stack.push(nilOop());
}

void pushEntry(Address code, Oop receiver, std::span<const Oop> registerArguments) {
  StackRecord& stack = *currentStack;
  stack.pushAddress(code);
  // Pushed in reverse, so that the receiver is popped first, then the arguments in order. Absent
  // arguments are filled in because the glue pops a fixed number of words.
  for (Word i = kRegisterArguments; i-- > 0;) {
    stack.push(i < registerArguments.size() ? registerArguments[i] : Oop::none);
  }
  stack.push(receiver);
}

void dropStackedWords(Word argumentCount) {
  StackRecord& stack = *currentStack;
  const Address returnAddress = stack.popAddress();
  // Three arguments drop two words, the receiver and argument 1; two or fewer drop nothing.
  stack.sp += stackedWords(argumentCount);
  stack.pushAddress(returnAddress);
}

void enterMethod(const NMethod& nMethod, Oop receiver, std::span<const Oop> arguments) {
  layOutSend(nMethod, receiver, arguments);
  backToNcodePopping();
}

// The argument count is not compared with the method's here, so the caller must pass as many as
// the selector takes.
void sendFromEngine(Oop receiver, Oop selector, std::span<const Oop> arguments) {
  const Lookup found = lookUpForSend(receiver, selector, 0);
  if (!found) doesNotUnderstandWA(receiver, selector, arguments);
  enterMethod(*found, receiver, arguments);
}

void sendOrDie(Oop receiver, Oop selector, std::span<const Oop> arguments, const char* complaint) {
  const Lookup found = lookUpForSend(receiver, selector, 0);
  if (!found) reportFatal(complaint, kInStackManager | kByUser);
  enterMethod(*found, receiver, arguments);
}

void doesNotUnderstandWA(Oop receiver, Oop selector, std::span<const Oop> arguments) {
  const Oop message = mustAllocate(registry(Slot::messageClass), MessageField::count, kHasPtrs,
                                   "doesNotUnderstand message");
  storeSlot(message, MessageField::selector, selector);
  storeSlot(message, MessageField::arguments,
            mustAllocateArray(arguments, "doesNotUnderstand arguments"));
  // The message is the only argument and travels in a register, so nothing is stacked. Going
  // through sendOrDie() means that a receiver without a handler ends in a fatal report rather than
  // in another doesNotUnderstand:.
  sendOrDie(receiver, registry(Slot::doesNotUnderstandSelector), {&message, 1},
            "No method found for doesNotUnderstand:");
}

void doesNotUnderstand(Word argumentCount, Oop selector) {
  dnuNumArgs = argumentCount;
  dnuSelector = selector;
  // The glue returns to the address on top, so control reaches dnu next. The two variables hold
  // one send, which a second call would overwrite.
  currentStack->pushAddress(addressOf(dnu));
}

extern "C" void Cdnu(Oop receiver, Oop firstInRegister, Oop secondInRegister) {
  std::array<Oop, kMaxArguments> arguments;
  const Oop* stacked = currentStack->sp + 1;
  // The word at sp is the return address, and above it the last stacked argument comes first. With
  // four arguments, sp[1] is argument 2 and sp[2] is argument 1; the reversed copy restores their
  // order and leaves `next` at the place for argument 3.
  Oop* next = std::reverse_copy(stacked, stacked + stackedArguments(dnuNumArgs), arguments.data());
  next[0] = firstInRegister;
  next[1] = secondInRegister;
  dropStackedWords(dnuNumArgs);
  // Both registers were copied whatever the count, so this cuts off those that held no argument.
  doesNotUnderstandWA(receiver, dnuSelector, std::span(arguments).first(dnuNumArgs));
}

bool buildSendWithArgs(Oop receiver, Oop selector, std::span<const Oop> arguments) {
  const NMethod* nMethod = methodForSendFromC(receiver, selector, arguments.size());
  if (nMethod == nullptr) return false;
  layOutSend(*nMethod, receiver, arguments);
  return true;
}

Oop buildActivationOfSendWithArgs(Oop receiver, Oop selector, std::span<const Oop> arguments) {
  NMethod* nMethod = methodForSendFromC(receiver, selector, arguments.size());
  if (nMethod == nullptr || nMethod->counts().frameSize == 0) return Oop::none;
  // The method's prologue will not run, so the room for the frame has to be made here, before
  // anything is pushed.
  makeRoomForFrame(*nMethod);
  pushFrame(*nMethod, receiver, pushStackedWords(receiver, arguments));
  if (nMethod->has(NMethod::kHasPrimitive)) currentStack->push(nilOop());  // its failure code
  currentStack->pushAddress(nPCofFirstNonPrimitiveVPC(*nMethod));
  return frameMakeHybrid(currentStack->fp);
}
