// The primitives that do not answer but start an activation in their own place: a block's, that of
// the method found for a selector, or that of a given method. It returns to their sender.
#include <array>

#include "stack/contexts.h"
#include "stack/primitive.h"
#include "stack/sends.h"
#include "stack/stackPrims.h"
#include "tran/primitiveTable.h"

namespace {

using Arguments = std::span<const Oop>;

// Leaves the stack as if the primitive had answered, but for the jump to its sender.
void finishPrimitive(Word primitiveArguments) {
  if (!primitiveIsUncommitted()) uncommitPrimitive();
  currentStack->primitive.receiver = Oop::none;
  dropStackedWords(primitiveArguments);
}

[[noreturn]] void activate(const NMethod& nMethod, Oop receiver, Arguments arguments,
                           Word primitiveArguments) {
  finishPrimitive(primitiveArguments);
  enterMethod(nMethod, receiver, arguments);
}

Oop failUntranslated(Lookup failure, int primitiveArguments) {
  return failWith(Failure::notTranslated, smallInteger(failure.code()), primitiveArguments);
}

bool isArray(Oop oop) { return isInstanceOf(oop, Slot::arrayClass); }

// ---- Blocks ----

// The block takes its receiver's fields for its outer context and copied values, so only a kind
// of BlockClosure will do, however its fields came to be.
Oop evaluate(Oop closure, Arguments arguments, int primitiveArguments) {
  const bool isClosure = isKindOf(closure, registry(Slot::blockClosureClass));
  if (!isClosure || !hasSlots(closure, ClosureField::count))
    return fail(Failure::badReceiver, primitiveArguments);
  const Lookup block = mustAddNMethod(slotAt(closure, ClosureField::method));
  if (!block) return failUntranslated(block, primitiveArguments);
  if (!block->has(NMethod::kIsBlock)) return fail(Failure::badReceiver, primitiveArguments);
  if (block->argumentCount() != arguments.size()) {
    return fail(Failure::wrongArgumentCount, primitiveArguments);
  }
  activate(*block, closure, arguments, primitiveArguments);
}

template <typename... Oops>
Oop value(Oop closure, Oops... arguments) {
  return evaluate(closure, std::array<Oop, sizeof...(Oops)>{arguments...}, sizeof...(Oops));
}

constexpr Oop (*value0)(Oop) = value;
constexpr Oop (*value1)(Oop, Oop) = value;
constexpr Oop (*value2)(Oop, Oop, Oop) = value;
constexpr Oop (*value3)(Oop, Oop, Oop, Oop) = value;

Oop valueWithArgs(Oop closure, Oop array) {
  if (!isArray(array)) return fail(Failure::badArgument, 1);
  return evaluate(closure, slotsOf(array), 1);
}

// ---- Perform ----

// A perform of a primitive passes no prologue, and could be performing itself for ever. Serving
// requests moves objects and frames, so the perform then starts afresh from its restart point.
void pollBeforePerform(Oop target) {
  if (!primitiveIsUncommitted()) return;
  if (--pollCounter < 0) setRequest(Request::poll);
  if (!anyRequests()) return;
  commitPrimitiveWithRestart(target);
  servePoll();
  backToNcode();
}

Oop doPerformWithArgs(Oop receiver, Oop target, Oop selector, Arguments arguments,
                      int primitiveArguments) {
  const Lookup found = lookUpForSend(target, selector, primitiveArguments);
  if (!found) {
    finishPrimitive(primitiveArguments);
    doesNotUnderstandWA(target, selector, arguments);
  }
  if (found->argumentCount() != arguments.size()) {
    return fail(Failure::wrongArgumentCount, primitiveArguments);
  }
  if (found->has(NMethod::kHasPrimitive) && target == receiver) pollBeforePerform(target);
  activate(*found, target, arguments, primitiveArguments);
}

template <typename... Oops>
Oop perform(Oop receiver, Oop selector, Oops... arguments) {
  return doPerformWithArgs(receiver, receiver, selector,
                           std::array<Oop, sizeof...(Oops)>{arguments...}, 1 + sizeof...(Oops));
}

constexpr Oop (*perform0)(Oop, Oop) = perform;
constexpr Oop (*perform1)(Oop, Oop, Oop) = perform;
constexpr Oop (*perform2)(Oop, Oop, Oop, Oop) = perform;

Oop performWithArgs(Oop receiver, Oop selector, Oop array) {
  if (!isArray(array)) return fail(Failure::badArgument, 2);
  return doPerformWithArgs(receiver, receiver, selector, slotsOf(array), 2);
}

Oop mirrorPerformWithArgs(Oop receiver, Oop target, Oop selector, Oop array) {
  if (!isArray(array)) return fail(Failure::badArgument, 3);
  return doPerformWithArgs(receiver, target, selector, slotsOf(array), 3);
}

// ---- A given method ----

Oop execWithReceiverAndArgs(Oop method, Oop receiver, Oop array) {
  constexpr Word kMethodClassField = 1;
  if (!isArray(array)) return fail(Failure::badArgument, 2);
  if (isHybridContext(receiver)) stabilizeReceiver(receiver, 2);
  const Lookup found = mustAddNMethod(method);
  if (!found) return failUntranslated(found, 2);
  if (found->argumentCount() != slotCountOf(array)) return fail(Failure::wrongArgumentCount, 2);
  if (!hasSlots(method, kMethodClassField + 1) ||
      !isKindOf(receiver, slotAt(method, kMethodClassField))) {
    return fail(Failure::inappropriate, 2);
  }
  activate(*found, receiver, slotsOf(array), 2);
}

}  // namespace

void initPrimSends() {
  addCPrimitives({
      {184, mirrorPerformWithArgs},
      {500, valueWithArgs},
      {501, value0},
      {502, value1},
      {503, value2},
      {504, value3},
      {510, performWithArgs},
      {511, perform0},
      {512, perform1},
      {513, perform2},
      {523, execWithReceiverAndArgs},
  });
}
