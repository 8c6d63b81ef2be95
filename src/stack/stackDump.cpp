/*
 * Checks stacks, frames and code addresses for plausibility, and prints them in readable form
 * through debugPrint(). The checks build on one another: couldBeSP() wants an address in an
 * allocated stack, isFP() walks that stack's frames, and stackPCsOK() asks isFP() about the
 * callers it meets. Allocated stacks are reached through the ring at dummyStack, free ones through
 * the list at freeStacks. A dump of the sender chain goes further than one stack: it follows links
 * from frame to frame, and through the context recorded in a root frame to other stacks and stable
 * contexts. Dumps to a file use the same printers, with debugStream set for as long as they run.
 */
#include "stack/stackDump.h"

#include <array>
#include <utility>

#include "base/classes.h"
#include "mman/inspection.h"
#include "stack/describe.h"
#include "stack/glue.h"
#include "stack/stackZone.h"

namespace {

// ---- Checks ----

// Counts the stacks from `first` up to `end` that pass the test.
Word countStacks(const StackRecord* first, const StackRecord* end, auto test) {
  // A test that holds adds 1. `end` is compared before a stack is read, so an empty chain counts
  // 0.
  Word count = 0;
  for (const StackRecord* stack = first; stack != end; stack = stack->next) count += test(stack);
  return count;
}

// The allocated stacks form a ring through dummyStack, which ends the walk and is not counted
// itself.
Word countAllocated(auto test) { return countStacks(dummyStack.next, &dummyStack, test); }
Word countFree(auto test) { return countStacks(freeStacks, nullptr, test); }
bool anyStack(const StackRecord* /*stack*/) { return true; }

}  // namespace

Word numAllocStacks() { return countAllocated(anyStack); }
Word numFreeStacks() { return countFree(anyStack); }

// Compares addresses only and never reads through `sought`, so any pointer may be asked about.
bool isAllocated(const StackRecord* sought) {
  return countAllocated([=](const StackRecord* stack) { return stack == sought; }) != 0;
}

bool isFree(const StackRecord* sought) {
  return countFree([=](const StackRecord* stack) { return stack == sought; }) != 0;
}

// Stacks lie at whole multiples of kStackBytes from the start of the zone: an offset of 2 *
// kStackBytes passes, one word more fails. Whether the stack is in use is not asked.
bool isStack(const StackRecord* stack) {
  return inStackZone(addressOf(stack)) && (addressOf(stack) - startOfStackZone) % kStackBytes == 0;
}

bool couldBeSP(const void* sp) {
  if (!inStackZone(addressOf(sp))) return false;
  // The record is only computed here; its `bottom` is read once isAllocated() has found it in the
  // ring.
  const StackRecord& stack = stackOf(static_cast<const Frame*>(sp));
  return isAllocated(&stack) && addressOf(sp) >= stack.bottom;
}

bool isFP(const Frame* sought) {
  if (!couldBeSP(sought)) return false;
  // Callers lie at higher addresses than their callees. Demanding that each step goes up makes the
  // walk end even if a damaged link points back down or at its own frame.
  const Frame* frame = stackOf(sought).fp;
  while (frame != sought && couldBeSP(frame) && frame->caller > frame) frame = frame->caller;
  return frame == sought;
}

namespace {

bool isCodeAddress(Address address) { return isGluePC(address) || isNMethodPC(address); }

}  // namespace

bool stackPCsOK(const StackRecord* stack) {
  // Each caller is checked before the loop moves on to it. A stack with only its root frame has
  // just its resume address to check.
  for (Frame* frame = stack->fp; !frame->isRoot(); frame = frame->caller) {
    if (!isCodeAddress(frame->returnAddress()) || !isFP(frame->caller)) return false;
  }
  return isCodeAddress(stack->resumeAddress());
}

bool allPCsOK() { return countAllocated(stackPCsOK) == numAllocStacks(); }

// ---- The sender chain ----

namespace {

// A frame, or a stable context, or neither at the end of the chain.
struct Link {
  // At most one of the two is set. sender() tests `frame` first and reads `context` only without
  // one.
  Frame* frame = nullptr;
  Oop context = Oop::none;

  bool isEnd() const { return frame == nullptr && context == Oop::none; }
};

Link linkTo(Oop context) {
  // Anything that cannot be a context ends the chain quietly. A stable context must have all its
  // slots, since its sender and receiver are read later without another check.
  if (!couldBeObject(context)) return {};
  if (isHybridContext(context)) return {.frame = bodyOf<Frame>(context)};
  return hasSlots(context, ContextField::count) ? Link{.context = context} : Link{};
}

// The link must not be the end. With frames F2, F1 and the root on a stack, F2 leads to F1, and F1
// to the context that the root holds as its receiver. A caller that isFP() rejects ends the chain.
Link sender(Link link) {
  if (link.frame == nullptr) return linkTo(slotAt(link.context, ContextField::sender));
  Frame* caller = link.frame->caller;
  if (!isFP(caller)) return {};
  return caller->isRoot() ? linkTo(caller->receiver()) : Link{.frame = caller};
}

// The lowest word of a frame: the top of its stack, or the word above its callee's return address.
const Oop* topOf(const Frame* frame) {
  const StackRecord& stack = stackOf(frame);
  const Oop* top = stack.sp;
  // The last callee passed over decides. If A called B and B called C, the top frame, the walk for
  // A passes C and then B, and answers B's slot; for C it passes none and answers sp.
  for (Frame* callee = stack.fp; callee != frame && callee != nullptr; callee = callee->caller) {
    top = callee->slot(Frame::kFirstStackedWord);
  }
  return top;
}

// ---- Frames ----

bool hasMethod(Frame* frame) { return isNMethodPC(addressOf(frame->method())); }

// Tests the tag, then the object, then its body, so that selectorName() reads only a plausible
// one.
void printSelector(Oop selector) {
  if (isImmediate(selector)) {
    debugPrint("\aImmediate selector %x!!\n", bits(selector));
  } else if (!couldBeObject(selector) || !isBytes(selector)) {
    debugPrint("(invalid selector 0x%x)", bits(selector));
  } else {
    debugPrint("Sel 0x%x %s", bits(selector),
               hasPlausibleBody(selector) ? selectorName(selector) : "\ahas invalid dataPtr");
  }
}

void printMethodOf(Frame* frame) {
  const NMethod* method = frame->method();
  // A bogus method is shown by address alone, as its counts and selector cannot be read.
  if (!hasMethod(frame)) {
    debugPrint("NumArgs ? NumTemps ?\tSelector ? (nMethod 0x%x bogus)\n", addressOf(method));
    return;
  }
  debugPrint(" NumArgs %u  NumTemps %u\t", method->counts().arguments,
             method->counts().temporaries);
  printSelector(method->selector);
  debugPrint(" VMethod 0x%x\n", bits(method->vmethod));
}

}  // namespace

void printFrame(Frame* frame, const Oop* sp) {
  // Only a warning: the frame is printed all the same.
  if (!isFP(frame)) debugPrint("Arg 0x%x isn't a frame pointer, but....\n", addressOf(frame));
  for (const Oop* word = sp; word <= frame->slot(Frame::kFirstLocal); ++word) {
    // Two words share a line: words 0 and 1, then 2 and 3.
    if ((word - sp) % 2 == 0) debugPrint("\n 0x%08x: ", addressOf(word));
    debugPrint(" 0x%08x ", bits(*word));
    printClassName(*word);
  }
  // The word where a root frame would have its return address belongs to the next stack.
  const bool hybrid = !frame->isRoot() && frame->isHybrid();
  debugPrint("\n>Frame at 0x%x is %s and %s\n", addressOf(frame), hybrid ? "Hybrid" : "Volatile",
             frame->isRoot() ? "Root" : "NonRoot");
  if (!frame->isRoot()) printMethodOf(frame);
  debugPrint(" Caller 0x%x\tMethod 0x%x\t", addressOf(frame->caller), addressOf(frame->method()));
  if (hybrid) {
    debugPrint(" SavedPC 0x%x\n MyData 0x%x\tMyOop 0x%x\n", frame->savedPC(), frame->myData(),
               bits(frame->myOop()));
  } else {
    debugPrint(" PC 0x%x\n", frame->isRoot() ? 0 : frame->pc());
  }
  debugPrint(" Receiver 0x%x \"", bits(frame->receiver()));
  printClassName(frame->receiver());
  debugPrint("\"\n");
}

// The method is checked before its selector is read. Empty symbol text means that there is no name
// to show.
void briefPrintFrame(Frame* frame) {
  printClassName(frame->receiver());
  if (!hasMethod(frame)) {
    debugPrint(" (nMethod 0x%x bogus)\n", addressOf(frame->method()));
  } else if (const Oop selector = frame->method()->selector; symbolText(selector).empty()) {
    debugPrint(" %s selector\n", selector == Oop::none ? "no" : "invalid");
  } else {
    debugPrint(" %s\n", selectorName(selector));
  }
}

void printAllFramesAndContextsFrom(Frame* top, bool brief) {
  // A stack with only its root frame has no activation of its own, so the chain starts at the
  // context recorded there.
  Link link = top->isRoot() ? linkTo(top->receiver()) : Link{.frame = top};
  for (; !link.isEnd(); link = sender(link)) {
    if (link.frame == nullptr) {
      debugPrint("context 0x%08x ", bits(link.context));
      printClassName(slotAt(link.context, ContextField::receiver));
      debugPrint("\n");
    } else if (brief) {
      briefPrintFrame(link.frame);
    } else {
      printFrame(link.frame, topOf(link.frame));
    }
  }
}

void printAllFramesAndContexts() { printAllFramesAndContextsFrom(currentStack->fp, false); }

// ---- Stacks ----

void printStackHeader(const StackRecord* stack) {
  if (!isStack(stack)) return debugPrint("Arg 0x%x isn't a stack.\n", addressOf(stack));
  const PrimitiveRecord& primitive = stack->primitive;
  const std::pair<const char*, Word> fields[] = {
      {"fp", addressOf(stack->fp)},
      {"sp", addressOf(stack->sp)},
      {"limit", stack->limit},
      {"realLim", stack->realLim},
      {"numArgs", primitive.numArgs},
      {"receiver", bits(primitive.receiver)},
      {"arg[0]", bits(primitive.arg[0])},
      {"arg[1]", bits(primitive.arg[1])},
      {"failAddr", primitive.failAddr},
      {"primErr", bits(primitive.primErr)},
      {"bottom", stack->bottom},
      {"end", stack->end},
      {"next", addressOf(stack->next)},
      {"previous", addressOf(stack->previous)},
  };
  for (const auto& [name, value] : fields) debugPrint("->%s 0x%x\n", name, value);
  debugPrint("----------------------------------------------------------\n");
}

void printTopFrame(const StackRecord* stack) { printFrame(stack->fp, stack->sp); }

void printAllFrames(const StackRecord* stack) {
  // The root frame passes isFP() and is printed too; its caller ends the loop.
  for (Frame* frame = stack->fp; isFP(frame); frame = frame->caller) {
    printFrame(frame, topOf(frame));
  }
}

void printStack(const StackRecord* stack) {
  printStackHeader(stack);
  // The header has already reported a bad pointer; this keeps its frames from being read.
  if (isStack(stack)) printAllFrames(stack);
}

void printCurrent() {
  debugPrint("currentStack at 0x%x\t\tNewest 0x%x\tOldest 0x%x\n", addressOf(currentStack),
             addressOf(dummyStack.next), addressOf(dummyStack.previous));
  printStack(currentStack);
}

namespace {

void printOneChain(const char* title, const StackRecord* first, const StackRecord* end) {
  constexpr Word kEntriesPerLine = 5;
  debugPrint("%s", title);
  Word count = 0;
  for (const StackRecord* stack = first; stack != end; stack = stack->next) {
    // Breaks the line after every fifth entry: seven stacks give a line of five and one of two,
    // and a total of 7.
    debugPrint(" 0x%x%s", addressOf(stack), ++count % kEntriesPerLine == 0 ? "\n" : "");
  }
  debugPrint(" (null)  %u total\n", count);
}

}  // namespace

void printChain() {
  printOneChain("Free chain: ", freeStacks, nullptr);
  printOneChain("Allocated chain: ", dummyStack.next, &dummyStack);
}

// Needs a current stack. Unlike printStack(), it goes on past the root frame to the rest of the
// sender chain.
void dumpAll(bool brief) {
  if (!brief) printStackHeader(currentStack);
  printAllFramesAndContextsFrom(currentStack->fp, brief);
}

void dumpAllToFile(bool brief) { dumpAllToFileWithString(brief, Oop::none); }

namespace {

template <typename... Functions>
auto addressesOf(Functions*... functions) {
  // The table refers to each function, and its `used` attribute keeps it in the program, so a
  // debugger can find even those that no code calls.
  return std::array{reinterpret_cast<Address>(functions)...};
}

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name by which debuggers know it
[[gnu::used]] const auto _CheckFunctions = addressesOf(
    stackPCsOK, allPCsOK, isFP, isStack, isFree, numFreeStacks, numAllocStacks, printStackHeader,
    printClassName, printFrame, printAllFrames, sender, printAllFramesAndContexts, dumpAll,
    dumpAllToFile, printStack, printTopFrame, printCurrent, printChain, logSend, className,
    selectorName, printSendLogFor, printSendLog, initCSels, matchCSel, makeCSel);

}  // namespace

void dumpAllToFileWithString(bool brief, Oop text) {
  // Appends, so earlier dumps stay. The name is relative to the working directory, and if the file
  // cannot be opened nothing is dumped.
  std::FILE* file = std::fopen("stack.txt", "a");
  if (file == nullptr) return;
  debugStream = file;
  if (text != Oop::none) {
    // The size limits the output, as the bytes need not end in a zero.
    debugPrint("%.*s\n\n", static_cast<int>(byteSizeOf(text)), bodyOf<char>(text));
  }
  if (currentStack != nullptr) {
    dumpAll(brief);
  } else {
    debugPrint("No current stack!");
  }
  debugPrint("\n\n\n");
  std::fclose(file);
  // Cleared so that no later debugPrint() writes to the closed file.
  debugStream = nullptr;
}
