#include "ext/ffi/cCall.h"

#include <algorithm>

#include "base/failure.h"
#include "ext/ffi/cValues.h"
#include "mman/boxing.h"
#include "mman/storeCheck.h"

namespace {

std::optional<CallError> failureIn(const CResult& result) {
  const auto status = static_cast<std::int32_t>(result.value);
  if (result.faulted) return CallError::exception;
  if (result.kind == CTypeKind::hresult && status < 0) return CallError::negativeHresult;
  if (result.kind == CTypeKind::errnoResult && status == -1) return CallError::functionFailed;
  if (result.kind == CTypeKind::lastErrorResult && status == 0) return CallError::functionFailed;
  return std::nullopt;
}

// The image has had the result object in its hands if the function called back or ran on a thread.
Oop filledResultObject(const CResult& result, std::span<const Byte> structBytes, Oop resultObject) {
  if (!hasSlots(resultObject, DatumField::count)) return Oop::none;
  if (isPointerKind(result.kind)) {
    const Oop address = objectOfCValue(result.kind, result.value);
    if (address == Oop::none) return Oop::none;
    storeSlot(resultObject, DatumField::datum, address);
  } else {
    const Oop data = slotAt(resultObject, DatumField::datum);
    if (!isBytes(data) || byteSizeOf(data) < structBytes.size()) return Oop::none;
    std::ranges::copy(structBytes, bytesOf(data).begin());
  }
  return resultObject;
}

}  // namespace

Oop cloneCallCError(const CallErrorBlock& error) {
  const auto entry = error.code == CallError::badArgument
                         ? Failure::badArgument
                         : static_cast<Failure>(-static_cast<std::int32_t>(error.code) - 1);
  const bool hasDetail = error.detail != 0 || error.code == CallError::functionFailed;
  return cloneErrorWith(errorCode(entry), hasDetail ? signedObject(error.detail) : Oop::none);
}

Oop answerOfCall(const CResult& result, std::span<const Byte> structBytes, Oop resultObject,
                 CallErrorBlock& error) {
  if (const auto failure = failureIn(result)) return error.refuse(*failure, result.error);
  const bool fillsObject = isPointerKind(result.kind) || result.kind == CTypeKind::composite;
  const Oop answer = fillsObject ? filledResultObject(result, structBytes, resultObject)
                                 : objectOfCValue(result.kind, result.value);
  return answer != Oop::none ? answer : error.refuse(CallError::noMemory);
}
