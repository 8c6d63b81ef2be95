// Reading and writing temporaries, fields, and the variables of outer frames. A read only pushes an
// element that names the variable, so every store first flushes all that lies under its value.
#include "base/spaces.h"
#include "tran/stubs.h"
#include "tran/translation.h"

namespace {

// An index beyond the temporaries names an operand: one of a block's copied values.
Mem temporaryAt(Translation& t, int index) {
  const int operand = index - static_cast<int>(t.counts.arguments + t.counts.temporaries);
  if (operand >= t.stack.depth()) t.reject();
  if (operand >= 0) t.stack.flushAllBut(std::max(t.stack.depth() - operand - 1, 0));
  return slotIn(bFrame, Frame::slotOfVariable(index, t.counts.arguments));
}

// A context's fields can be read only while it is stable, and any call may make it hybrid again.
void loadBodyOfPossibleContext(Translation& t) {
  callGlue(t.as, rtContextLoadInst);
  t.as.mov(bInst, rResult);
  t.bases = {};
}

void tLoadInst(Translation& t) {
  if (t.bases.receiverBody) return;
  if (t.method.receiverMayBeContext()) {
    t.stack.flush();
    t.as.mov(rReceiver, slotIn(bFrame, Frame::kReceiver));
    loadBodyOfPossibleContext(t);
  } else {
    t.stack.flushBasedOn(bInst);
    if (t.hasFrame()) t.as.mov(bInst, slotIn(bFrame, Frame::kReceiver));
    t.as.mov(bInst, dataPtrIn(t.hasFrame() ? bInst : rReceiver));
  }
  t.bases.receiverBody = true;
}

// The object whose field is read or written may be a constant, such as a global's Association. A
// constant without that field comes from a damaged image, and the code would read through anything.
void rejectUnlessFieldOfConstant(Translation& t, int index) {
  const StackElement& object = t.stack.top();
  if (object.isConstant() && !hasSlots(object.constant, index + 1)) t.reject();
}

// Loads bInst with the body of the top object, and rArg1 with the object, which is popped.
void popObjectAndBody(Translation& t) {
  if (t.method.receiverMayBeContext()) {
    t.stack.flush();
    t.as.mov(rReceiver, at(bSP));
    loadBodyOfPossibleContext(t);
    t.stack.popInto(rArg1);
  } else {
    t.stack.popInto(rArg1);
    t.stack.flushBasedOn(bInst);
    t.as.mov(bInst, dataPtrIn(rArg1));
    t.bases.receiverBody = false;
  }
}

bool needsStoreCheck(const StackElement& value) {
  if (!value.isConstant()) return true;
  const Oop oop = value.constant;
  return isHeapObject(oop) && !isNil(oop) && oop != trueOop() && oop != falseOop();
}

// Stores rResult, which survives, into the object in rArg1 whose body is in bInst.
void storeChecked(Translation& t, int index) {
  Label isNew;
  t.as.mov(slotIn(bInst, index), rResult);
  t.as.cmpWord(rArg1, oldNewSpaceBoundary);
  t.as.jump(Cond::below, isNew);
  callOutside(t.as, stubs.checkStore);
  t.as.bind(isNew);
  t.bases = {};
}

void tLoadHome(Translation& t, int depth) {
  if (depth == 0) return t.reject();
  if (t.bases.homeDepth == depth) return;
  t.stack.flush();
  if (depth != 1) t.as.movSmall(rReceiver, depth);
  callGlue(t.as, depth == 1 ? rtLoadHomeNextOuter : rtLoadHome);
  t.as.mov(bHome, rResult);
  t.bases = {.homeDepth = depth};
}

// Where a variable lies depends on how many arguments the outer method has.
Mem outerTemporaryAt(Translation& t, int depth, int index) {
  tLoadHome(t, depth);
  Oop outer = t.method.oop;
  for (int level = 0; level < depth && outer != Oop::none; ++level) {
    outer = VMethod(outer).outerMethod();
  }
  if (outer == Oop::none) t.reject();
  const Word argumentCount = outer != Oop::none ? VMethod(outer).counts.arguments : 0;
  return slotIn(bHome, Frame::slotOfVariable(index, argumentCount));
}

}  // namespace

StackElement selfElement(const Translation& t) {
  return t.hasFrame() ? StackElement::in(slotIn(bFrame, Frame::kReceiver))
                      : StackElement::inResult();
}

void tPushTemporary(Translation& t, int index) {
  t.stack.push(StackElement::in(temporaryAt(t, index)));
}

void tStoreTemporary(Translation& t, int index) {
  t.stack.flushAllBut(1);
  const Mem temporary = temporaryAt(t, index);
  const std::optional<Instruction> next = t.lookAhead();
  if (!next || next->operation != Operation::pushTemporary || next->index != index) {
    return t.stack.popInto(temporary);
  }
  t.position = next->next;
  t.stack.popInto(rResult);
  t.as.mov(temporary, rResult);
  t.stack.push(StackElement::inResult());
}

void tPushField(Translation& t, int index) {
  tLoadInst(t);
  t.stack.push(StackElement::in(slotIn(bInst, index)));
}

void tStoreInst(Translation& t, int index) {
  const bool checked = needsStoreCheck(t.stack.top());
  t.stack.flushAllBut(1);
  tLoadInst(t);
  if (!checked) return t.stack.popInto(slotIn(bInst, index));
  t.stack.popInto(rResult);
  t.as.mov(rArg1, slotIn(bFrame, Frame::kReceiver));
  storeChecked(t, index);
}

void tLoadInstAny(Translation& t, int index) {
  rejectUnlessFieldOfConstant(t, index);
  popObjectAndBody(t);
  t.stack.push(StackElement::in(slotIn(bInst, index)));
}

void tStoreInstAny(Translation& t, int index) {
  rejectUnlessFieldOfConstant(t, index);
  t.stack.flushAllBut(2);
  popObjectAndBody(t);
  t.stack.popInto(rResult);
  storeChecked(t, index);
  t.stack.push(StackElement::inResult());
}

void tPushOuterReceiver(Translation& t, int depth) {
  tLoadHome(t, depth);
  t.stack.push(StackElement::in(slotIn(bHome, Frame::kReceiver)));
}

void tPushOuterTemporary(Translation& t, int depth, int index) {
  t.stack.push(StackElement::in(outerTemporaryAt(t, depth, index)));
}

void tStoreOuterTemporary(Translation& t, int depth, int index) {
  t.stack.flushAllBut(1);
  t.stack.popInto(outerTemporaryAt(t, depth, index));
}

// The values go straight to their slots, where inner blocks look for them too.
void tPushCopiedValues(Translation& t, int count) {
  t.stack.flush();
  t.as.mov(rTemp, slotIn(bFrame, Frame::kReceiver));
  t.as.mov(rTemp, dataPtrIn(rTemp));
  if (count == 1) {
    t.stack.push(StackElement::in(slotIn(rTemp, ClosureField::copiedValues)));
  } else if (count > 1) {
    t.as.mov(rTemp, slotIn(rTemp, ClosureField::copiedValues));
    t.as.mov(rTemp, dataPtrIn(rTemp));
    for (int i = 0; i < count; ++i) t.stack.push(StackElement::in(slotIn(rTemp, i)));
  }
  t.stack.flush();
}
