/*
 * Compiles a method and the blocks inside it from the syntax tree into CompiledMethod and
 * CompiledBlock objects. After the scopes are analyzed, a Generator walks the tree and hands
 * instructions to its own Assembler. Each expression is emitted for a Use, which settles whether
 * its code leaves one value on the stack, leaves none, or returns. A block that becomes a closure
 * gets a nested Generator, while the blocks of inlined control messages are emitted in place,
 * within the scope around them. Mistakes in names are logged and generation goes on, but a broken
 * limit of the format throws.
 */
#include "mkimage/codeGenerator.h"

#include <algorithm>
#include <cstdint>

#include "base/bytecodes.h"
#include "mkimage/assembler.h"
#include "mkimage/scopes.h"

namespace {

using Label = Assembler::Label;

// What becomes of an expression's value: it is dropped, left on the stack, or returned from the
// running method or block.
enum class Use { effect, value, result };

const Block& blockIn(const Node& node) { return std::get<Block>(node.form); }

bool isNamed(const Node& node, std::string_view text) {
  return node.as<Name>() != nullptr && node.as<Name>()->text == text;
}

// Generates the code of one scope; the blocks inside it get generators of their own.
class Generator {
 public:
  // The object is reserved before any code exists, as the blocks inside refer to it as their owner
  // and are finished first.
  Generator(const Block& body, const ClassInfo& owner, ObjectFactory& objects, ErrorLog& errors)
      : body_(body),
        scope_(*body.scope),
        owner_(owner),
        objects_(objects),
        errors_(errors),
        object_(objects.reserve()),
        code_(body.position) {}

  Oop compileMethod(const Method& method) {
    if (method.primitive) {
      code_.primitive(*method.primitive);
      // The failure code is on the stack here and has to go, into the first temporary or away, so
      // that the statements start on an empty stack.
      if (method.keepsFailureCode) {
        popInto(*body_.temporaries.front().variable);
      } else {
        code_.pop();
      }
    }
    for (const Node& statement : body_.statements) emit(statement, Use::effect);
    // When the statements already end in a return, nothing reaches this and the assembler drops
    // it.
    code_.exit(Bytecode::returnSelf);

    const int marks = (method.marksUnwind ? kHeaderUnwindMark : 0) |
                      (receiverIsContext() ? kHeaderContextReceiver : 0);
    objects_.initialize(object_, kernelClass("CompiledMethod"),
                        {{"bytecodes", bytecodesWithHeader(marks)},
                         {"owner", owner_.object},
                         {"selector", objects_.symbol(method.selector)}},
                        code_.literals());
    return object_;
  }

  Oop compileBlock(Oop enclosing) {
    // The copied values go in before anything else, so that they sit right behind the block's own
    // variables, where placeOf looks for them.
    if (copiedCount() > 0) code_.pushCopiedValues(copiedCount());
    emitStatements(body_, Use::result);
    objects_.initialize(object_, kernelClass("CompiledBlock"),
                        {{"bytecodes", bytecodesWithHeader(0)}, {"owner", enclosing}},
                        code_.literals());
    return object_;
  }

 private:
  [[nodiscard]] const ClassInfo& kernelClass(std::string_view name) const {
    return objects_.classes().kernelClass(name);
  }

  [[nodiscard]] bool isBlock() const { return scope_.outer != nullptr; }
  [[nodiscard]] bool receiverIsContext() const {
    return owner_.inheritsFrom(kernelClass("Context"));
  }

  [[nodiscard]] int copiedCount() const {
    return scope_.isFull ? 0 : static_cast<int>(scope_.outerVariables.size());
  }

  // The marks are those that only the extended header has room for.
  Oop bytecodesWithHeader(int marks) {
    const int arguments = scope_.argumentCount;
    const int temporaries = scope_.variableCount - arguments;
    // With 3 variables, 2 copied values and a deepest stack of 4, the frame has 9 slots. Arguments
    // and temporaries are part of the sum, so one check keeps all three numbers within a header
    // byte each.
    const int frameSize = scope_.variableCount + copiedCount() + code_.deepestStack();
    if (frameSize > UINT8_MAX)
      throw CompileError(body_.position, "this code needs too large a frame");

    const int flags =
        (isBlock() ? kHeaderBlock : 0) | (scope_.makesFullBlocks ? kHeaderHybridReturns : 0);
    std::vector<int> header{kHeaderExtended | flags | marks, arguments, temporaries, frameSize};
    if (marks == 0 && std::max(arguments, temporaries) < kShortHeaderCountValues &&
        frameSize <= kDefaultFrameSize) {
      const bool hasFrame = temporaries > 0 || !code_.isQuick();
      header = {flags | (hasFrame ? kHeaderHasFrame : 0) |
                shortHeaderCounts(arguments, temporaries)};
    }
    return objects_.bytes("ByteArray",
                          std::string(header.begin(), header.end()) + code_.bytecodes());
  }

  // Expressions

  // A literal that the code has no room for is reported at the expression that adds it.
  void emit(const Node& node, Use use) {
    // Restoring the outer place lets what follows, such as the send after its arguments, report
    // errors at its own expression.
    const Position& outer = code_.place();
    code_.at(node.position);
    std::visit([&](const auto& form) { emitForm(form, use); }, node.form);
    code_.at(outer);
  }

  // Disposes of the value on top of the stack.
  void deliver(Use use) {
    if (use == Use::effect) code_.pop();
    if (use == Use::result) code_.exit(Bytecode::returnTop);
  }

  void emitStatements(const Block& block, Use use) {
    clearTemporaries(block);
    // An empty block has the value of a default literal, which emits nothing for Use::effect.
    if (block.statements.empty()) emitForm(Literal{}, use);
    for (const Node& statement : block.statements) {
      emit(statement, &statement == &block.statements.back() ? use : Use::effect);
    }
  }

  void clearTemporaries(const Block& block) {
    for (const Name& temporary : block.temporaries) {
      // An inlined block clears its temporaries where it stands, so the body of a loop does it
      // again in each round.
      if (!temporary.variable->needsClearing) continue;
      code_.push(Bytecode::pushNil);
      popInto(*temporary.variable);
    }
  }

  void emitForm(const Literal& literal, Use use) {
    const auto emitSpecial = [&](Bytecode push, Bytecode exit) {
      use == Use::result ? code_.exit(exit) : code_.push(push);
    };
    if (use == Use::effect) return;
    switch (literal.kind) {
      case Literal::Kind::nil: emitSpecial(Bytecode::pushNil, Bytecode::returnNil); break;
      case Literal::Kind::trueValue: emitSpecial(Bytecode::pushTrue, Bytecode::returnTrue); break;
      case Literal::Kind::falseValue:
        emitSpecial(Bytecode::pushFalse, Bytecode::returnFalse);
        break;
      default: code_.pushConstant(objects_.literal(literal)); deliver(use);
    }
  }

  void emitBoolean(bool value, Use use) {
    emitForm(Literal{.kind = value ? Literal::Kind::trueValue : Literal::Kind::falseValue}, use);
  }

  void emitForm(const Block& block, Use use) {
    const Oop compiled = Generator(block, owner_, objects_, errors_).compileBlock(object_);
    const std::vector<const Variable*>& copied = block.scope->outerVariables;
    // A full block reaches outer variables through the enclosing activations. One that needs none
    // of them is a single closure made at compile time. Otherwise the values are copied when the
    // closure is made, and they must be pushed in the order of outerVariables, because placeOf
    // takes the rank in that list as the slot.
    if (block.scope->isFull) {
      code_.pushFullBlock(compiled);
    } else if (copied.empty()) {
      code_.pushConstant(objects_.instance("BlockClosure", {{"method", compiled}}));
    } else {
      for (const Variable* const variable : copied) push(*variable);
      code_.pushCopyingBlock(compiled, static_cast<int>(copied.size()));
    }
    deliver(use);
  }

  void emitForm(const Braces& braces, Use use) {
    code_.pushConstant(kernelClass("Array").object);
    code_.pushConstant(smallInteger(static_cast<int>(braces.elements.size())));
    send(SendKind::knownClass, "new:");
    int index = 0;
    for (const Node& element : braces.elements) {
      // The send uses up its receiver, so the array is duplicated first, and the answer is dropped
      // afterwards. The array itself stays below for the next element.
      code_.push(Bytecode::duplicate);
      code_.pushConstant(smallInteger(++index));
      emit(element, Use::value);
      send(SendKind::knownClass, "at:put:");
      code_.pop();
    }
    deliver(use);
  }

  void emitForm(const Return& exit, Use /*never*/) {
    if (!isBlock()) {
      emit(*exit.value, Use::result);
      return;
    }
    // Counts the scopes out to the method, so a block in a block has depth 2. Inlined blocks add
    // nothing, since their code belongs to the scope around them.
    int depth = 0;
    for (const Scope* scope = &scope_; scope->outer != nullptr; scope = scope->outer) ++depth;
    emit(*exit.value, Use::value);
    code_.returnFromHome(depth);
  }

  // Variables

  struct Place {
    int depth;  // how many activations outwards
    int index;  // of the temporary there
    bool isReceiver;
  };

  [[nodiscard]] Place placeOf(const Variable& variable) const {
    // Full scopes are stepped through, one activation each, up to the variable's own scope or one
    // that works with copies. There the variable must be among outerVariables: with 2 variables of
    // its own and the copies a and b, b is at index 3. A copied self is an ordinary temporary,
    // hence the false.
    int depth = 0;
    const Scope* scope = &scope_;
    for (; scope != variable.scope && scope->isFull; scope = scope->outer) ++depth;
    if (scope == variable.scope) return {depth, variable.index, variable.isSelf};
    const auto& copied = scope->outerVariables;
    const auto rank = static_cast<int>(std::ranges::find(copied, &variable) - copied.begin());
    return {depth, scope->variableCount + rank, false};
  }

  void push(const Variable& variable) {
    const Place place = placeOf(variable);
    if (place.isReceiver) {
      code_.pushReceiver(place.depth);
    } else {
      code_.pushTemporary(place.depth, place.index);
    }
  }

  void popInto(const Variable& variable) {
    const Place place = placeOf(variable);
    code_.popIntoTemporary(place.depth, place.index);
  }

  // A running context has its fields in a stack frame. Only a method's own receiver is checked for
  // that when a field is reached.
  [[nodiscard]] std::optional<int> fieldNamed(const Name& name) const {
    // A field's name is bound to the variable for self, through which it is reached. A name bound
    // to another variable is no field, even if a field has the same text.
    if (name.variable == nullptr || !name.variable->isSelf) return {};
    const std::optional<int> field = owner_.fieldIndex(name.text);
    if (field && isBlock() && receiverIsContext()) {
      errors_.add({name.position, "a block must reach the fields of a context by messages"});
    }
    return field;
  }

  [[nodiscard]] const ClassInfo* classNamed(const Name& name) const {
    if (name.variable != nullptr || owner_.bindingOf(name.text)) return nullptr;
    return objects_.classes().find(name.text);
  }

  // Or nil, for a mistake that is logged.
  [[nodiscard]] Oop bindingNamed(const Name& name) const {
    if (const std::optional<Oop> binding = owner_.bindingOf(name.text)) return *binding;
    errors_.add({name.position, classNamed(name) != nullptr
                                    ? "cannot assign to the class " + name.text
                                    : name.text + " is not declared"});
    return objects_.nil();
  }

  void emitForm(const Name& name, Use use) {
    if (name.text == "self" && use == Use::result && !isBlock()) {
      code_.exit(Bytecode::returnSelf);
      return;
    }
    const std::optional<int> field = fieldNamed(name);
    // Inside a block the receiver is fetched first, from wherever placeOf finds it, and then
    // replaced on the stack by its field.
    if (field && !isBlock()) {
      code_.pushField(*field);
    } else if (name.variable != nullptr) {
      push(*name.variable);
      if (field) code_.replaceByField(*field);
    } else if (name.text == "thisContext") {
      code_.push(Bytecode::pushThisContext);
    } else if (const ClassInfo* const named = classNamed(name)) {
      code_.pushConstant(named->object);
    } else {
      code_.pushLiteralVariable(bindingNamed(name));
    }
    deliver(use);
  }

  void emitForm(const Assignment& assignment, Use use) {
    const Name& target = assignment.target;
    const std::optional<int> field = fieldNamed(target);
    emit(*assignment.value, Use::value);
    // A store through an object on top of the stack leaves the assigned value for deliver. The
    // popping stores use it up, so when the value is wanted they read the variable again, which
    // delivers it, and return early.
    if (target.variable == nullptr) {
      code_.pushConstant(bindingNamed(target));
      code_.storeFieldOfTop(kernelClass("Association").fieldIndex("value").value());
    } else if (field && isBlock()) {
      push(*target.variable);
      code_.storeFieldOfTop(*field);
    } else {
      field ? code_.popIntoField(*field) : popInto(*target.variable);
      if (use != Use::effect) emitForm(target, use);
      return;
    }
    deliver(use);
  }

  // Sends

  [[nodiscard]] SendKind kindFor(const Node& receiver) const {
    if (isNamed(receiver, "super")) return SendKind::super;
    if (isNamed(receiver, "self")) {
      // If SmallInteger descends from the owner, self may be a number such as 3, and the send must
      // allow for that. The same goes for characters.
      const bool mayBeImmediate = kernelClass("SmallInteger").inheritsFrom(owner_) ||
                                  kernelClass("Character").inheritsFrom(owner_);
      return mayBeImmediate ? SendKind::plain : SendKind::nonImmediate;
    }
    const bool isClass =
        receiver.as<Name>() != nullptr && classNamed(*receiver.as<Name>()) != nullptr;
    return isClass ? SendKind::knownClass : SendKind::plain;
  }

  void send(SendKind kind, std::string_view selector) {
    const auto* const special = std::ranges::find(kSpecialSelectorNames, selector);
    // The class belongs above the arguments, which are on the stack already. A super send gives
    // its selector as a literal even when the selector has a special index.
    if (kind == SendKind::super) code_.pushConstant(owner_.object);
    if (kind == SendKind::super || special == kSpecialSelectorNames.end()) {
      code_.send(kind, objects_.symbol(selector), argumentCountOf(selector));
    } else {
      code_.sendSpecial(kind, static_cast<int>(special - kSpecialSelectorNames.begin()),
                        argumentCountOf(selector));
    }
  }

  // For a message that is an identity test, what it answers when the two objects are the same.
  [[nodiscard]] static std::optional<bool> answerIfIdentical(const Send& message) {
    if (message.selector == "isNil") return true;
    if (message.selector == "notNil" || message.selector == "~~") return false;
    return {};
  }

  // The receiver is on the stack.
  void emitIdentityTest(const Send& message) {
    if (message.arguments.empty()) {
      code_.push(Bytecode::pushNil);
    } else {
      emit(message.arguments.front(), Use::value);
    }
    send(SendKind::plain, "==");
  }

  // The receiver is on the stack.
  void emitMessage(const Send& message, SendKind kind) {
    // isNil, notNil and ~~ are not sent but become comparisons with ==, so a class's own version
    // of them does not run here. The negative ones compare the answer with false to turn it round:
    // a ~~ b becomes (a == b) == false.
    if (const std::optional<bool> ifIdentical = answerIfIdentical(message)) {
      emitIdentityTest(message);
      if (*ifIdentical) return;
      code_.push(Bytecode::pushFalse);
      send(SendKind::plain, "==");
      return;
    }
    for (const Node& argument : message.arguments) emit(argument, Use::value);
    send(kind, message.selector);
  }

  void emitForm(const Cascade& cascade, Use use) {
    emit(*cascade.receiver, Use::value);
    for (const Node& part : cascade.parts) {
      const bool isLast = &part == &cascade.parts.back();
      // A send uses its receiver up, so each part but the last works on a copy. The kind is set
      // anew for each part, as a cascade inside an argument overwrites it.
      if (!isLast) code_.push(Bytecode::duplicate);
      cascadeKind_ = kindFor(*cascade.receiver);
      emit(part, isLast ? use : Use::effect);
    }
  }

  // The sends of a chain are emitted from the innermost outwards, each on the value of the last.
  // Each is placed at its selector, which is where the node that holds it is placed.
  void emitForm(const Send& outermost, Use use) {
    // For the expression a foo bar baz, the chain holds baz, bar, foo. emitSend takes care of foo,
    // and the loop sends bar and baz to what is then on the stack, so a long chain needs no deeper
    // recursion. Only the innermost send may be an inlined one, as the loop emits plain messages.
    // Chains within arguments are appended behind this one and cut off again, so outer stays valid
    // as its start.
    const std::size_t outer = chains_.size();
    const Position& place = code_.place();
    const auto placeOfSend = [&](std::size_t index) -> const Position& {
      return index == outer ? place : chains_[index - 1]->receiver->position;
    };
    appendChain(chains_, outermost, [](const Send& send) { return send.control == Control::none; });
    code_.at(placeOfSend(chains_.size() - 1));
    emitSend(*chains_.back(), chains_.size() - outer == 1 ? use : Use::value);
    for (std::size_t inner = chains_.size() - 1; inner-- > outer;) {
      const Send& message = *chains_[inner];
      code_.at(placeOfSend(inner));
      emitMessage(message, kindFor(*message.receiver));
      deliver(inner == outer ? use : Use::value);
    }
    chains_.resize(outer);
  }

  void emitSend(const Send& message, Use use) {
    switch (message.control) {
      case Control::none: {
        // The kind is read before the arguments are emitted, as a cascade in one of them changes
        // cascadeKind_. A message without a receiver node starts a part of a cascade and finds its
        // receiver on the stack.
        const SendKind kind = message.receiver ? kindFor(*message.receiver) : cascadeKind_;
        if (message.receiver) emit(*message.receiver, Use::value);
        emitMessage(message, kind);
        deliver(use);
        break;
      }
      case Control::ifNil:
      case Control::ifNotNil: emitNilChoice(message, use); break;
      case Control::whileTrue:
      case Control::whileFalse:
      case Control::repeat: emitLoop(message, use); break;
      case Control::toDo: emitCountedLoop(message, use); break;
      default: emitChoice(message, use);
    }
  }

  // Control

  // Jumps when the condition has the given value, and goes on when it has the other.
  void emitBranch(const Node& condition, bool jumpOn, Label target) {
    const Node* tested = &condition;  // with each not in front of it swapping the branches
    for (const Send* message = tested->as<Send>();
         message != nullptr && message->receiver && message->selector == "not";
         message = tested->as<Send>()) {
      tested = message->receiver.get();
      jumpOn = !jumpOn;
    }
    const auto* const literal = tested->as<Literal>();
    if (literal != nullptr &&
        (literal->kind == Literal::Kind::trueValue || literal->kind == Literal::Kind::falseValue)) {
      // A constant condition needs no test: [true] whileTrue: gets no jump out of the loop, and
      // [false] whileTrue: gets an unconditional one.
      if ((literal->kind == Literal::Kind::trueValue) == jumpOn) code_.jump(target);
      return;
    }
    const auto* const message = tested->as<Send>();
    if (message == nullptr || !message->receiver || !emitInlinedBranch(*message, jumpOn, target)) {
      emit(*tested, Use::value);
      code_.jumpIf(jumpOn, target);
    }
  }

  bool emitInlinedBranch(const Send& message, bool jumpOn, Label target) {
    // One comparison does for either direction: to jump when x notNil is false, the code jumps
    // when x == nil is true.
    if (const std::optional<bool> ifIdentical = answerIfIdentical(message)) {
      emit(*message.receiver, Use::value);
      emitIdentityTest(message);
      code_.jumpIf(jumpOn == *ifIdentical, target);
    } else if (message.control == Control::logicalAnd || message.control == Control::logicalOr) {
      // The decisive value of the receiver settles the whole: true for or:, false for and:. When a
      // and: [b] jumps on false, a false a goes straight to the target; when it jumps on true, a
      // false a goes to next, past b.
      const bool decisive = message.control == Control::logicalOr;
      const Label next = code_.newLabel();
      emitBranch(*message.receiver, decisive, decisive == jumpOn ? target : next);
      emitBranch(blockIn(message.arguments.front()), jumpOn, target);
      code_.bind(next);
    } else {
      // Nothing has been emitted in this case, so the caller can still compile the condition as a
      // value.
      return false;
    }
    return true;
  }

  void emitBranch(const Block& condition, bool jumpOn, Label target) {
    clearTemporaries(condition);
    if (condition.statements.empty()) {
      code_.push(Bytecode::pushNil);
      code_.jumpIf(jumpOn, target);
    }
    for (const Node& statement : condition.statements) {
      if (&statement == &condition.statements.back()) {
        emitBranch(statement, jumpOn, target);
      } else {
        emit(statement, Use::effect);
      }
    }
  }

  // ifTrue:, ifFalse:, their combinations, and: and or:.
  void emitChoice(const Send& message, Use use) {
    // Both ways are emitted for the same use, so they reach end with the same stack depth. For
    // and: and or: the second way stands for a receiver that settled the answer: false for and:,
    // true for or:.
    const Control control = message.control;
    const bool runsFirstOn = control == Control::ifTrue || control == Control::logicalAnd;
    const Label otherwise = code_.newLabel();
    const Label end = code_.newLabel();
    emitBranch(*message.receiver, !runsFirstOn, otherwise);
    emitStatements(blockIn(message.arguments.front()), use);
    code_.jump(end);
    code_.bind(otherwise);
    if (message.arguments.size() == 2) {
      emitStatements(blockIn(message.arguments.back()), use);
    } else if (control == Control::logicalAnd || control == Control::logicalOr) {
      emitBoolean(!runsFirstOn, use);
    } else {
      emitForm(Literal{}, use);
    }
    code_.bind(end);
  }

  void emitNilChoice(const Send& message, Use use) {
    const bool runsFirstOnNil = message.control == Control::ifNil;
    // A lone ifNil: answers its receiver when that is not nil, so a copy is kept below the test.
    // The nil way pops it before running the block, and the other way delivers it.
    const bool answersReceiver = message.selector == "ifNil:" && use != Use::effect;
    const Label otherwise = code_.newLabel();
    const Label end = code_.newLabel();
    emit(*message.receiver, Use::value);
    // The argument of a branch is set before the test, whichever way is then taken. Storing takes
    // the receiver off the stack, so it is pushed again.
    for (const Node& branch : message.arguments) {
      for (const Name& argument : blockIn(branch).arguments) {
        popInto(*argument.variable);
        push(*argument.variable);
      }
    }
    if (answersReceiver) code_.push(Bytecode::duplicate);
    code_.push(Bytecode::pushNil);
    send(SendKind::plain, "==");
    code_.jumpIf(!runsFirstOnNil, otherwise);
    if (answersReceiver) code_.pop();
    emitStatements(blockIn(message.arguments.front()), use);
    code_.jump(end);
    code_.bind(otherwise);
    if (message.arguments.size() == 2) {
      emitStatements(blockIn(message.arguments.back()), use);
    } else if (answersReceiver) {
      deliver(use);
    } else {
      emitForm(Literal{}, use);
    }
    code_.bind(end);
  }

  void emitLoop(const Send& message, Use use) {
    const Label end = code_.newLabel();
    const Label head = code_.beginLoop();
    if (message.control == Control::repeat) {
      emitStatements(blockIn(*message.receiver), Use::effect);
    } else {
      // whileTrue leaves the loop on false, whileFalse on true. Without an argument block the
      // condition is the whole loop.
      emitBranch(blockIn(*message.receiver), message.control == Control::whileFalse, end);
    }
    for (const Node& body : message.arguments) emitStatements(blockIn(body), Use::effect);
    code_.endLoop(head);
    // Nothing jumps here from a repeat, so the value that follows is dropped as unreachable.
    code_.bind(end);
    emitForm(Literal{}, use);
  }

  // Like the method that it stands for, the loop answers its receiver.
  void emitCountedLoop(const Send& message, Use use) {
    const Node& limit = message.arguments.front();
    const Block& body = blockIn(message.arguments.back());
    const Variable& counter = *body.arguments.front().variable;
    // The step has to be a literal small integer, as its sign picks the comparison below. 1 to: 6
    // by: 2 do: runs for 1, 3 and 5 and stops at 7.
    const int step = message.selector == "to:do:"
                         ? 1
                         : smallIntegerValue(*message.arguments[1].as<Literal>()).value();
    emit(*message.receiver, Use::value);
    // The start value stays below the loop's own work as the answer, since the counter moves on.
    if (use != Use::effect) code_.push(Bytecode::duplicate);
    popInto(counter);
    // With a limit variable the limit is worked out once, before the loop. Without one its
    // expression is emitted in the test and runs again in each round.
    if (message.limit != nullptr) {
      emit(limit, Use::value);
      popInto(*message.limit);
    }

    const Label end = code_.newLabel();
    const Label head = code_.beginLoop();
    push(counter);
    message.limit != nullptr ? push(*message.limit) : emit(limit, Use::value);
    send(SendKind::plain, step > 0 ? "<=" : ">=");
    code_.jumpIf(false, end);
    emitStatements(body, Use::effect);
    push(counter);
    if (step == 1) {
      code_.addOne();
    } else {
      code_.pushConstant(smallInteger(step));
      send(SendKind::plain, "+");
    }
    popInto(counter);
    code_.endLoop(head);
    code_.bind(end);
    // For Use::effect no copy of the receiver was kept, so there is nothing to pop.
    if (use != Use::effect) deliver(use);
  }

  const Block& body_;
  const Scope& scope_;
  const ClassInfo& owner_;
  ObjectFactory& objects_;
  ErrorLog& errors_;
  Oop object_;
  Assembler code_;
  SendKind cascadeKind_ = SendKind::plain;  // for the message that starts a part of a cascade
  std::vector<const Send*> chains_;  // that are being emitted, each from the outermost send inwards
};

}  // namespace

// The code's limits end the method, as what follows would only exceed them further.
Oop compileMethod(Method& method, const ClassInfo& owner, ObjectFactory& objects,
                  ErrorLog& errors) {
  try {
    // This has to outlive the generator, which reads scopes and variables through pointers in the
    // tree.
    const Scopes scopes = analyzeScopes(method, owner, errors);
    return Generator(method.body, owner, objects, errors).compileMethod(method);
  } catch (const CompileError& error) {
    errors.add(error);
    return objects.nil();
  }
}
