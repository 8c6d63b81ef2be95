#include "stack/contexts.h"

#include "mman/gc/markSweep.h"
#include "mman/registrySlots.h"
#include "mman/storeCheck.h"
#include "stack/requests.h"

namespace {

// A stack holds a frame of this many variables and operands whatever its argument count.
constexpr Word kMaxFrameSlots = 512;

void checkStores(Oop object) {
  if (isNew(object)) return;
  for (const Oop value : slotsOf(object)) checkStore(object, value);
}

// The arguments, temporaries and operands of a stack's top frame, as an Array of its frame size.
// Answers the Array, none if there is no room for it, and how much of it is in use.
std::pair<Oop, Word> copyVariables(const StackRecord& stack) {
  Frame* frame = stack.fp;
  const MethodCounts counts = frame->method()->counts();
  const Word stacked = stackedArguments(counts.arguments);
  const Word used = stacked + (frame->slot(Frame::kFirstLocal) - stack.sp);
  const Word size = std::max(used, counts.frameSize);

  const Oop array = allocateAnywhere(registry(Slot::arrayClass), size, kHasPtrs);
  if (array == Oop::none) return {array, 0};
  const Oop* arguments = frame->slot(Frame::kFirstStackedWord);
  Oop* next = std::reverse_copy(arguments, arguments + stacked, bodyOf<Oop>(array));
  next = std::reverse_copy(stack.sp + 1, frame->slot(Frame::kReceiver), next);
  std::fill_n(next, size - used, nilOop());
  checkStores(array);
  return {array, used};
}

// Gives a frame a context whose body waits in the frame; none if there is no room for it.
Oop makeHybrid(Frame* frame) {
  NMethod& nMethod = *frame->method();
  const Oop marker = nMethod.has(NMethod::kIsBlock) ? kHybridBlockMarker : kHybridMethodMarker;
  const Oop context = allocateAnywhere(marker, ContextField::count, kNoPtrs);
  if (context == Oop::none) return context;
  frame->myData() = headerOf(context).dataPtr;
  frame->myOop() = context;
  frame->savedPC() = frame->pc();
  frame->pc() = 0;
  headerOf(context).dataPtr = addressOf(frame);
  makeHybridReturns(nMethod);
  return context;
}

Oop tryContextOf(Frame* frame) { return frame->isHybrid() ? frame->myOop() : makeHybrid(frame); }

// Answers none, with the frame as it was but perhaps hybrid, when an object finds no room: all
// that is allocated comes before anything is written.
Oop tryCopyFrameToStable(const StackRecord& stack, Fate fate) {
  Frame* frame = stack.fp;
  const Oop context = tryContextOf(frame);
  if (context == Oop::none) return context;
  const NMethod& nMethod = *frame->method();
  const auto [variables, used] = copyVariables(stack);
  if (variables == Oop::none) return variables;
  Oop sender = nilOop();
  if (fate == Fate::suspended) {
    sender = frame->caller->isRoot() ? frame->caller->receiver() : tryContextOf(frame->caller);
    if (sender == Oop::none) return sender;
  }

  Oop* body = pointerAt<Oop>(frame->myData());
  body[ContextField::method] = nMethod.vmethod;
  body[ContextField::pc] = fate == Fate::dead
                               ? kDeadPc
                               : smallInteger(-std::int64_t{stack.resumeAddress() - nMethod.at(0)});
  body[ContextField::sender] = sender;
  body[ContextField::receiver] = frame->receiver();
  body[ContextField::stackp] = smallInteger(used);
  body[ContextField::stack] = variables;

  OtEntry& header = headerOf(context);
  header.dataPtr = frame->myData();
  header.classOop = objectClass(context);
  header.flags |= kHasPtrs;
  checkStore(context, header.classOop);
  checkStores(context);
  return context;
}

Oop copyFrameToStable(const StackRecord& stack, Fate fate) {
  const Oop context = tryCopyFrameToStable(stack, fate);
  if (context == Oop::none) reportAllocFailure("stable frame");
  return context;
}

Frame* frameAbove(const Frame* frame) {
  Frame* above = stackOf(frame).fp;
  while (above->caller != frame) above = above->caller;
  return above;
}

// A method that the code zone has no room for is the user's to mend, by sizing the zone.
[[noreturn]] void reportUntranslatable(bool invalid) {
  reportFatal(invalid ? "Unable to translate method for execution. Invalid method."
                      : "Unable to translate method for execution. No room in code cache. The "
                        "option -Z sets its size.",
              kFatal);
}

Word resumeOffsetOf(Oop context) {
  const Oop pc = slotAt(context, ContextField::pc);
  if (!isSmallInteger(pc)) return nMethodCannotResumeEntry;
  if (intValue(pc) < 0) return -intValue(pc);
  const int offset = mustMapVToNPC(slotAt(context, ContextField::method), intValue(pc));
  return offset > 0 ? offset : nMethodCannotResumeEntry;
}

// The part of a stable context's stack that is in use. The image may have written any of it.
std::span<const Oop> variablesOf(Oop context) {
  const Oop array = slotAt(context, ContextField::stack);
  const Oop used = slotAt(context, ContextField::stackp);
  if (!isPointers(array) || !isSmallIntegerIn(used, 0, kMaxFrameSlots)) return {};
  return slotsOf(array).first(std::min<Word>(intValue(used), slotCountOf(array)));
}

// The sender's own stack if the sender is on top of it and there is room, else a fresh one.
StackRecord& stackForCalleeOf(Oop sender, Word slots) {
  if (isHybridContext(sender)) {
    StackRecord& stack = stackOf(frameOf(sender));
    if (&stack != currentStack && stack.fp == frameOf(sender) &&
        stack.hasRoomFor(slots + kSmallFrameSlots + 1)) {
      stackAtHead(stack);
      return stack;
    }
  }
  return stackAlloc(sender);
}

}  // namespace

Oop allocateBeyondEden(Oop classOop, Word slots, Word flags) {
  const Word bytes = slots * kWordBytes;
  const Oop object = allocInNewSpace(classOop, bytes, flags, kNoFill);
  return object != Oop::none ? object
                             : allocInOldSpace(classOop, bytes, flags, kNoFill, Reserve::use);
}

Oop mustAllocateArray(std::span<const Oop> values, const char* what) {
  const Oop array = mustAllocate(registry(Slot::arrayClass), values.size(), kHasPtrs, what);
  std::ranges::copy(values, bodyOf<Oop>(array));
  checkStores(array);
  return array;
}

Oop frameMakeHybrid(Frame* frame) {
  const Oop context = makeHybrid(frame);
  if (context == Oop::none) reportAllocFailure("hybrid frame");
  return context;
}

Oop suspendTopContext() { return contextOf(currentStack->fp); }

Suspension suspensionOf(Frame* frame) {
  const StackRecord& stack = stackOf(frame);
  if (stack.fp == frame) return {stack.resumeAddress(), stack.sp[1]};
  Frame* callee = frameAbove(frame);
  return {callee->returnAddress(), *callee->callerOperands()};
}

Oop tryStabilizeTopFrame(StackRecord& stack, Fate fate) {
  const Oop context = tryCopyFrameToStable(stack, fate);
  if (context != Oop::none && popFrame(stack)->isRoot()) stackDeAlloc(stack);
  return context;
}

Oop stabilizeTopFrame(StackRecord& stack, Fate fate) {
  const Oop context = tryStabilizeTopFrame(stack, fate);
  if (context == Oop::none) reportAllocFailure("stable frame");
  return context;
}

void stabilizeFramesAbove(Frame* frame, Fate fate) {
  StackRecord& stack = stackOf(frame);
  while (stack.fp != frame) stabilizeTopFrame(stack, fate);
}

void stabilizeThisContext(Oop context) {
  Frame* frame = frameOf(context);
  StackRecord& stack = stackOf(frame);
  StackRecord& running = *currentStack;
  assert(running.fp != frame);
  if (stack.fp != frame) relocateDownTo(frameAbove(frame));
  if (tryStabilizeTopFrame(stack, Fate::suspended) == Oop::none) {
    reportFatal("Can't allocate for stabilizeThisContext", kStackFailure);
  }
  if (&stack != &running) stackAtHead(running);
}

Lookup mustAddNMethod(Oop method) {
  if (NMethod* nMethod = vToNMethod(method, Oop::none)) return nMethod;
  const Lookup added = addNMethod(method, Oop::none);
  if (added != NoCode::noRoom) return added;
  return makingRoomForCode([method] { return addNMethod(method, Oop::none); });
}

int mustMapVToNPC(Oop method, int pc) {
  return makingRoomForCode([=] { return mapVToNPC(method, pc); });
}

void stableToHybrid(Oop context) {
  if (!isActivation(context)) reportUntranslatable(true);
  Word resumeOffset = resumeOffsetOf(context);
  const Lookup nMethod = mustAddNMethod(slotAt(context, ContextField::method));
  if (!nMethod) reportUntranslatable(nMethod == NoCode::invalidMethod);
  // The image can write any pc, and a damaged one can come from a file: a native pc that leads out
  // of the record's code cannot resume.
  if (resumeOffset < nMethodCannotResumeEntry || resumeOffset >= nMethod->size()) {
    resumeOffset = nMethodCannotResumeEntry;
  }
  makeHybridReturns(*nMethod);

  const MethodCounts counts = nMethod->counts();
  const auto variables = variablesOf(context);
  const Word used = std::max(variables.size(), counts.arguments + counts.temporaries);
  const Oop receiver = slotAt(context, ContextField::receiver);
  StackRecord& stack =
      stackForCalleeOf(slotAt(context, ContextField::sender), std::max(used, counts.frameSize));

  const Address returnAddress = stack.popAddress();
  const Word stacked = stackedWords(counts.arguments);
  auto* frame = reinterpret_cast<Frame*>(stack.sp - stacked - Frame::kFirstStackedWord);
  if (stacked != 0) stack.push(receiver);
  frame->caller = stack.fp;
  frame->pc() = 0;
  frame->savedPC() = returnAddress;
  frame->myData() = headerOf(context).dataPtr;
  frame->myOop() = context;
  frame->method() = &*nMethod;
  frame->receiver() = receiver;
  for (Word i = 0; i < used; ++i) {
    *frame->slot(Frame::slotOfVariable(i, counts.arguments)) =
        i < variables.size() ? variables[i] : nilOop();
  }
  stack.fp = frame;
  stack.sp = frame->slot(Frame::slotOfVariable(used, counts.arguments)) + 1;
  stack.pushAddress(nMethod->at(resumeOffset));

  // No collector looks at the body while the frame lives, so extra fields would go stale.
  std::ranges::fill(slotsOf(context).subspan(ContextField::count), nilOop());
  const bool isMethod = isInstanceOf(context, Slot::methodContextClass);
  OtEntry& header = headerOf(context);
  header.dataPtr = addressOf(frame);
  header.classOop = isMethod ? kHybridMethodMarker : kHybridBlockMarker;
  header.flags &= ~kHasPtrs;
}

void resumeContext(Oop context) {
  if (currentStack != nullptr) currentStack->primitive.receiver = Oop::none;
  currentStack = nullptr;
  if (isHybridContext(context)) {
    Frame* frame = frameOf(context);
    StackRecord& stack = stackOf(frame);
    while (stack.fp != frame) {
      if (tryStabilizeTopFrame(stack, Fate::suspended) == Oop::none) {
        reportFatal("Can't allocate for resumeContext", kStackFailure);
      }
    }
    stackAtHead(stack);
  } else {
    stableToHybrid(context);
  }
}

void abandonTopContext() {
  Frame* frame = currentStack->fp;
  const bool endsChain = frame->caller->isRoot() && !isActivation(frame->caller->receiver());
  if (!frame->isHybrid() && !endsChain) return;
  const Oop context = copyFrameToStable(*currentStack, endsChain ? Fate::suspended : Fate::dead);
  frame->pc() = frame->savedPC();
  if (endsChain) frame->caller->receiver() = context;
}

Oop answerMakingRoom(Oop value) {
  if (!isRequested(Request::scavenge)) return value;
  registerSysOop(value, temp2RegisteredOopX);
  scavengeKeepingReserve();
  return takeParkedOop(temp2RegisteredOopX);
}

extern "C" Oop CrtHybridReturn(Oop result) {
  contextOnTop = copyFrameToStable(*currentStack, Fate::dead);
  // A root frame is no activation: its return makes room once the sender has resumed.
  return popFrame(*currentStack)->isRoot() ? result : answerMakingRoom(result);
}
