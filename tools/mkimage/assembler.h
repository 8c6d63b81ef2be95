// The bytecode assembler for one method or block. It picks the shortest encoding of each
// instruction, collects the literals and measures the operand stack.
//
// The translator makes a single pass and trusts the stack depth at every bytecode, so code that
// nothing reaches is dropped here, and with it the head of a loop that never comes round.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/bytecodes.h"
#include "base/oop.h"
#include "mkimage/source.h"

// What the sender knows about the receiver, which decides how much the callee must check.
enum class SendKind { plain, knownClass, nonImmediate, super };

class Assembler {
 public:
  enum class Label : std::size_t {};

  // Errors, which are all about limits of the format, point at the code's own place, or, for an
  // operand or a literal that does not fit, at the place of the expression that needs it. The
  // places belong to the syntax tree, which outlives the assembler.
  explicit Assembler(const Position& position) : position_(&position), place_(&position) {}

  // Where the instructions that follow come from.
  void at(const Position& place) { place_ = &place; }
  [[nodiscard]] const Position& place() const { return *place_; }

  void primitive(int number);  // pushes the failure code
  void pushCopiedValues(int count);

  void push(Bytecode withoutOperand);
  void pushConstant(Oop constant);
  void pushLiteralVariable(Oop binding);
  void pushField(int index);
  void pushTemporary(int depth, int index);
  void pushReceiver(int depth);
  void pushFullBlock(Oop block);
  void pushCopyingBlock(Oop block, int copiedCount);
  void replaceByField(int index);

  void pop();
  void popIntoField(int index);
  void popIntoTemporary(int depth, int index);
  void storeFieldOfTop(int index);

  // A super send takes the method's class from the stack, above the arguments.
  void send(SendKind kind, Oop selector, int argumentCount);
  void sendSpecial(SendKind kind, int index, int argumentCount);
  void addOne();

  void exit(Bytecode returning);
  void returnFromHome(int depth);

  Label newLabel();
  void bind(Label label);
  void jump(Label label);
  void jumpIf(bool condition, Label label);
  Label beginLoop();
  void endLoop(Label head);

  [[nodiscard]] std::string bytecodes() const;
  [[nodiscard]] const std::vector<Oop>& literals() const { return literals_; }
  [[nodiscard]] int deepestStack() const { return deepest_; }

  // The code only answers self, a constant or a field.
  [[nodiscard]] bool isQuick() const;

 private:
  struct Instruction {
    std::string bytes{};
    std::optional<Label> target{};  // a jump, whose bytes are chosen last
    std::optional<bool> condition{};
  };

  struct LabelInfo {
    std::size_t instruction = 0;
    std::optional<int> depth{};  // of the stack, once something jumps here
  };

  int literalIndex(Oop literal);
  void emit(int stackChange, Bytecode bytecode, std::initializer_list<int> operands = {});
  void emitIndexed(int stackChange, const BytecodeRange& range, Bytecode longForm, int index);
  void emitPacked(int stackChange, Bytecode packedForm, Bytecode longForm, int count, int index);
  void emitJump(Label label, std::optional<bool> condition);
  [[nodiscard]] std::string encodeJump(std::optional<bool> condition, int distance) const;
  LabelInfo& infoOf(Label label) { return labels_[static_cast<std::size_t>(label)]; }

  const Position* position_;
  const Position* place_;
  std::vector<Instruction> instructions_;
  std::vector<LabelInfo> labels_;
  std::vector<Oop> literals_;
  int depth_ = 0;
  int deepest_ = 0;
  bool isReachable_ = true;
};
