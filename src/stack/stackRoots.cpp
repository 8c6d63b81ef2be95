// The walks over all frames, for the collectors and the compactor of code.
#include "stack/stackRoots.h"

#include "base/spaces.h"
#include "mman/gc/mmScavenge.h"
#include "stack/contexts.h"

namespace {

template <typename Visitor>
void forEachFrame(Visitor visit) {
  forEachAllocatedStack([&](StackRecord& stack) {
    for (Frame* frame = stack.fp; !frame->isRoot(); frame = frame->caller) visit(*frame);
  });
}

template <typename Visitor>
void forEachHybridFrame(Visitor visit) {
  forEachFrame([&](Frame& frame) {
    if (frame.isHybrid()) visit(frame);
  });
}

// All but myOop. Stacked arguments count as operands of the frame that pushed them.
template <typename Visitor>
void forEachReference(Visitor visit) {
  forEachAllocatedStack([&](StackRecord& stack) {
    // The word at sp is the top frame's resume address and no reference, so the walk starts one
    // word above it.
    Oop* word = stack.sp + 1;
    for (Frame* frame = stack.fp;; frame = frame->caller) {
      for (; word <= &frame->receiver(); ++word) visit(*word);
      // makeRootFrame gives a root no method word, but its receiver slot holds the sender's
      // context, so that slot is visited before the walk stops.
      if (frame->isRoot()) break;
      visit(frame->method()->vmethod);
      word = frame->slot(Frame::kFirstStackedWord);
    }
  });
}

void exposeBody(Frame& frame) { headerOf(frame.myOop()).dataPtr = frame.myData(); }

// Reads dataPtr afresh instead of keeping the old myData, since a collection may have moved the
// body. exposeBody must have run first, or the frame's own address would be saved as its body.
void hideBody(Frame& frame) {
  Address& dataPtr = headerOf(frame.myOop()).dataPtr;
  frame.myData() = dataPtr;
  dataPtr = addressOf(&frame);
}

void forward(Oop& reference) {
  if (refersToNewSpace(reference)) reference = forwardRoot(reference);
}

}  // namespace

void scavengeStacks() {
  // Contexts first, since copying one through any other reference would copy its frame.
  forEachHybridFrame([](Frame& frame) {
    exposeBody(frame);
    forward(frame.myOop());
    hideBody(frame);
  });
  forEachReference(forward);
}

void sweepStacksBeforeGC() { forEachHybridFrame(exposeBody); }

void sweepStacksAfterGC() {
  forEachHybridFrame([](Frame& frame) {
    // hideBody reaches the header through myOop, so forwarding has to come first.
    if (hasFlag(frame.myOop(), kIsForwarded)) forward(frame.myOop());
    hideBody(frame);
  });
}

void stackEnumerateRefsForGC(void (*visit)(Oop reference)) {
  forEachHybridFrame([visit](Frame& frame) { visit(frame.myOop()); });
  forEachReference(visit);
}

void enumerateFramesAndReturns(void (*visit)(Frame& frame, Address& resumeAddress)) {
  forEachAllocatedStack([visit](StackRecord& stack) {
    Address* resumeAddress = &stack.resumeAddress();
    for (Frame* frame = stack.fp; !frame->isRoot(); frame = frame->caller) {
      // The top frame resumes at the address stored at sp, and each older one at the return
      // address in the frame it called, so the pointer trails the walk by one frame.
      visit(*frame, *resumeAddress);
      resumeAddress = &frame->returnAddress();
    }
  });
}
