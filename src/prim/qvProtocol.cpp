// The qv interface: an error is answered as 0 and kept for qvGetErrorCode. The adapters take their
// parameters from the slot that they are put into.
#include <cstring>

#include "base/object.h"
#include "base/registry.h"
#include "ext/ffi/externalMessage.h"
#include "prim/linkRegistry.h"
#include "prim/objectApi.h"
#include "prim/userPrimitives.h"

namespace {

ApiError qvErrorCode = ApiError::none;

template <typename T>
T noted(ApiResult<T> result) {
  if (result.failed()) qvErrorCode = result.error;
  return result.value;
}

template <typename T, typename Out>
Oop deliver(Oop object, ApiResult<T> result, Out* out) {
  const auto value = static_cast<Out>(noted(result));
  if (result.failed()) return Oop::none;
  std::memcpy(out, &value, sizeof value);  // a double on the DLL's stack is only word-aligned
  return object;
}

// Answers the operation's value.
template <auto operation, typename... Arguments>
Oop answering(Arguments... arguments) {
  return noted(operation(arguments...));
}

// Stores the operation's value through the last parameter, and answers the first.
template <auto operation, typename Out>
Oop storing(Oop object, Out* out) {
  return deliver(object, operation(object), out);
}

template <auto operation, typename Out>
Oop storing(Oop object, int index, Out* out) {
  return deliver(object, operation(object, index), out);
}

template <auto operation, typename Buffer>
Oop storing(Oop object, Buffer* buffer, int max, int start, unsigned* count) {
  return deliver(object, operation(object, buffer, max, start), count);
}

// Answers 0 for an error too, and leaves the error code alone.
template <auto operation, typename... Arguments>
int asking(Arguments... arguments) {
  return operation(arguments...).value;
}

template <Slot slot>
Oop wellKnown() {
  return registry(slot);
}

int qvAllocRegistrySlot() {
  const auto slot = apiAllocRegistrySlot();
  const int index = noted(slot);
  return slot.failed() ? -1 : index;
}

ApiResult<Word> namedFieldsOfObject(Oop oop) {
  return isImmediate(oop) ? Word{0} : apiInstVarSize(oop);
}

ApiResult<Oop> registerValidOop(int slot, Oop value) {
  return couldBeOop(value) ? apiRegisteredAtPut(slot, value) : ApiError::invalidObject;
}

void* qvOopDataPtr(Oop oop) {
  return isHeapObject(oop) && couldBeOop(oop) ? bodyOf<void>(oop) : nullptr;
}

void qvRegisterSymbolAndHandle(const char* name, void* handle) {
  UPRegisterSymbolAndHandle(name, addressOf(handle));
}

stBool qvAddPrimitive(unsigned number, qvPrimitive function, int argumentCount) {
  return _UPaddPrimitive(number, reinterpret_cast<Address>(function), argumentCount);
}

}  // namespace

static_assert(offsetof(qvFunctions, unused47) == 47 * kWordBytes &&
                  offsetof(qvFunctions, unused83) == 83 * kWordBytes &&
                  sizeof(qvFunctions) == 91 * kWordBytes,
              "compiled DLLs call these slots by position");

// The compiler accepts the designators only in the order of the slots, which pins that order.
void initQVprotocol() {
  QVFuncPtrs = {
      .qvSendMessage0 = UPSendMessage0,
      .qvSendMessage1 = UPSendMessage1,
      .qvSendMessage2 = UPSendMessage2,
      .qvSendMessage3 = UPSendMessage3,
      .qvSendMessageMany = qvSendMessageMany,
      .qvCSendMessage0 = UPCSendMessage0,
      .qvCSendMessage1 = UPCSendMessage1,
      .qvCSendMessage2 = UPCSendMessage2,
      .qvCSendMessage3 = UPCSendMessage3,
      .qvCSendMessageMany = UPCSendMessageMany,
      .qvCtoQVbool = [](int value) { return booleanOop(value != 0); },
      .qvCtoQVchar = apiCharacter,
      .qvCtoQVdouble = answering<apiReal<double>>,
      .qvCtoQVfloat = answering<apiReal<float>>,
      .qvCtoQVint = answering<apiInteger>,
      .qvDoubleAt = storing<apiRealAt<double>>,
      .qvQVToCbool = storing<apiBooleanValue>,
      .qvQVToCchar = storing<apiCharacterValue>,
      .qvQVToCdouble = storing<apiRealValue<double>>,
      .qvQVToCfloat = storing<apiRealValue<float>>,
      .qvQVToCint = storing<apiIntegerValue>,
      .qvAllocArray = answering<apiAllocArray>,
      .qvAllocByteArray = answering<apiAllocByteArray>,
      .qvAllocFsObject = answering<apiAllocFsObject>,
      .qvAllocRegistrySlot = qvAllocRegistrySlot,
      .qvAllocString = answering<apiAllocString>,
      .qvAllocVsObject = answering<apiAllocVsObject>,
      .qvBasicAt = answering<apiBasicAt>,
      .qvBasicAtPut = answering<apiBasicAtPut>,
      .qvByteAt = storing<apiByteAt>,
      .qvByteAtPut = answering<apiByteAtPut>,
      .qvClass = answering<apiClass>,
      .qvClassType = asking<apiClassType>,
      .qvCopyCtoQVbytes = storing<apiCopyBytesIn>,
      .qvCopyCtoQVfloatArray = storing<apiCopyFloatsIn>,
      .qvCopyCtoQVintArray = storing<apiCopyIntegersIn>,
      .qvCopyCtoQVstring = storing<apiCopyStringIn>,
      .qvCopyQVtoCbytes = storing<apiCopyBytesOut>,
      .qvCopyQVtoCfloatArray = storing<apiCopyFloatsOut>,
      .qvCopyQVtoCintArray = storing<apiCopyIntegersOut>,
      .qvCopyQVtoCstring = storing<apiCopyStringOut>,
      .qvFloatAt = storing<apiRealAt<float>>,
      .qvFloatAtPut = answering<apiFloatAtPut>,
      .qvIndexVarSize = storing<apiIndexVarSize>,
      .qvInstVarAt = answering<apiInstVarAt>,
      .qvInstVarAtPut = answering<apiInstVarAtPut>,
      .qvInstVarSize = storing<namedFieldsOfObject>,
      .unused47 = nullptr,
      .qvInstallPollHandler = apiInstallPollHandler,
      .qvIntegerAt = storing<apiIntegerAt>,
      .qvIntegerAtPut = answering<apiIntegerAtPut>,
      .qvIsArrayOfFloat = asking<apiIsArrayOfFloat>,
      .qvIsArrayOfInteger = asking<apiIsArrayOfInteger>,
      .qvIsBoolean = asking<apiIsBoolean>,
      .qvIsByteArray = asking<apiIsByteArray>,
      .qvIsByteLike = asking<apiIsByteLike>,
      .qvIsCharacter = asking<apiIsCharacter>,
      .qvIsDouble = asking<apiIsReal<double>>,
      .qvIsFloat = asking<apiIsReal<float>>,
      .qvIsImmediate = asking<apiIsImmediate>,
      .qvIsInteger = asking<apiIsInteger>,
      .qvIsKindOf = asking<apiIsKindOf>,
      .qvIsString = asking<apiIsString>,
      .qvNil = nilOop,
      .qvTrue = trueOop,
      .qvFalse = falseOop,
      .qvSmallIntegerClass = wellKnown<Slot::smallIntegerClass>,
      .qvCharacterClass = wellKnown<Slot::characterClass>,
      .qvFloatClass = wellKnown<Slot::floatClass>,
      .qvPointClass = wellKnown<Slot::pointClass>,
      .qvArrayClass = wellKnown<Slot::arrayClass>,
      .qvSemaphoreClass = wellKnown<Slot::semaphoreClass>,
      .qvByteStringClass = wellKnown<Slot::byteStringClass>,
      .qvLargePositiveIntegerClass = wellKnown<Slot::largePositiveIntegerClass>,
      .qvLargeNegativeIntegerClass = wellKnown<Slot::largeNegativeIntegerClass>,
      .qvByteArrayClass = wellKnown<Slot::byteArrayClass>,
      .qvTwoByteStringClass = wellKnown<Slot::twoByteStringClass>,
      .qvTwoByteSymbolClass = wellKnown<Slot::twoByteSymbolClass>,
      .qvDoubleClass = wellKnown<Slot::doubleClass>,
      .qvPostInterrupt = apiPostInterrupt,
      .qvRegisteredHandleAt = answering<apiRegisteredAt>,
      .qvRegisteredHandleAtPut = answering<registerValidOop>,
      .qvSignalSemaphore = asking<apiSignalSemaphore>,
      .unused83 = nullptr,
      .qvStartLongComputation = apiStartLongComputation,
      .qvFinishLongComputation = apiFinishLongComputation,
      .qvGetErrorCode = [] { return static_cast<int>(qvErrorCode); },
      .qvOopDataPtr = qvOopDataPtr,
      .qvCouldBeOop = [](Oop word) -> int { return couldBeOop(word); },
      .qvRegisterSymbolAndHandle = qvRegisterSymbolAndHandle,
      .qvAddPrimitive = qvAddPrimitive,
  };
}
