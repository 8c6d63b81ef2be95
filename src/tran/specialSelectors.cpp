// The special selectors that are translated inline: a fast path for SmallIntegers with the ordinary
// send behind it, and identity, which is never sent.
#include "tran/translation.h"

namespace {

struct Send {
  Oop selector;
  SendFamily family;
};

// The SmallInteger on top, if it is known; it then stays out of rArg1 until the send needs it.
using Literal = std::optional<Oop>;

Literal literalArgument(Translation& t) {
  const StackElement& argument = t.stack.top();
  return argument.isConstant() ? Literal(argument.constant) : std::nullopt;
}

void loadSmallIntegers(Translation& t, Literal literal, Label& otherwise) {
  if (literal) {
    t.stack.drop();
    t.stack.emitArgs(0);
    jumpUnlessSmallInteger(t.as, rReceiver, otherwise);
  } else {
    t.stack.emitArgs(1);
    t.as.mov(rTemp, rReceiver);
    t.as.and_(rTemp, rArg1);
    jumpUnlessSmallInteger(t.as, rTemp, otherwise);
  }
}

void sendAfterAll(Translation& t, Literal literal, Send send) {
  if (literal) t.as.movWord(rArg1, bits(*literal));
  finishSend(t, send.selector, send.family, 1);
}

// The conditional jump that follows, if it can be fused with a comparison.
std::optional<Instruction> lookBranch(const Translation& t) {
  const std::optional<Instruction> next = t.lookAhead();
  const bool isBranch = next && (next->operation == Operation::jumpIfFalse ||
                                 next->operation == Operation::jumpIfTrue);
  return isBranch ? next : std::nullopt;
}

Cond jumpsOn(const Instruction& branch, Cond whenTrue) {
  return branch.operation == Operation::jumpIfTrue ? whenTrue : !whenTrue;
}

void makeBoolean(Emitter& as, Cond whenTrue, Label& done) {
  loadOop(as, rResult, trueOop());
  as.jump(whenTrue, done);
  loadOop(as, rResult, falseOop());
}

// With the argument's tag taken off, the receiver's tag is the result's. An overflow is undone.
void tAddSub(Translation& t, Alu op, Alu inverse, Send send) {
  const Literal literal = literalArgument(t);
  Label slow;
  Label done;
  loadSmallIntegers(t, literal, slow);
  const auto apply = [&](Alu which) {
    literal ? t.as.alu(which, rReceiver, bits(*literal) - kSmallIntegerTag)
            : t.as.alu(which, rReceiver, rTemp);
  };
  if (!literal) t.as.lea(rTemp, at(rArg1, -static_cast<int>(kSmallIntegerTag)));
  apply(op);
  t.as.jump(Cond::noOverflow, done);
  apply(inverse);
  t.as.bind(slow);
  sendAfterAll(t, literal, send);
  t.as.bind(done);
}

// SmallIntegers compare as their oops do. A branch that follows is taken without making a Boolean;
// only the send's answer goes through the branch's own test.
void tReln(Translation& t, Cond whenTrue, Send send) {
  const Literal literal = literalArgument(t);
  const std::optional<Instruction> branch = lookBranch(t);
  Label slow;
  Label done;
  loadSmallIntegers(t, literal, slow);
  literal ? t.as.cmp(rReceiver, bits(*literal)) : t.as.cmp(rReceiver, rArg1);
  if (branch) {
    t.as.jump(!jumpsOn(*branch, whenTrue), done);
    t.as.jmp(t.addAction(branch->index));
  } else {
    makeBoolean(t.as, whenTrue, done);
    t.as.jmp(done);
  }
  t.as.bind(slow);
  sendAfterAll(t, literal, send);
  if (branch) {
    t.position = branch->next;
    tBxp(t, *branch);
  }
  t.as.bind(done);
}

void tEqq(Translation& t) {
  t.stack.popAndCompareTwo();
  if (const std::optional<Instruction> branch = lookBranch(t)) {
    t.position = branch->next;
    return t.as.jump(jumpsOn(*branch, Cond::equal), t.addAction(branch->index));
  }
  Label done;
  makeBoolean(t.as, Cond::equal, done);
  t.as.bind(done);
  t.stack.push(StackElement::inResult());
}

}  // namespace

bool tInlineSpecial(Translation& t, SpecialSelector special, Oop selector, SendFamily family) {
  if (special > tsMaxIndex) return false;
  if (special == SpecialSelector::identical) {
    tEqq(t);
    return true;
  }

  const Literal literal = literalArgument(t);
  if (literal && !isSmallInteger(*literal)) return false;
  const Send send{selector, family};
  switch (special) {
    case SpecialSelector::add: tAddSub(t, Alu::add, Alu::sub, send); return true;
    case SpecialSelector::subtract: tAddSub(t, Alu::sub, Alu::add, send); return true;
    case SpecialSelector::less: tReln(t, Cond::less, send); return true;
    case SpecialSelector::greater: tReln(t, Cond::greater, send); return true;
    case SpecialSelector::lessOrEqual: tReln(t, Cond::lessOrEqual, send); return true;
    case SpecialSelector::greaterOrEqual: tReln(t, Cond::greaterOrEqual, send); return true;
    case SpecialSelector::equal:
    case SpecialSelector::notEqual:
      // Between two variables, equality is seldom about SmallIntegers.
      if (!literal) return false;
      tReln(t, special == SpecialSelector::equal ? Cond::equal : Cond::notEqual, send);
      return true;
    default: return false;
  }
}
