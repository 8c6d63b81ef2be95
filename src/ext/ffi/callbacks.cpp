#include "ext/ffi/callbacks.h"

#include <algorithm>

#include "base/pd.h"
#include "ext/ffi/cValues.h"
#include "ext/ffi/externalMessage.h"
#include "mman/boxing.h"
#include "mman/registrySlots.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

bool isArrayOfSmallIntegers(Oop oop) {
  return isKindOfArray(oop) && std::ranges::all_of(slotsOf(oop), isSmallInteger);
}

Oop primThunkCreate(Oop /*receiver*/, Oop flags, Oop resultKind, Oop resultStructSize, Oop kinds,
                    Oop sizes) {
  if (!isSmallInteger(flags) || !isSmallInteger(resultKind) || !isCount(resultStructSize) ||
      !isArrayOfSmallIntegers(kinds) || !isArrayOfSmallIntegers(sizes) ||
      slotCountOf(kinds) < slotCountOf(sizes)) {
    return fail(Failure::badArgument, 5);
  }
  const CallbackSignature signature{static_cast<Word>(intValue(flags)),
                                    kindNumbered(intValue(resultKind)), countOf(resultStructSize),
                                    slotsOf(kinds).first(slotCountOf(sizes)), slotsOf(sizes)};
  const Address thunk = pdThunkCreate(signature);
  if (thunk == 0) return fail(Failure::hostObjectNotCreated, 5);

  const Oop answer = unsignedObject(thunk);
  if (answer == Oop::none) pdThunkDestroy(thunk, signature.flags);
  return answerAllocated(answer, 5);
}

Oop primThunkDestroy(Oop receiver, Oop address, Oop flags) {
  const auto thunk = cWordOf(address);
  if (!thunk || !isSmallInteger(flags)) return fail(Failure::badArgument, 2);
  if (*thunk != 0) pdThunkDestroy(*thunk, intValue(flags));
  return receiver;
}

Oop primCallbackProcess(Oop /*receiver*/) {
  gpCallbackContainer = &dummyCallbackContainer;
  letCallbacksHappen();
  return answerServingRequests(nilOop());
}

Oop primCallbackInstall(Oop receiver, Oop selectors, Oop semaphore) {
  // Checked first, because a receiver's slot that exists counts as installed.
  const bool both = isKindOfArray(selectors);
  if (both && slotCountOf(selectors) != 2) return fail(Failure::badArgument, 2);
  if (!ensureSysOopSlot(callbackClassX) || !ensureSysOopSlot(callbackSelectorX) ||
      !ensureSysOopSlot(nbCallbackSelectorX) || !ensureSysOopSlot(callbackSemaphoreX)) {
    return fail(Failure::noMemory, 2);
  }
  registerSysOop(both ? slotAt(selectors, 0) : selectors, callbackSelectorX);
  if (both) registerSysOop(slotAt(selectors, 1), nbCallbackSelectorX);
  registerSysOop(receiver, callbackClassX);
  registerSysOop(semaphore, callbackSemaphoreX);
  return receiver;
}

}  // namespace

bool isCallbackReceiverInstalled() { return callbackSemaphoreX != Slot::none; }

Oop sendCallback(Address callback, Oop arguments) {
  if (!isCallbackReceiverInstalled()) return Oop::none;
  Oop identity = unsignedObject(callback);
  if (identity == Oop::none) identity = arguments = nilOop();
  return UPSendMessage2(registry(callbackClassX), registry(callbackSelectorX), identity, arguments,
                        nullptr, Oop::none);
}

void initCallbackPrimitives() {
  addCPrimitives({
      {383, primCallbackInstall},
      {386, primThunkCreate},
      {387, primCallbackProcess},
      {388, primThunkDestroy},
      {1050, primCallbackInstall},
  });
}
