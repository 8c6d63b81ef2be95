// One pass over one method's bytecodes, and the steps that the pass is made of.
//
// A frame can be suspended wherever its code calls out. At every such resume point all operands are
// on the machine stack, but for the answer of a send, which is in rResult.
#pragma once

#include <optional>
#include <vector>

#include "tran/instructions.h"
#include "tran/operandStack.h"
#include "tran/vmethod.h"

// What the base registers are known to hold. Every call forgets it.
struct Bases {
  bool receiverBody = false;  // in bInst
  int homeDepth = 0;          // of the frame in bHome; 0 for none
};

// A forward jump that waits for its target.
struct Action {
  int target;
  Label label{Reach::word};
  int depth;
  bool carriesTop;  // the top element arrives in rResult
  Bases bases;
};

struct LoopHead {
  int position;
  std::optional<Address> code;  // none if the loop cannot be reached
  int depth;
};

struct Translation {
  Translation(const VMethod& method, MethodCounts counts, Address record, Address limit)
      : method(method),
        counts(counts),
        record(record),
        as(record + sizeof(NMethod), limit),
        resumeOffsets(method.bytecodes.size() + 1) {}

  bool hasFrame() const { return counts.frameSize != 0; }
  bool isValid() const { return !rejected && !stack.isBroken(); }

  // The bytecodes make no sense. The step may go on emitting anything.
  void reject() { rejected = true; }

  // Notes that a frame whose next bytecode is at the position resumes here, unless it has a place.
  void markResumePoint(int at) {
    if (resumeOffsets[at] == 0) resumeOffsets[at] = as.here() - record;
  }

  // The next instruction, if the step under way may translate it too: nothing jumps to it.
  std::optional<Instruction> lookAhead() const;

  // Every element but a carried top must be flushed.
  Label& addAction(int target, bool carriesTop = false);

  // Ends a call that leaves its answer in rResult.
  void pushResultOfCall() {
    stack.push(StackElement::inResult());
    bases = {};
  }

  const VMethod& method;
  const MethodCounts counts;
  const Address record;
  Emitter as;
  OperandStack stack{as};
  Bases bases;

  int position = 0;  // of the next bytecode
  bool reachable = true;
  bool rejected = false;
  std::vector<Action> actions;
  std::vector<LoopHead> loopHeads;

  std::vector<Word> resumeOffsets;  // by position; 0 for none
  int positionAfterSend = -1;       // the last position that a send returns to
  PrimMap primMap{};
};

// ---- methodEntry.cpp ----

// The counts that the nMethod gets: the header's, with a frame size of 0 only if no frame is
// needed.
MethodCounts countsForCode(const VMethod& method);

// Everything before the first statement, and everything after the last.
void initTemps(Translation& t);
void tFinishMethod(Translation& t);

// ---- bytecodeLoop.cpp ----

void tMainLoop(Translation& t);

// A send site and its resume point, for a receiver and arguments that are in place.
void finishSend(Translation& t, Oop selector, SendFamily family, int argumentCount);

// A conditional jump on the top element.
void tBxp(Translation& t, const Instruction& jump);

// ---- variables.cpp ----

StackElement selfElement(const Translation& t);
void tPushTemporary(Translation& t, int index);
void tStoreTemporary(Translation& t, int index);
void tPushField(Translation& t, int index);
void tStoreInst(Translation& t, int index);
void tLoadInstAny(Translation& t, int index);
void tStoreInstAny(Translation& t, int index);
void tPushOuterReceiver(Translation& t, int depth);
void tPushOuterTemporary(Translation& t, int depth, int index);
void tStoreOuterTemporary(Translation& t, int depth, int index);
void tPushCopiedValues(Translation& t, int count);

// ---- specialSelectors.cpp ----

// The last special selector that may be translated inline.
inline SpecialSelector tsMaxIndex = SpecialSelector::identical;

// False, with nothing emitted, if this one-argument selector has to be an ordinary send.
bool tInlineSpecial(Translation& t, SpecialSelector special, Oop selector, SendFamily family);
