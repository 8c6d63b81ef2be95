// The operand stack as the translator simulates it. Pushing emits nothing: an element says where
// its value is until a consumer needs it somewhere. The elements that have been flushed to the
// machine stack are always the lowest ones, so each lies in its own slot of the frame.
//
// Whoever overwrites a register or a variable, or calls anything, first flushes the elements that
// may name it.
#pragma once

#include <vector>

#include "tran/cgen386.h"

struct StackElement {
  enum class Kind { constant, result, memory, flushed };

  static StackElement constantOf(Oop value) { return {Kind::constant, value, {}}; }
  static StackElement inResult() { return {Kind::result, Oop::none, {}}; }
  static StackElement in(Mem memory) { return {Kind::memory, Oop::none, memory}; }
  static StackElement onMachineStack() { return {Kind::flushed, Oop::none, {}}; }

  bool isConstant() const { return kind == Kind::constant; }
  bool isFlushed() const { return kind == Kind::flushed; }

  Kind kind;
  Oop constant;
  Mem memory;
};

class OperandStack {
 public:
  explicit OperandStack(Emitter& as) : as(as) {}

  int depth() const { return std::ssize(elements); }

  // Whether the bytecodes took more than was there, or pushed more than any frame holds.
  bool isBroken() const { return broken; }

  const StackElement& top();
  // The element so many below the top, if there is one.
  const StackElement* below(int count) const;
  void push(StackElement element);
  void duplicate();

  // Each takes the top element away.
  void drop();
  void popInto(Reg reg);
  void popInto(Mem destination);  // may change rTemp

  // Compares the two top elements and takes them away; changes rTemp.
  void popAndCompareTwo();

  void flush() { flushAllBut(0); }
  void flushAllBut(int topElements);
  void flushBasedOn(Reg base);

  // Flushes what lies below the receiver, puts receiver and arguments where a callee expects them,
  // and takes them away.
  void emitArgs(int argumentCount);

  // For flushed elements that the code just emitted removes.
  void forget(int count);

  // For a place where control arrives with so many elements on the machine stack.
  void resetTo(int newDepth);

 private:
  StackElement take();
  void load(Reg reg, const StackElement& element);
  void compare(Reg left, const StackElement& element);

  Emitter& as;
  std::vector<StackElement> elements;
  bool broken = false;
};
