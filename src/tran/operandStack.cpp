/*
 * Turns a method's simulated pushes and pops into 386 instructions, emitted only when a value has
 * to be somewhere. Consumers take descriptions off the top and emit a load, compare or pop for
 * them. Flushing goes from the bottom up and consuming from the top down, so each machine pop
 * meets the word its element stands for.
 */
#include "tran/operandStack.h"

namespace {

using Kind = StackElement::Kind;

constexpr int kMaxDepth = 257;

}  // namespace

const StackElement* OperandStack::below(int count) const {
  return count >= 0 && count < depth() ? &elements[elements.size() - 1 - count] : nullptr;
}

// Underflow sets the lasting `broken` flag and makes up an element, so callers can go on without a
// test of their own.
const StackElement& OperandStack::top() {
  if (elements.empty()) {
    broken = true;
    elements.push_back(StackElement::inResult());
  }
  return elements.back();
}

StackElement OperandStack::take() {
  const StackElement element = top();
  elements.pop_back();
  return element;
}

void OperandStack::push(StackElement element) {
  broken |= depth() == kMaxDepth;
  elements.push_back(element);
}

void OperandStack::duplicate() {
  // Two elements may share a constant, register or variable, but not one machine slot. With a
  // flushed top all elements are flushed, so none names rResult and it is free for the copy.
  if (!top().isFlushed()) return push(top());
  as.mov(rResult, at(bSP));
  push(StackElement::inResult());
}

void OperandStack::drop() {
  if (take().isFlushed()) as.add(bSP, kWordBytes);
}

void OperandStack::load(Reg reg, const StackElement& element) {
  switch (element.kind) {
    case Kind::constant: return loadOop(as, reg, element.constant);
    case Kind::memory: return as.mov(reg, element.memory);
    case Kind::flushed: return as.pop(reg);
    case Kind::result:
      if (reg != rResult) as.mov(reg, rResult);
  }
}

void OperandStack::popInto(Reg reg) { load(reg, take()); }

void OperandStack::popInto(Mem destination) {
  const StackElement element = take();
  if (element.isFlushed()) return as.pop(destination);
  const Reg source = element.kind == Kind::result ? rResult : rTemp;
  load(source, element);
  as.mov(destination, source);
}

void OperandStack::compare(Reg left, const StackElement& element) {
  switch (element.kind) {
    case Kind::constant: return compareOop(as, left, element.constant);
    case Kind::memory: return as.cmp(left, element.memory);
    case Kind::result: return as.cmp(left, rResult);
    case Kind::flushed: as.pop(rResult); return as.cmp(left, rResult);
  }
}

void OperandStack::popAndCompareTwo() {
  flushAllBut(2);
  StackElement loaded = take();
  StackElement other = take();
  if (loaded.isConstant()) std::swap(loaded, other);
  // A flushed `other` is popped into rResult, so a loaded result has to move to rTemp first.
  const Reg left = loaded.kind == Kind::result && !other.isFlushed() ? rResult : rTemp;
  load(left, loaded);
  compare(left, other);
}

void OperandStack::flushAllBut(int topElements) {
  for (int i = 0; i < depth() - topElements; ++i) {
    StackElement& element = elements[i];
    switch (element.kind) {
      case Kind::constant: pushOop(as, element.constant); break;
      case Kind::memory: as.push(element.memory); break;
      case Kind::result: as.push(rResult); break;
      case Kind::flushed: break;
    }
    element = StackElement::onMachineStack();
  }
}

void OperandStack::flushBasedOn(Reg base) {
  const auto highest =
      std::find_if(elements.rbegin(), elements.rend(), [base](const auto& element) {
        return element.kind == Kind::memory && element.memory.base == base;
      });
  // The distance counts the elements above the highest match: with four elements and a match at
  // index 1 it is 2, so 0 and 1 are pushed. Without a match it is the depth, and nothing is
  // pushed.
  flushAllBut(highest - elements.rbegin());
}

void OperandStack::emitArgs(int argumentCount) {
  const int stacked = static_cast<int>(stackedWords(argumentCount));
  // If stackedWords gives 2 for three arguments, this pushes the receiver and the first argument;
  // the other two go to registers, and slot 1 gives the receiver.
  flushAllBut(argumentCount + 1 - stacked);
  if (argumentCount >= 2) popInto(rArg2);
  if (argumentCount >= 1) popInto(rArg1);
  if (stacked == 0) return popInto(rReceiver);
  as.mov(rReceiver, slotIn(bSP, stacked - 1));
  forget(stacked);
}

void OperandStack::forget(int count) {
  for (int i = 0; i < count; ++i) take();
}

void OperandStack::resetTo(int newDepth) {
  elements.assign(newDepth, StackElement::onMachineStack());
}
