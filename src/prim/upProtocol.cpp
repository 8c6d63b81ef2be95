// The UP interface: an error fails the running primitive, by a jump across the DLL's frames. The
// adapters take their parameters and their result from the slot that they are put into.
#include <utility>

#include "base/registry.h"
#include "ext/ffi/externalMessage.h"
#include "prim/objectApi.h"

namespace {

// Null while no handler is installed. One handler serves all callers of the table.
upErrorHandler errorHandler = nullptr;

constexpr int upCodeOf(ApiError error) {
  switch (error) {
    case ApiError::invalidObject: return upInvalidObject;
    case ApiError::wrongKind: return upWrongKind;
    case ApiError::beyondSize: return upBeyondSize;
    case ApiError::noMemory: return upNoMemory;
    case ApiError::cannotRemember: return upCannotRemember;
    // Any error without a case of its own, one added to ApiError later included, is reported as a
    // bad argument.
    default: return upBadArgument;
  }
}

// Tells the installed handler first, then fails the primitive with the same code. A handler that
// returns therefore can't make the failed operation go on; the caller's next statement is not
// reached either way.
[[noreturn]] void failFor(ApiError error) {
  const int code = upCodeOf(error);
  // The handler is not called for cannotRemember, which goes straight to the failure.
  if (errorHandler != nullptr && error != ApiError::cannotRemember) errorHandler(code);
  UPFailPrimitive(code);
}

// Answers the operation's value, or drops it where the slot has no result.
template <auto operation, typename Result, typename... Arguments>
Result orFailing(Arguments... arguments) {
  // The parameter types are those of the slot, deduced when the address of this template is
  // assigned to it; the call converts them to what the operation takes. A slot whose signature
  // can't be converted is a compile-time error.
  const auto result = operation(arguments...);
  // failFor does not return, so the value below is read only after a success.
  if (result.failed()) failFor(result.error);
  return static_cast<Result>(result.value);
}

// Turns a test into a demand. The caller sees only true, because a false answer fails the
// primitive in place of returning.
template <auto test>
stBool demanding(Oop oop) {
  // Two failures are possible here. A test that itself fails, as for an invalid object, goes
  // through failFor and its handler; a test that answers false fails directly with upWrongKind,
  // without the handler.
  if (!orFailing<test, bool>(oop)) UPFailPrimitive(upWrongKind);
  return true;
}

// Answers the handler that was installed before, or null, so that a caller can put it back later.
// Passing null removes the current one.
upErrorHandler UPinstallErrorHandler(upErrorHandler handler) {
  return std::exchange(errorHandler, handler);
}

void UPreturnHandle(Oop value) {
  // The handle comes from the DLL and is about to become the primitive's result, so a value that
  // can't be an oop fails with upInvalidObject first. The slots that return nil, true and false
  // pass fixed objects and need no such test.
  if (!couldBeOop(value)) failFor(ApiError::invalidObject);
  UPReturn(value);
}

}  // namespace

// Adding or removing a slot changes the size and stops the build here. Two slots of the same size
// that trade places leave it as it was, and only the order of the designators below catches that.
static_assert(sizeof(upFunctions) == 84 * kWordBytes, "compiled DLLs call these slots by position");

// The compiler accepts the designators only in the order of the slots, which pins that order.
void initUPprotocol() {
  // The whole table is assigned at once. A slot that the list doesn't name would still compile and
  // be null, so a new slot needs its line here too. Entries wrapped in orFailing or demanding turn
  // an ApiError into a failed primitive; a function named bare goes in as it is, with nothing
  // added to handle errors.
  UPFuncPtrs = {
      .UPSendMessage0 = UPSendMessage0,
      .UPSendMessage1 = UPSendMessage1,
      .UPSendMessage2 = UPSendMessage2,
      .UPSendMessage3 = UPSendMessage3,
      .UPSendMessageMany = qvSendMessageMany,
      .UPCSendMessage0 = UPCSendMessage0,
      .UPCSendMessage1 = UPCSendMessage1,
      .UPCSendMessage2 = UPCSendMessage2,
      .UPCSendMessage3 = UPCSendMessage3,
      .UPCSendMessageMany = UPCSendMessageMany,
      .UPCtoSTbool = [](stBool value) { return booleanOop(value != 0); },
      .UPCtoSTchar = apiCharacter,
      .UPCtoSTdouble = orFailing<apiReal<double>>,
      .UPCtoSTfloat = orFailing<apiReal<float>>,
      .UPCtoSTint = orFailing<apiInteger>,
      .UPdoubleAt = orFailing<apiRealAt<double>>,
      .UPSTtoCbool = orFailing<apiBooleanValue>,
      .UPSTtoCchar = orFailing<apiCharacterValue>,
      .UPSTtoCdouble = orFailing<apiRealValue<double>>,
      .UPSTtoCfloat = orFailing<apiRealValue<float>>,
      .UPSTtoCint = orFailing<apiIntegerValue>,
      .UPallocArray = orFailing<apiAllocArray>,
      .UPallocByteArray = orFailing<apiAllocByteArray>,
      .UPallocFsObject = orFailing<apiAllocFsObject>,
      .UPallocRegistrySlot = orFailing<apiAllocRegistrySlot>,
      .UPallocString = orFailing<apiAllocString>,
      .UPallocVsObject = orFailing<apiAllocVsObject>,
      .UPbasicAt = orFailing<apiBasicAt>,
      .UPbasicAtPut = orFailing<apiBasicAtPut>,
      .UPbyteAt = orFailing<apiByteAt>,
      .UPbyteAtPut = orFailing<apiByteAtPut>,
      .UPclass = orFailing<apiClass>,
      .UPclassType = orFailing<apiClassType>,
      .UPcopyCtoSTbytes = orFailing<apiCopyBytesIn>,
      .UPcopyCtoSTfloatArray = orFailing<apiCopyFloatsIn>,
      .UPcopyCtoSTintArray = orFailing<apiCopyIntegersIn>,
      .UPcopyCtoSTstring = orFailing<apiCopyStringIn>,
      .UPcopySTtoCbytes = orFailing<apiCopyBytesOut>,
      .UPcopySTtoCfloatArray = orFailing<apiCopyFloatsOut>,
      .UPcopySTtoCintArray = orFailing<apiCopyIntegersOut>,
      .UPcopySTtoCstring = orFailing<apiCopyStringOut>,
      .UPfail = UPFailPrimitive,
      .UPfloatAt = orFailing<apiRealAt<float>>,
      .UPfloatAtPut = orFailing<apiFloatAtPut>,
      .UPindexVarSize = orFailing<apiIndexVarSize>,
      .UPinstVarAt = orFailing<apiInstVarAt>,
      .UPinstVarAtPut = orFailing<apiInstVarAtPut>,
      .UPinstVarSize = orFailing<apiInstVarSize>,
      .UPinstallErrorHandler = UPinstallErrorHandler,
      .UPinstallPollHandler = apiInstallPollHandler,
      .UPintegerAt = orFailing<apiIntegerAt>,
      .UPintegerAtPut = orFailing<apiIntegerAtPut>,
      .UPisArrayOfFloat = orFailing<apiIsArrayOfFloat>,
      .UPisArrayOfInteger = orFailing<apiIsArrayOfInteger>,
      .UPisBoolean = orFailing<apiIsBoolean>,
      .UPisByteArray = orFailing<apiIsByteArray>,
      .UPisByteLike = orFailing<apiIsByteLike>,
      .UPisCharacter = orFailing<apiIsCharacter>,
      .UPisDouble = orFailing<apiIsReal<double>>,
      .UPisFloat = orFailing<apiIsReal<float>>,
      .UPisImmediate = orFailing<apiIsImmediate>,
      .UPisInteger = orFailing<apiIsInteger>,
      .UPisKindOf = orFailing<apiIsKindOf>,
      .UPisString = orFailing<apiIsString>,
      .UPmustBeCharacter = demanding<apiIsCharacter>,
      .UPmustBeInteger = demanding<apiIsInteger>,
      .UPmustBeString = demanding<apiIsString>,
      .UPmustBeByteArray = demanding<apiIsByteArray>,
      .UPmustBeArrayOfInteger = demanding<apiIsArrayOfInteger>,
      .UPmustBeArrayOfFloat = demanding<apiIsArrayOfFloat>,
      .UPmustBeBoolean = demanding<apiIsBoolean>,
      .UPmustBeFloat = demanding<apiIsReal<float>>,
      .UPmustBeByteLike = demanding<apiIsByteLike>,
      .UPnil = nilOop,
      .UPpostInterrupt = apiPostInterrupt,
      .UPregisteredHandleAt = orFailing<apiRegisteredAt>,
      .UPregisteredHandleAtPut = orFailing<apiRegisteredAtPut>,
      .UPreturnFalse = [] { UPReturn(falseOop()); },
      .UPreturnHandle = UPreturnHandle,
      .UPreturnNil = [] { UPReturn(nilOop()); },
      .UPreturnTrue = [] { UPReturn(trueOop()); },
      .UPsignalSemaphore = orFailing<apiSignalSemaphore>,
      .UPstartLongPrimitive = apiStartLongComputation,
      .UPfinishLongPrimitive = apiFinishLongComputation,
  };
}
