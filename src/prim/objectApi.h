// What C code in a DLL can do with objects, written once for the qv and the UP interface. Nothing
// here trusts its arguments or leaves by a jump: an operation answers a value or an error, and each
// interface reports that in its own way. Indices start at 1.
#pragma once

#include "prim/functionTables.h"

enum class ApiError {
  none = 0,
  badArgument = qvBadArgument,
  invalidObject = qvInvalidObject,
  wrongKind = qvWrongKind,
  beyondSize = qvBeyondSize,
  noMemory = qvNoMemory,
  cannotRemember = qvCannotRemember,
};

// After an error the value is zero.
template <typename T>
struct ApiResult {
  ApiResult(T value) : value(value) {}
  ApiResult(ApiError error) : error(error) {}

  bool failed() const { return error != ApiError::none; }

  T value{};
  ApiError error = ApiError::none;
};

// Weeds out code, stack and dead new-space addresses. Any aligned word above new space passes.
bool couldBeOop(Oop word);

// ---- C values and objects ----

Oop apiCharacter(char value);
ApiResult<Oop> apiInteger(int value);
ApiResult<bool> apiBooleanValue(Oop oop);
ApiResult<int> apiCharacterValue(Oop oop);
ApiResult<int> apiIntegerValue(Oop oop);

// Real is float or double, here and below.
template <typename Real>
ApiResult<Oop> apiReal(Real value);
template <typename Real>
ApiResult<Real> apiRealValue(Oop oop);

// ---- New objects ----

ApiResult<Oop> apiAllocArray(Oop fill, int size);
ApiResult<Oop> apiAllocByteArray(char fill, int size);
ApiResult<Oop> apiAllocString(char fill, int size);
ApiResult<Oop> apiAllocFsObject(Oop classOop);
ApiResult<Oop> apiAllocVsObject(Oop classOop, int size);

// ---- Elements ----

ApiResult<Oop> apiBasicAt(Oop object, int index);
ApiResult<Oop> apiInstVarAt(Oop object, int index);
ApiResult<Byte> apiByteAt(Oop object, int index);
ApiResult<int> apiIntegerAt(Oop array, int index);
template <typename Real>
ApiResult<Real> apiRealAt(Oop array, int index);

// These answer the object,
ApiResult<Oop> apiBasicAtPut(Oop object, int index, Oop value);
ApiResult<Oop> apiInstVarAtPut(Oop object, int index, Oop value);
ApiResult<Oop> apiByteAtPut(Oop object, int index, Byte value);

// and these the new element.
ApiResult<Oop> apiIntegerAtPut(Oop array, int index, int value);
ApiResult<Oop> apiFloatAtPut(Oop array, int index, float value);

ApiResult<Word> apiInstVarSize(Oop oop);
ApiResult<Word> apiIndexVarSize(Oop object);

// ---- Copies ----

// Each answers how many elements it moved. What it moved before an error stays moved.
ApiResult<Word> apiCopyBytesOut(Oop object, void* target, int max, int start);
ApiResult<Word> apiCopyBytesIn(Oop object, const void* source, int max, int start);
ApiResult<Word> apiCopyStringOut(Oop string, char* target, int max, int start);
ApiResult<Word> apiCopyStringIn(Oop string, const char* source, int max, int start);
ApiResult<Word> apiCopyIntegersOut(Oop array, int* target, int max, int start);
ApiResult<Word> apiCopyIntegersIn(Oop array, const int* source, int max, int start);
ApiResult<Word> apiCopyFloatsOut(Oop array, float* target, int max, int start);
ApiResult<Word> apiCopyFloatsIn(Oop array, const float* source, int max, int start);

// ---- Classes and tests ----

ApiResult<Oop> apiClass(Oop oop);
ApiResult<int> apiClassType(Oop oop);
ApiResult<bool> apiIsKindOf(Oop oop, Oop classOop);

ApiResult<bool> apiIsArrayOfFloat(Oop oop);
ApiResult<bool> apiIsArrayOfInteger(Oop oop);
ApiResult<bool> apiIsBoolean(Oop oop);
ApiResult<bool> apiIsByteArray(Oop oop);
ApiResult<bool> apiIsByteLike(Oop oop);
ApiResult<bool> apiIsString(Oop oop);
template <typename Real>
ApiResult<bool> apiIsReal(Oop oop);

// These look only at the tag, and never fail.
ApiResult<bool> apiIsCharacter(Oop word);
ApiResult<bool> apiIsImmediate(Oop word);
ApiResult<bool> apiIsInteger(Oop word);

// ---- The registry, semaphores and interrupts ----

ApiResult<int> apiAllocRegistrySlot();
ApiResult<Oop> apiRegisteredAt(int slot);
ApiResult<Oop> apiRegisteredAtPut(int slot, Oop value);  // does not test the value

ApiResult<bool> apiSignalSemaphore(Oop oop);  // false for anything but a Semaphore; never fails

stPollHandler apiInstallPollHandler(stPollHandler handler);
void apiPostInterrupt();

// Windows needs no warning of a long computation.
inline void apiStartLongComputation(int /*estimate*/) {}
inline void apiFinishLongComputation() {}
