/*
 * Walks a method's tree in the order in which its code runs, giving names their variables and
 * blocks their scopes, and choosing the messages that become jumps. One Analysis makes one walk:
 * its stacks of visible names and loops, with the current scope and block, tell a visit where it
 * stands, and the facts it gathers on variables settle at the end which blocks are full. If a full
 * block uses a variable of an inlined loop, analyzeScopes() adds that loop to a set and starts
 * again with a new Analysis, which treats it as an ordinary send.
 */
#include "mkimage/scopes.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace {

// The shape has a letter for the receiver and for each argument: an expression (e), a step that is
// a constant (s), or a literal block with no arguments (0), with one (1), or with either (?).
struct ControlForm {
  std::string_view selector;
  Control control;
  std::string_view shape;
};

constexpr auto kControlForms = std::to_array<ControlForm>({
    {"ifTrue:", Control::ifTrue, "e0"},
    {"ifTrue:ifFalse:", Control::ifTrue, "e00"},
    {"ifFalse:", Control::ifFalse, "e0"},
    {"ifFalse:ifTrue:", Control::ifFalse, "e00"},
    {"ifNil:", Control::ifNil, "e0"},
    {"ifNil:ifNotNil:", Control::ifNil, "e0?"},
    {"ifNotNil:", Control::ifNotNil, "e?"},
    {"ifNotNil:ifNil:", Control::ifNotNil, "e?0"},
    {"and:", Control::logicalAnd, "e0"},
    {"or:", Control::logicalOr, "e0"},
    {"whileTrue", Control::whileTrue, "0"},
    {"whileTrue:", Control::whileTrue, "00"},
    {"whileFalse", Control::whileFalse, "0"},
    {"whileFalse:", Control::whileFalse, "00"},
    {"repeat", Control::repeat, "0"},
    {"to:do:", Control::toDo, "ee1"},
    {"to:by:do:", Control::toDo, "ees1"},
});

bool hasShape(const Node& node, char shape) {
  if (shape == 'e') return node.as<Name>() == nullptr || node.as<Name>()->text != "super";
  if (shape == 's') {
    // The step has to be a nonzero integer; value_or(0) turns down a literal that is no small
    // integer along with zero itself.
    return node.as<Literal>() != nullptr && smallIntegerValue(*node.as<Literal>()).value_or(0) != 0;
  }
  const auto* const block = node.as<Block>();
  if (block == nullptr || block->arguments.size() > 1) return false;
  // For shape 1 the last comparison is with false, so the block must have an argument; the check
  // above has ruled out two or more.
  return shape == '?' || block->arguments.empty() == (shape == '0');
}

Control controlOf(const Send& send) {
  const auto* const form = std::ranges::find(kControlForms, send.selector, &ControlForm::selector);
  if (form == kControlForms.end() || !send.receiver) return Control::none;
  bool fits = hasShape(*send.receiver, form->shape.front());
  for (std::size_t i = 0; i < send.arguments.size(); ++i) {
    fits = fits && hasShape(send.arguments[i], form->shape[i + 1]);
  }
  return fits ? form->control : Control::none;
}

using Loops = std::set<const Send*>;

// One walk of a method, in the order in which its code runs.
class Analysis {
 public:
  Analysis(const ClassInfo& owner, const Loops& sentLoops) : owner_(owner), sentLoops_(sentLoops) {}

  void run(Block& body) {
    self_ = &result_.variables.emplace_back();
    visitScope(body);
    // Only now are the facts complete, as a late store can make an earlier block full. The
    // method's own scope never gets outer variables and is never marked full, so scope.outer is
    // not null where it is used.
    for (Scope& scope : result_.scopes) {
      const auto changes = [&](const Variable* used) { return facts_[used].changesAfterCapture; };
      scope.isFull = scope.isFull || std::ranges::any_of(scope.outerVariables, changes);
      if (scope.isFull) scope.outer->makesFullBlocks = true;
    }
  }

  // An inlined loop that lends one of its variables to a full block.
  const Send* loopToSend() {
    for (const Scope& scope : result_.scopes) {
      if (!scope.isFull) continue;
      for (const Variable* const variable : scope.outerVariables) {
        const Send* const loop = facts_[variable].loop;
        // Only the block directly inside the variable's scope counts: deeper ones get the variable
        // through it, and if it can copy the value, the loop may stay inlined.
        if (loop != nullptr && variable->scope == scope.outer) return loop;
      }
    }
    return nullptr;
  }

  Scopes takeResult() { return std::move(result_); }
  [[nodiscard]] const std::vector<CompileError>& errors() const { return errors_; }

 private:
  struct Facts {
    const Block* block = nullptr;  // that declares it
    const Send* loop = nullptr;    // the innermost inlined loop of its scope around that block
    std::size_t loopDepth = 0;     // how many loops, of any scope, are around that block
    const Send* storedInLoop = nullptr;  // the next loop inwards, at the latest store
    bool isMentioned = false;
    bool isCaptured = false;
    bool changesAfterCapture = false;
  };

  struct Loop {
    const Send* send;
    const Scope* scope;
  };

  void visit(Node& node) {
    std::visit([this](auto& form) { visitForm(form); }, node.form);
  }

  void visit(std::vector<Node>& nodes) {
    for (Node& node : nodes) visit(node);
  }

  void visitForm(Literal& /*literal*/) {}
  void visitForm(Block& block) { visitScope(block); }
  void visitForm(Braces& braces) { visit(braces.elements); }

  void visitForm(Name& name) {
    if (name.text == "thisContext") keepPathToMethod();
    resolve(name, false);
  }

  void visitForm(Assignment& assignment) {
    // The value runs before the store. In `f := [:n | f value: n - 1]` the block captures f first,
    // so the store counts as a change after capture and the block becomes full.
    visit(*assignment.value);
    resolve(assignment.target, true);
  }

  void visitForm(Cascade& cascade) {
    visit(*cascade.receiver);
    visit(cascade.parts);
  }

  void visitForm(Return& exit) {
    visit(*exit.value);
    keepPathToMethod();
  }

  // The receiver comes first, so the sends of a chain are visited from the innermost outwards.
  void visitForm(Send& outermost) {
    // Nested visits share chains_ and can move its storage, so this works with indexes and cuts
    // the list back at the end. For `a + b + c` the list holds the send of c, then that of b:
    // visitSend() takes a and b, and the loop then visits c.
    const std::size_t outer = chains_.size();
    appendChain(chains_, outermost,
                [this](Send& send) { return resolveControl(send) == Control::none; });
    visitSend(*chains_.back());
    for (std::size_t inner = chains_.size() - 1; inner-- > outer;) visit(chains_[inner]->arguments);
    chains_.resize(outer);
  }

  Control resolveControl(Send& send) {
    return send.control = sentLoops_.contains(&send) ? Control::none : controlOf(send);
  }

  void visitSend(Send& send) {
    switch (resolveControl(send)) {
      case Control::none:
        if (send.receiver) visit(*send.receiver);
        visit(send.arguments);
        break;
      case Control::whileTrue:
      case Control::whileFalse:
      case Control::repeat:
        // The condition runs in each round too, so the loop is entered before its receiver is
        // visited.
        loops_.push_back({&send, scope_});
        visitInlined(*send.receiver);
        for (Node& body : send.arguments) visitInlined(body);
        loops_.pop_back();
        break;
      case Control::toDo: visitCountedLoop(send); break;
      default:
        visit(*send.receiver);
        for (Node& branch : send.arguments) visitInlined(branch);
    }
  }

  // The receiver and the limit run once, before the loop is entered. A literal or an argument of
  // the same scope cannot change while the loop runs, but in `1 to: n do: [...]` with a temporary
  // n the body could assign to n, so the limit gets a variable of its own. A step is a literal and
  // needs no visit.
  void visitCountedLoop(Send& send) {
    Node& limit = send.arguments.front();
    visit(*send.receiver);
    visit(limit);
    const Variable* const named =
        limit.as<Name>() != nullptr ? limit.as<Name>()->variable : nullptr;
    const bool isFixed = limit.as<Literal>() != nullptr ||
                         (named != nullptr && named->isReadOnly && named->scope == scope_);
    send.limit = isFixed ? nullptr : &newVariable();
    loops_.push_back({&send, scope_});
    visitInlined(send.arguments.back());
    loops_.pop_back();
  }

  // Leaves scope_ as it is, so the block's variables get slots in the scope around it. std::get
  // would throw on anything but a block, which hasShape() has ruled out.
  void visitInlined(Node& node) {
    auto& block = std::get<Block>(node.form);
    block.scope = nullptr;
    visitBody(block);
  }

  void visitScope(Block& block) {
    Scope* const outer = scope_;
    scope_ = block.scope = &result_.scopes.emplace_back();
    scope_->outer = outer;
    scope_->argumentCount = static_cast<int>(block.arguments.size());
    // Only the method's body has no scope around it. self takes no slot in variableCount, and must
    // have its scope before a statement uses it.
    if (outer == nullptr) *self_ = {.scope = scope_, .isSelf = true};
    visitBody(block);
    scope_ = outer;
  }

  void visitBody(Block& block) {
    const std::size_t visibleBefore = visible_.size();
    const Block* const around = std::exchange(block_, &block);
    for (Name& name : block.arguments) declare(name).isReadOnly = true;
    for (Name& name : block.temporaries) declare(name);
    visit(block.statements);
    block_ = around;
    visible_.resize(visibleBefore);
  }

  Variable& newVariable() {
    return result_.variables.emplace_back(Variable{scope_, scope_->variableCount++});
  }

  Variable& declare(Name& name) {
    const Variable* const namesake = visibleNamed(name.text);
    if (namesake != nullptr && facts_[namesake].block == block_) {
      errors_.emplace_back(name.position, name.text + " is declared twice");
    }
    name.variable = &newVariable();
    // If the innermost loop belongs to an outer scope, this block gets a new activation each time
    // it runs, and nothing is left over from an earlier round.
    const bool isInLoop = !loops_.empty() && loops_.back().scope == scope_;
    facts_[name.variable] = {block_, isInLoop ? loops_.back().send : nullptr, loops_.size()};
    visible_.push_back(&name);
    return *name.variable;
  }

  [[nodiscard]] Variable* visibleNamed(std::string_view text) const {
    const auto innermost = std::ranges::find(visible_.rbegin(), visible_.rend(), text, &Name::text);
    return innermost == visible_.rend() ? nullptr : (*innermost)->variable;
  }

  void resolve(Name& name, bool isStore) {
    name.variable = visibleNamed(name.text);
    if (name.variable != nullptr) {
      if (isStore && name.variable->isReadOnly) {
        errors_.emplace_back(name.position, "cannot assign to the argument " + name.text);
      }
      use(*name.variable, isStore);
    } else if (name.text == "self" || name.text == "super" || owner_.fieldIndex(name.text)) {
      // A field is reached through its object, so a block that uses one needs self. Storing to a
      // field does not change self, hence the false.
      name.variable = self_;
      use(*self_, false);
    }
  }

  void use(Variable& variable, bool isStore) {
    Facts& facts = facts_[&variable];
    if (!std::exchange(facts.isMentioned, true)) {
      // The first mention decides. A store in the declaring block replaces what the last round
      // left, but one in a nested block might not run: in `[c] whileTrue: [| t | x ifTrue: [t :=
      // 1]. t foo]`, t needs clearing.
      variable.needsClearing = facts.loop != nullptr && !(isStore && facts.block == block_);
    }
    // The outermost loop that is around this use but not around the declaring block, or null.
    const Send* const loop =
        facts.loopDepth < loops_.size() ? loops_[facts.loopDepth].send : nullptr;
    const bool isCapture = variable.scope != scope_;
    // This comes before the check below, so a store from inside a closure counts as a change at
    // once.
    facts.isCaptured = facts.isCaptured || isCapture;
    if (isStore) facts.storedInLoop = loop;
    // A store earlier in the same loop comes round again after the capture.
    if (isStore ? facts.isCaptured : isCapture && loop != nullptr && loop == facts.storedInLoop) {
      facts.changesAfterCapture = true;
    }
    // Each scope on the way out lists the variable, even if it does not mention it, because it has
    // to pass it inwards.
    for (Scope* user = scope_; user != variable.scope; user = user->outer) {
      if (std::ranges::count(user->outerVariables, &variable) == 0) {
        user->outerVariables.push_back(&variable);
      }
    }
  }

  void keepPathToMethod() {
    // A copying block in between would break the chain of activations that leads to the method.
    // The method itself has no outer scope and is not marked.
    for (Scope* block = scope_; block->outer != nullptr; block = block->outer) block->isFull = true;
  }

  const ClassInfo& owner_;
  const Loops& sentLoops_;
  Scopes result_;
  std::map<const Variable*, Facts> facts_;
  Variable* self_ = nullptr;
  Scope* scope_ = nullptr;
  const Block* block_ = nullptr;
  std::vector<const Name*> visible_;
  std::vector<Loop> loops_;
  std::vector<CompileError> errors_;
  std::vector<Send*> chains_;  // that are being visited, each from the outermost send inwards
};

}  // namespace

// Each round finds the same mistakes, so only the last logs them.
Scopes analyzeScopes(Method& method, const ClassInfo& owner, ErrorLog& errors) {
  Loops sentLoops;
  for (;;) {
    Analysis analysis(owner, sentLoops);
    analysis.run(method.body);
    const Send* const loop = analysis.loopToSend();
    if (loop == nullptr) {
      for (const CompileError& error : analysis.errors()) errors.add(error);
      return analysis.takeResult();
    }
    // The loop was inlined in this round, so it is new to the set; as a method has finitely many
    // sends, the rounds come to an end.
    sentLoops.insert(loop);
  }
}
