#include "prim/objectApi.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mman/boxing.h"
#include "mman/registrySlots.h"
#include "mman/scheduler.h"
#include "mman/storeCheck.h"
#include "stack/glue.h"
#include "stack/requests.h"
#include "stack/stackZone.h"
#include "tran/accessClass.h"
#include "tran/nmethod.h"

namespace {

using enum ApiError;

// ---- Kinds of object ----

// Asked only about a word that could be an oop.
using KindTest = bool (*)(Oop oop);

template <Access access>
bool isArrayLike(Oop oop) {
  return isPointers(oop) && basicAccessClass(oop, access) == registry(Slot::arrayClass);
}

template <Slot byteClass, Access access>
bool isBytesLike(Oop oop) {
  return isBytes(oop) && basicAccessClass(oop, access) == registry(byteClass);
}

constexpr KindTest isReadableArray = isArrayLike<Access::read>;
constexpr KindTest isWritableArray = isArrayLike<Access::readAndWrite>;
constexpr KindTest isReadableString = isBytesLike<Slot::byteStringClass, Access::read>;
constexpr KindTest isWritableString = isBytesLike<Slot::byteStringClass, Access::readAndWrite>;

template <KindTest isElement>
bool isArrayOf(Oop oop) {
  return isWritableArray(oop) && std::ranges::all_of(indexedSlotsOf(oop), isElement);
}

ApiError checkKind(Oop word, KindTest isRightKind) {
  if (!couldBeOop(word)) return invalidObject;
  return isRightKind(word) ? none : wrongKind;
}

ApiResult<bool> testKind(Oop word, KindTest isRightKind) {
  if (!couldBeOop(word)) return invalidObject;
  return isRightKind(word);
}

// ---- Finding elements ----

// Some of a body's slots or bytes, by position: an allocation may move the body itself.
struct Stretch {
  Word first;
  Word count;
};

Stretch indexedPart(Oop object) {
  if (isBytes(object)) return {0, byteSizeOf(object)};
  const Word count = indexedSlotsOf(object).size();
  return {slotCountOf(object) - count, count};
}

Stretch namedPart(Oop object) { return {0, indexedPart(object).first}; }

using Part = Stretch (*)(Oop object);

ApiResult<Word> positionOf(Oop object, KindTest isRightKind, Part partOf, int index) {
  if (const ApiError error = checkKind(object, isRightKind); error != none) return error;
  if (index < 1) return badArgument;
  const Stretch part = partOf(object);
  if (static_cast<Word>(index) > part.count) return beyondSize;
  return part.first + index - 1;
}

ApiResult<Oop> fetch(Oop object, KindTest isRightKind, Part partOf, int index) {
  const auto position = positionOf(object, isRightKind, partOf, index);
  if (position.failed()) return position.error;
  return slotAt(object, position.value);
}

ApiResult<Oop> storeAt(Oop object, Word position, ApiResult<Oop> element) {
  if (element.failed()) return element;
  if (!tryCheckStore(object, element.value)) return cannotRemember;
  return slotsOf(object)[position] = element.value;
}

ApiResult<Oop> storeOop(Oop object, Part partOf, int index, Oop value) {
  const auto position = positionOf(object, isPointers, partOf, index);
  if (position.failed()) return position.error;
  if (!couldBeOop(value)) return invalidObject;
  const auto stored = storeAt(object, position.value, value);
  return stored.failed() ? stored : object;
}

template <typename T>
ApiResult<Oop> storeValue(Oop array, int index, T value, ApiResult<Oop> (*box)(T)) {
  const auto position = positionOf(array, isWritableArray, indexedPart, index);
  if (position.failed()) return position.error;
  return storeAt(array, position.value, box(value));
}

// ---- Copying ----

// An empty body takes any start. Otherwise a copy of bytes must start at a byte, while a copy of
// slots may also start just past the last one.
ApiResult<Stretch> copyWindow(Oop object, KindTest isRightKind, int max, int start) {
  if (const ApiError error = checkKind(object, isRightKind); error != none) return error;
  if (max < 0) return badArgument;
  if (byteSizeOf(object) == 0) return Stretch{0, 0};
  const Stretch part = indexedPart(object);
  const Word lastStart = isBytes(object) ? part.count : part.count + 1;
  if (start < 1 || static_cast<Word>(start) > lastStart) return badArgument;
  const Word skipped = start - 1;
  return Stretch{part.first + skipped, std::min<Word>(part.count - skipped, max)};
}

// The C memory may be the body itself, or null when there is nothing to move.
ApiResult<Word> copyBytesOut(Oop object, KindTest isRightKind, void* target, int max, int start) {
  const auto window = copyWindow(object, isRightKind, max, start);
  if (window.failed()) return window.error;
  const auto [first, count] = window.value;
  if (count != 0) std::memmove(target, &bytesOf(object)[first], count);
  return count;
}

ApiResult<Word> copyBytesIn(Oop object, KindTest isRightKind, const void* source, int max,
                            int start) {
  const auto window = copyWindow(object, isRightKind, max, start);
  if (window.failed()) return window.error;
  const auto [first, count] = window.value;
  if (count != 0) std::memmove(&bytesOf(object)[first], source, count);
  return count;
}

template <typename T>
ApiResult<Word> copyValuesOut(Oop array, T* target, int max, int start,
                              ApiResult<T> (*unbox)(Oop)) {
  const auto window = copyWindow(array, isReadableArray, max, start);
  if (window.failed()) return window.error;
  for (Word i = 0; i < window.value.count; ++i) {
    const auto element = unbox(slotAt(array, window.value.first + i));
    if (element.failed()) return element.error;
    target[i] = element.value;
  }
  return window.value.count;
}

template <typename T>
ApiResult<Word> copyValuesIn(Oop array, const T* source, int max, int start,
                             ApiResult<Oop> (*box)(T)) {
  const auto window = copyWindow(array, isWritableArray, max, start);
  if (window.failed()) return window.error;
  for (Word i = 0; i < window.value.count; ++i) {
    const auto stored = storeAt(array, window.value.first + i, box(source[i]));
    if (stored.failed()) return stored.error;
  }
  return window.value.count;
}

// ---- Allocating ----

ApiResult<Oop> allocated(Oop object) {
  if (object == Oop::none) return noMemory;
  return object;
}

ApiResult<Oop> allocBytes(Slot byteClass, char fill, int size) {
  if (size < 0) return badArgument;
  if (static_cast<Word>(size) > kMaxIndexedSize) return noMemory;
  constexpr Word kOneInEveryByte = 0x01010101;
  const Fill fillWord{static_cast<Byte>(fill) * kOneInEveryByte};
  return allocated(allocObject(registry(byteClass), size, kNoPtrs, fillWord));
}

bool isRegistrySlot(int slot) { return slot >= 0 && Slot{slot} <= maxValidSysOopX(); }

stPollHandler userPollHandler = nullptr;

}  // namespace

bool couldBeOop(Oop word) {
  if (isImmediate(word)) return true;
  const Address address = bits(word);
  if ((address & kTagMask) != 0) return false;
  if (isGluePC(address) || isNMethodPC(address) || inStackZone(address)) return false;
  return address >= oldNewSpaceBoundary || eden.holds(address) || pastSpace.holds(address) ||
         futureSpace.holds(address);
}

// ---- C values and objects ----

// A char may be signed, but its code is the byte: 0x80 and above stay Latin-1 letters.
Oop apiCharacter(char value) { return character(static_cast<Byte>(value)); }

ApiResult<Oop> apiInteger(int value) {
  if (!fitsSmallInteger(value)) return badArgument;
  return smallInteger(value);
}

template <typename Real>
ApiResult<Oop> apiReal(Real value) {
  return allocated(realObject(value));
}

ApiResult<bool> apiBooleanValue(Oop oop) {
  if (const ApiError error = checkKind(oop, isBoolean); error != none) return error;
  return oop == trueOop();
}

ApiResult<int> apiCharacterValue(Oop oop) {
  if (const ApiError error = checkKind(oop, isCharacter); error != none) return error;
  return static_cast<int>(characterCode(oop));
}

ApiResult<int> apiIntegerValue(Oop oop) {
  if (const ApiError error = checkKind(oop, isSmallInteger); error != none) return error;
  return intValue(oop);
}

template <typename Real>
ApiResult<Real> apiRealValue(Oop oop) {
  if (!couldBeOop(oop)) return invalidObject;
  if (!isBytes(oop) || byteSizeOf(oop) < sizeof(Real)) return wrongKind;
  if (!isKindOf(oop, registry(kRealClass<Real>))) return wrongKind;
  return realValue<Real>(oop);
}

// ---- New objects ----

ApiResult<Oop> apiAllocArray(Oop fill, int size) {
  if (size < 0) return badArgument;
  if (!couldBeOop(fill)) return invalidObject;
  const Oop array = allocVSObj(registry(Slot::arrayClass), size);
  if (array == Oop::none) return noMemory;
  if (!tryCheckStore(array, fill)) return cannotRemember;
  std::ranges::fill(slotsOf(array), fill);
  return array;
}

ApiResult<Oop> apiAllocByteArray(char fill, int size) {
  return allocBytes(Slot::byteArrayClass, fill, size);
}

ApiResult<Oop> apiAllocString(char fill, int size) {
  return allocBytes(Slot::byteStringClass, fill, size);
}

ApiResult<Oop> apiAllocFsObject(Oop classOop) {
  if (!couldBeOop(classOop)) return invalidObject;
  if (instantiableType(classOop) != ClassType::fixed) return wrongKind;
  return allocated(allocFSObj(classOop));
}

ApiResult<Oop> apiAllocVsObject(Oop classOop, int size) {
  if (!couldBeOop(classOop)) return invalidObject;
  if (instantiableType(classOop) != ClassType::indexable) return wrongKind;
  if (size < 0) return badArgument;
  return allocated(allocVSObj(classOop, size));
}

// ---- Elements ----

ApiResult<Oop> apiBasicAt(Oop object, int index) {
  return fetch(object, isPointers, indexedPart, index);
}

ApiResult<Oop> apiInstVarAt(Oop object, int index) {
  return fetch(object, isPointers, namedPart, index);
}

ApiResult<Byte> apiByteAt(Oop object, int index) {
  const auto position = positionOf(object, isBytes, indexedPart, index);
  if (position.failed()) return position.error;
  return bytesOf(object)[position.value];
}

ApiResult<int> apiIntegerAt(Oop array, int index) {
  const auto element = fetch(array, isReadableArray, indexedPart, index);
  if (element.failed()) return element.error;
  return apiIntegerValue(element.value);
}

template <typename Real>
ApiResult<Real> apiRealAt(Oop array, int index) {
  const auto element = fetch(array, isReadableArray, indexedPart, index);
  if (element.failed()) return element.error;
  if (!isReal<Real>(element.value)) return wrongKind;
  return realValue<Real>(element.value);
}

ApiResult<Oop> apiBasicAtPut(Oop object, int index, Oop value) {
  return storeOop(object, indexedPart, index, value);
}

ApiResult<Oop> apiInstVarAtPut(Oop object, int index, Oop value) {
  return storeOop(object, namedPart, index, value);
}

ApiResult<Oop> apiByteAtPut(Oop object, int index, Byte value) {
  const auto position = positionOf(object, isBytes, indexedPart, index);
  if (position.failed()) return position.error;
  bytesOf(object)[position.value] = value;
  return object;
}

ApiResult<Oop> apiIntegerAtPut(Oop array, int index, int value) {
  return storeValue(array, index, value, apiInteger);
}

ApiResult<Oop> apiFloatAtPut(Oop array, int index, float value) {
  return storeValue(array, index, value, apiReal<float>);
}

ApiResult<Word> apiInstVarSize(Oop oop) {
  if (!couldBeOop(oop)) return invalidObject;
  return classFormat(objectClass(oop)).namedFields();
}

ApiResult<Word> apiIndexVarSize(Oop object) {
  if (const ApiError error = checkKind(object, isHeapObject); error != none) return error;
  return isHybridContext(object) ? 0 : indexedPart(object).count;
}

// ---- Copies ----

ApiResult<Word> apiCopyBytesOut(Oop object, void* target, int max, int start) {
  return copyBytesOut(object, isBytes, target, max, start);
}

ApiResult<Word> apiCopyBytesIn(Oop object, const void* source, int max, int start) {
  return copyBytesIn(object, isBytes, source, max, start);
}

ApiResult<Word> apiCopyStringOut(Oop string, char* target, int max, int start) {
  return copyBytesOut(string, isReadableString, target, max, start);
}

ApiResult<Word> apiCopyStringIn(Oop string, const char* source, int max, int start) {
  return copyBytesIn(string, isWritableString, source, max, start);
}

ApiResult<Word> apiCopyIntegersOut(Oop array, int* target, int max, int start) {
  return copyValuesOut(array, target, max, start, apiIntegerValue);
}

ApiResult<Word> apiCopyIntegersIn(Oop array, const int* source, int max, int start) {
  return copyValuesIn(array, source, max, start, apiInteger);
}

ApiResult<Word> apiCopyFloatsOut(Oop array, float* target, int max, int start) {
  return copyValuesOut(array, target, max, start, apiRealValue<float>);
}

ApiResult<Word> apiCopyFloatsIn(Oop array, const float* source, int max, int start) {
  return copyValuesIn(array, source, max, start, apiReal<float>);
}

// ---- Classes and tests ----

ApiResult<Oop> apiClass(Oop oop) {
  if (!couldBeOop(oop)) return invalidObject;
  return objectClass(oop);
}

static_assert(static_cast<int>(ClassType::notAClass) == stNotAClass &&
              static_cast<int>(ClassType::fixed) == stFixedSizeClass &&
              static_cast<int>(ClassType::indexable) == stIndexableClass);

ApiResult<int> apiClassType(Oop oop) {
  if (!couldBeOop(oop)) return invalidObject;
  return static_cast<int>(classType(oop));
}

ApiResult<bool> apiIsKindOf(Oop oop, Oop classOop) {
  if (!couldBeOop(oop) || !couldBeOop(classOop)) return invalidObject;
  return isKindOf(oop, classOop);
}

ApiResult<bool> apiIsArrayOfFloat(Oop oop) { return testKind(oop, isArrayOf<isReal<float>>); }
ApiResult<bool> apiIsArrayOfInteger(Oop oop) { return testKind(oop, isArrayOf<isSmallInteger>); }
ApiResult<bool> apiIsBoolean(Oop oop) { return testKind(oop, isBoolean); }
ApiResult<bool> apiIsByteLike(Oop oop) { return testKind(oop, isBytes); }
ApiResult<bool> apiIsString(Oop oop) { return testKind(oop, isWritableString); }

ApiResult<bool> apiIsByteArray(Oop oop) {
  return testKind(oop, isBytesLike<Slot::byteArrayClass, Access::readAndWrite>);
}

template <typename Real>
ApiResult<bool> apiIsReal(Oop oop) {
  return testKind(oop, isReal<Real>);
}

ApiResult<bool> apiIsCharacter(Oop word) { return isCharacter(word); }
ApiResult<bool> apiIsImmediate(Oop word) { return isImmediate(word); }
ApiResult<bool> apiIsInteger(Oop word) { return (bits(word) & kSmallIntegerBit) != 0; }

// ---- The registry, semaphores and interrupts ----

ApiResult<int> apiAllocRegistrySlot() {
  const Slot slot = allocSysOopSlot();
  if (slot == Slot::none) return noMemory;
  return static_cast<int>(slot);
}

ApiResult<Oop> apiRegisteredAt(int slot) {
  if (!isRegistrySlot(slot)) return badArgument;
  return registry(Slot{slot});
}

ApiResult<Oop> apiRegisteredAtPut(int slot, Oop value) {
  if (!isRegistrySlot(slot)) return badArgument;
  registerSysOop(value, Slot{slot});
  return value;
}

ApiResult<bool> apiSignalSemaphore(Oop oop) {
  if (!couldBeOop(oop) || !isKindOf(oop, registry(Slot::semaphoreClass))) return false;
  asynchSignal(oop);
  return true;
}

stPollHandler apiInstallPollHandler(stPollHandler handler) {
  setRequestHandler(Request::userPoll, handler);
  return std::exchange(userPollHandler, handler);
}

void apiPostInterrupt() { setRequest(Request::userPoll); }

template ApiResult<Oop> apiReal(float);
template ApiResult<Oop> apiReal(double);
template ApiResult<float> apiRealValue(Oop);
template ApiResult<double> apiRealValue(Oop);
template ApiResult<float> apiRealAt(Oop, int);
template ApiResult<double> apiRealAt(Oop, int);
template ApiResult<bool> apiIsReal<float>(Oop);
template ApiResult<bool> apiIsReal<double>(Oop);
