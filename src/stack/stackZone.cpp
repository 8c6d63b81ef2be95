/*
 * Hands out fixed-size stacks from one zone, kept either in a null-terminated free list or in a
 * ring around dummyStack, newest first. Relocation and send switching copy live words to a stack
 * from stackAlloc and leave the callers suspended on the old one. When the free list is empty,
 * stackAlloc first turns an old stack's frames into contexts. initStacks has to run before the
 * rest, as it sets the bounds that the index and address arithmetic uses.
 */
#include "stack/stackZone.h"

#include "base/pd.h"
#include "stack/contexts.h"
#include "stack/glue.h"
#include "stack/stackPrims.h"

namespace {

// No frame starts below this, so the engine can push a few words without looking.
constexpr Word kHeadroomBytes = 1376;

// Making contexts of so little is cheaper than of the oldest stack.
constexpr Word kNearlyEmptyBytes = 112;

constexpr Word kManyStacks = 5;

StackRecord& stackAt(Word index) {
  return *pointerAt<StackRecord>(startOfStackZone + index * kStackBytes);
}

void unlink(StackRecord& stack) {
  stack.previous->next = stack.next;
  stack.next->previous = stack.previous;
}

void linkAfter(StackRecord& newer, StackRecord& stack) {
  stack.previous = &newer;
  stack.next = newer.next;
  newer.next->previous = &stack;
  newer.next = &stack;
}

// Keeps a stack from being the next one reclaimed.
void promoteStack(StackRecord& stack) {
  if (dummyStack.next == &stack) return;
  unlink(stack);
  linkAfter(*dummyStack.next, stack);
}

void stackReInit() {
  dummyStack.next = dummyStack.previous = &dummyStack;
  currentStack = freeStacks = nullptr;
  for (Word index = NumStacks; index-- > 0;) {
    StackRecord& stack = stackAt(index);
    stack = {};
    stack.bottom = addressOf(&stack + 1);
    stack.end = addressOf(&stack) + kStackBytes;
    stack.limit = stack.realLim = stack.bottom + kHeadroomBytes;
    stack.next = freeStacks;
    freeStacks = &stack;
  }
}

// fp is the last word of the stack, and the receiver slot doubles as the place for the sender's
// context. Pushing rootReturn last keeps the rule that sp points at a resume address.
void makeRootFrame(StackRecord& stack, Oop sender) {
  stack.fp = pointerAt<Frame>(stack.end - kWordBytes);
  stack.fp->caller = nullptr;
  stack.fp->receiver() = sender;
  stack.sp = stack.fp->slot(Frame::kReceiver);
  stack.pushAddress(addressOf(rootReturn));
}

// Frees the stack, its frames made contexts; fails, leaving the frames that are left, when a
// context finds no room.
bool stackStabilize(StackRecord& stack) {
  if (stack.fp->isRoot()) stackDeAlloc(stack);
  while (!stack.fp->isRoot()) {
    if (tryStabilizeTopFrame(stack, Fate::suspended) == Oop::none) return false;
  }
  return true;
}

void mustStabilize(StackRecord& stack, const char* complaint) {
  if (!stackStabilize(stack)) reportFatal(complaint, kStackFailure);
}

void compactStacks() {
  constexpr const char* kComplaint = "Can't free stack";
  // Runs only with no stack free, so all NumStacks are in the ring and a quarter of them can be
  // looked at without meeting dummyStack.
  StackRecord* candidate = dummyStack.previous;
  for (Word looked = 0; looked < NumStacks / 4; ++looked, candidate = candidate->previous) {
    if (candidate->end - addressOf(candidate->sp) <= kNearlyEmptyBytes) {
      mustStabilize(*candidate, kComplaint);
      return;
    }
  }
  mustStabilize(*dummyStack.previous, kComplaint);
}

constexpr const char* kCannotStabilize = "Can't stabilize stack";

// A primitive in progress goes wherever its sender's words go.
void movePrimitiveRecord(StackRecord& from, StackRecord& to) {
  to.primitive = from.primitive;
  from.primitive.receiver = Oop::none;
}

}  // namespace

bool initStacks(Address zone, Word stackCount) {
  if (zone == 0) zone = pdMoreMemory(stackCount * kStackBytes, Protection::readWrite);
  if (zone == 0) reportFatal("Can't allocate stacks", kStackFailure);
  NumStacks = stackCount;
  startOfStackZone = zone;
  endOfStackZone = zone + stackCount * kStackBytes;
  stackReInit();
  initPrimSends();
  initContextPrims();
  return true;
}

StackRecord& stackAlloc(Oop sender) {
  if (freeStacks == nullptr) compactStacks();
  StackRecord& stack = *freeStacks;
  freeStacks = stack.next;
  linkAfter(dummyStack, stack);
  stack.primitive.receiver = Oop::none;
  makeRootFrame(stack, sender);
  currentStack = &stack;
  return stack;
}

void stackDeAlloc(StackRecord& stack) {
  unlink(stack);
  stack.next = freeStacks;
  freeStacks = &stack;
  if (currentStack == &stack) currentStack = nullptr;
}

void stackAtHead(StackRecord& stack) {
  if (dummyStack.next != &stack) {
    unlink(stack);
    linkAfter(dummyStack, stack);
  }
  currentStack = &stack;
}

void relocateDownTo(Frame* lowest) {
  StackRecord& from = stackOf(lowest);
  // Has to come before stackAlloc, which may reclaim the oldest stack and could otherwise pick the
  // one being moved from.
  promoteStack(from);
  StackRecord& to = stackAlloc(senderContextOf(lowest));
  movePrimitiveRecord(from, to);

  Frame* root = to.fp;
  const Address rootReturnPC = to.popAddress();
  Oop* end = lowest->callerOperands();
  // The word at end would land on the new root's sp, so every moved word shifts by the same
  // distance: from 5000 to 9000 it is 4000, and a frame at 4900 goes to 8900.
  const Word distance = addressOf(to.sp) - addressOf(end);
  const auto moved = [distance](Frame* frame) {
    return pointerAt<Frame>(addressOf(frame) + distance);
  };
  to.sp = std::copy_backward(from.sp, end, to.sp);
  to.fp = moved(from.fp);
  for (Frame* frame = to.fp; frame != root; frame = frame->caller) {
    // The copied caller links still hold old addresses; each is shifted, except that lowest now
    // returns to the root.
    frame->caller = frame == moved(lowest) ? root : moved(frame->caller);
    if (frame->isHybrid()) headerOf(frame->myOop()).dataPtr = addressOf(frame);
  }
  moved(lowest)->returnAddress() = rootReturnPC;

  from.fp = lowest;
  // stackAlloc has made the new stack current, so freeing the old one does not clear currentStack.
  if (popFrame(from)->isRoot()) stackDeAlloc(from);
}

void stackExtend() { relocateDownTo(currentStack->fp); }

void switchFrame(Word argumentCount) {
  StackRecord& from = *currentStack;
  StackRecord& to = stackAlloc(contextOf(from.fp));
  movePrimitiveRecord(from, to);

  // Both resume addresses are lifted off so that only operands are copied, then each goes back on
  // top of its own stack.
  const Address returnAddress = from.popAddress();
  const Address rootReturnPC = to.popAddress();
  Oop* end = from.sp + stackedWords(argumentCount);
  to.sp = std::copy_backward(from.sp, end, to.sp);
  from.sp = end;
  from.pushAddress(returnAddress);
  to.pushAddress(rootReturnPC);
}

bool stabilizeAllStacks() {
  currentStack = nullptr;
  bool stabilized = true;
  // After the first failure the && keeps the remaining stacks from being touched.
  forEachAllocatedStack(
      [&](StackRecord& stack) { stabilized = stabilized && stackStabilize(stack); });
  return stabilized;
}

void stabilizeMostStacks() {
  forEachAllocatedStack([](StackRecord& stack) {
    if (&stack != currentStack) mustStabilize(stack, kCannotStabilize);
  });
}

void stabilizeSomeStack() {
  static Word turn = 0;
  Word allocated = 0;
  StackRecord* chosen = nullptr;
  Word nearest = NumStacks;
  forEachAllocatedStack([&](StackRecord& stack) {
    ++allocated;
    const Word index = (addressOf(&stack) - startOfStackZone) / kStackBytes;
    // Counts stacks forward from turn, wrapping at the end. With NumStacks 8 and turn 6, index 7
    // is at distance 1 and index 1 at 3, so 7 is chosen and turn becomes 0.
    const Word distance = (index + NumStacks - turn) % NumStacks;
    if (&stack == currentStack || distance >= nearest) return;
    nearest = distance;
    chosen = &stack;
  });
  if (allocated < kManyStacks || chosen == nullptr) return;
  turn = (turn + nearest + 1) % NumStacks;
  mustStabilize(*chosen, kCannotStabilize);
}
