// The syntax tree of a method. The parser builds it; scope analysis (scopes.h) fills in the members
// marked "resolved"; the code generator only reads it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mkimage/literal.h"
#include "mkimage/source.h"

struct Node;
struct Scope;
struct Variable;

// Frees a node and what it holds. A chain such as `a + b + c` nests each send in the receiver of
// the next, and generated code writes chains of any length, so a chain is freed along its length:
// the default would recurse once for each send.
struct FreeNode {
  void operator()(Node* node) const;
};
using NodeBox = std::unique_ptr<Node, FreeNode>;

// A name where it is declared or used.
struct Name {
  std::string text;
  Position position;
  Variable* variable = nullptr;  // resolved: the local or self that it needs, if any
};

struct Assignment {
  Name target;
  NodeBox value;
};

// The messages that are compiled into jumps instead of being sent.
enum class Control {
  none,
  ifTrue,  // with or without an ifFalse: part, and so on
  ifFalse,
  ifNil,
  ifNotNil,
  logicalAnd,
  logicalOr,
  whileTrue,
  whileFalse,
  repeat,
  toDo,
};

struct Send {
  NodeBox receiver;  // null where a part of a cascade starts
  std::string selector;
  std::vector<Node> arguments;
  Control control = Control::none;  // resolved
  Variable* limit = nullptr;  // resolved: where a counted loop keeps a limit that could change
};

struct Cascade {
  NodeBox receiver;
  std::vector<Node> parts;
};

// Also the body of a method.
struct Block {
  Position position;
  std::vector<Name> arguments;
  std::vector<Name> temporaries;
  std::vector<Node> statements;
  Scope* scope = nullptr;  // resolved: null for an inlined block
};

struct Braces {
  std::vector<Node> elements;
};

struct Return {
  NodeBox value;
};

struct Node {
  Position position;
  std::variant<Literal, Name, Assignment, Send, Cascade, Block, Braces, Return> form;

  template <typename Form>
  [[nodiscard]] const Form* as() const {
    return std::get_if<Form>(&form);
  }
};

struct Method {
  std::string selector;
  Block body;  // placed at the selector
  std::optional<int> primitive;
  bool keepsFailureCode = false;  // in the first temporary
  bool marksUnwind = false;
};

// How many arguments a message with this selector has.
int argumentCountOf(std::string_view selector);

// self, super, nil, true, false and thisContext, which name no variable.
bool isReservedWord(std::string_view name);
bool isIdentifier(std::string_view name);

// Walks that would go down the receivers of a chain go along it instead. This appends its sends
// to `chain` from the outermost inwards, going in to each receiver that is a send while `goesOn`
// accepts the send that holds it. Walks can share one list, which spares most sends an allocation.
template <typename SendOrConst, typename GoesOn>
void appendChain(std::vector<SendOrConst*>& chain, SendOrConst& outermost, GoesOn goesOn) {
  for (SendOrConst* send = &outermost; send != nullptr;) {
    chain.push_back(send);
    auto* const inner = send->receiver ? std::get_if<Send>(&send->receiver->form) : nullptr;
    send = inner != nullptr && goesOn(*send) ? inner : nullptr;
  }
}
