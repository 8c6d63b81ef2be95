/*
 * Registers primitives and calls those that DLLs supply. _UPaddPrimitive checks a function and
 * enters it in the primitive table; the CrtUPrimGlue functions gather the receiver and arguments
 * from parameters and the current stack into one array, in order. callUserPrimitive then passes
 * that array to the function and turns an answer of none into a failure.
 */
#include "prim/userPrimitives.h"

#include <array>

#include "ext/ffi/threadedCalls.h"
#include "prim/functionTables.h"
#include "prim/linkRegistry.h"
#include "prim/numbers.h"
#include "stack/glue.h"
#include "stack/primitive.h"
#include "stack/stackZone.h"
#include "tran/primitiveTable.h"

namespace {

// The receiver, then the arguments.
Oop callUserPrimitive(Address function, std::span<const Oop> operands) {
  const Oop result = callWithArguments(function, operands.data(), operands.size());
  // The operands include the receiver, which a failure doesn't count: four operands mean three
  // arguments.
  const int argumentCount = static_cast<int>(operands.size()) - 1;
  return result != Oop::none ? result : fail(Failure::general, argumentCount);
}

void initUserPrimitives() {
  initQVprotocol();
  initUPprotocol();
  InitializeNBAPI();
}

}  // namespace

Oop CrtUPrimGlue0(Address function, Oop receiver) {
  return callUserPrimitive(function, std::array{receiver});
}

Oop CrtUPrimGlue1(Address function, Oop receiver, Oop first) {
  return callUserPrimitive(function, std::array{receiver, first});
}

Oop CrtUPrimGlue2(Address function, Oop receiver, Oop first, Oop second) {
  return callUserPrimitive(function, std::array{receiver, first, second});
}

Oop CrtUPrimGlue3(Address function, Oop receiver, Oop second, Oop third) {
  // Only the last two arguments come as parameters; the first still lies on the stack, just above
  // the word that sp points to.
  return callUserPrimitive(function, std::array{receiver, currentStack->sp[1], second, third});
}

Oop CrtUPrimGlueMany(Address function, Oop lastButOne, Oop last, int argumentCount) {
  std::array<Oop, qvMaxPrimitiveArguments + 1> operands;
  Word count = 0;
  operands[count++] = currentStack->primitive.receiver;
  // Earlier arguments lie higher, so the walk goes down: with three stacked, it takes sp[3], sp[2]
  // and sp[1].
  for (Word above = stackedArguments(argumentCount); above > 0; --above) {
    operands[count++] = currentStack->sp[above];
  }
  operands[count++] = lastButOne;
  operands[count++] = last;
  return callUserPrimitive(function, {operands.data(), count});
}

bool _UPaddPrimitive(Word number, Address function, int argumentCount) {
  if (number < qvFirstUserPrimitive || number > qvLastUserPrimitive) return false;
  // The upper limit also keeps CrtUPrimGlueMany within its array, which has room for that many
  // arguments and the receiver.
  if (argumentCount < 0 || argumentCount > qvMaxPrimitiveArguments || function == 0) return false;
  addUPrimitive(number, function, argumentCount);
  return true;
}

void initPrimitives() {
  initFloatPrims();
  initDoublePrims();
  initLargeIntPrims();
  initArithmeticPrims();
  initUserPrimitives();
  initLinkRegistryPrimitives();
}
