#include "ext/ffi/cValues.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "ext/primUtils.h"
#include "mman/boxing.h"
#include "mman/storeCheck.h"

namespace {

constexpr CValue kUnconvertibleAnswer = ~CValue{0};

// No class is none, so a class that the image has not registered matches nothing.
Oop registeredClass(Slot slot) { return slot != Slot::none ? registry(slot) : Oop::none; }

Oop datumOfKind(Oop oop, Slot classSlot) {
  if (!hasSlots(oop, 1) || !isKindOf(oop, registeredClass(classSlot))) return Oop::none;
  return slotAt(oop, DatumField::datum);
}

Oop dataOfKind(Oop oop, Slot classSlot) {
  const Oop data = datumOfKind(oop, classSlot);
  const bool isData =
      data != Oop::none && isBytes(data) && isKindOf(data, registry(Slot::cDataClass));
  return isData ? data : Oop::none;
}

// ---- Integers ----

// The low 64 bits of a LargeInteger of any size.
CValue lowBitsOf(Oop largeInteger) {
  const auto digits = bytesOf(largeInteger);
  CValue magnitude = 0;
  std::copy_n(digits.begin(), std::min(digits.size(), sizeof magnitude),
              reinterpret_cast<Byte*>(&magnitude));
  return isInstanceOf(largeInteger, Slot::largeNegativeIntegerClass) ? -magnitude : magnitude;
}

// The low `bytes` of a value, widened to all eight.
CValue extended(CValue value, Word bytes, Signedness signedness) {
  const Word unusedBits = (sizeof value - bytes) * CHAR_BIT;
  value <<= unusedBits;
  return signedness == Signedness::isSigned ? static_cast<std::int64_t>(value) >> unusedBits
                                            : value >> unusedBits;
}

Oop integerOf(CValue value, Word bytes, Signedness signedness) {
  return cValueToSTOop(extended(value, bytes, signedness), signedness);
}

// Integers narrower than a word are passed as a word.
std::optional<CValue> integerValueOf(CTypeKind kind, Oop oop) {
  return stOopToCValue(oop, std::max(sizeOfKind(kind), kWordBytes));
}

// ---- Reals ----

std::optional<CValue> realValueOf(CTypeKind kind, Oop oop) {
  const bool single = kind == CTypeKind::singleFloat;
  const auto encoded = [single](double real) -> CValue {
    return single ? std::bit_cast<Word>(static_cast<float>(real)) : std::bit_cast<CValue>(real);
  };
  // A real of the right width keeps its bits, which the floating-point unit might change.
  if (single ? isReal<float>(oop) : isReal<double>(oop)) {
    CValue value = 0;
    std::memcpy(&value, bodyOf<Byte>(oop), byteSizeOf(oop));
    return value;
  }
  if (isSmallInteger(oop)) return encoded(intValue(oop));
  if (isReal<float>(oop)) return encoded(realValue<float>(oop));
  if (isReal<double>(oop)) return encoded(realValue<double>(oop));
  return std::nullopt;
}

Oop realOf(CTypeKind kind, CValue value) {
  const bool single = kind == CTypeKind::singleFloat;
  const Oop realClass = registry(single ? Slot::floatClass : Slot::doubleClass);
  if (isNil(realClass)) return Oop::none;
  return newByteObject(realClass, &value, single ? sizeof(float) : sizeof(double));
}

// ---- Strings ----

// The bytes themselves if a NUL follows them or can be put into their padding, else a copy.
Oop terminatedForm(Oop bytes) {
  const Word size = byteSizeOf(bytes);
  if (hasFixedBody(bytes)) return bytes;
  if (size % kWordBytes != 0) {
    bodyOf<Byte>(bytes)[size] = 0;
    return bytes;
  }
  if (size != 0 && bytesOf(bytes).back() == 0) return bytes;

  const Oop copy = allocObject(objectClass(bytes), size + 1, kNoPtrs, kZeroFill);
  if (copy != Oop::none) std::ranges::copy(bytesOf(bytes), bytesOf(copy).begin());
  return copy;
}

Oop encodedForm(Oop string, Word bytesPerCharacter) {
  const Word size = byteSizeOf(string);
  const Oop copy =
      allocObject(registry(Slot::byteArrayClass), size + bytesPerCharacter, kNoPtrs, kZeroFill);
  if (copy == Oop::none) return Oop::none;
  const auto characters = elementsOf<char>(copy).first(size / bytesPerCharacter);
  return copySubStringToC(string, 0, characters) ? copy : Oop::none;
}

Oop cStringForm(Oop string) {
  if (!isInstanceOf(string, platformStringClassX)) {
    if (isKindOf(string, registry(Slot::byteStringClass))) return encodedForm(string, 1);
    if (isKindOf(string, registry(Slot::twoByteStringClass))) return encodedForm(string, 2);
  }
  return terminatedForm(string);
}

// ---- Addresses ----

Address bodyAddress(Oop object) { return headerOf(object).dataPtr; }

std::optional<Address> pointerValueOf(CTypeKind kind, Oop oop) {
  if (kind == CTypeKind::bytePointer) {
    if (isImmediate(oop)) return std::nullopt;
    return isBytes(oop) ? bodyAddress(oop) : cAddressOf(oop);
  }
  const Oop addressable = addressableForm(oop);
  return addressable != Oop::none ? cAddressOf(addressable) : std::nullopt;
}

Address addressOfAnswer(Oop answer) {
  if (isLargeInteger(answer)) return lowBitsOf(answer);
  if (isPointers(answer) && !isCPointer(answer)) return 0;
  return pointerValueOf(CTypeKind::flatPointer, answer).value_or(0);
}

}  // namespace

bool isCPointer(Oop oop) {
  return hasSlots(oop, 1) &&
         inheritsFrom(objectClass(oop),
                      {registeredClass(CPointerClassX), registeredClass(CCompositePointerClassX),
                       registeredClass(CProcedurePointerClassX), registeredClass(CCallbackClassX)});
}

bool isCString(Oop oop) {
  return isBytes(oop) && inheritsFrom(objectClass(oop), {registry(Slot::byteStringClass),
                                                         registry(platformStringClassX),
                                                         registry(Slot::twoByteStringClass)});
}

Oop compositeData(Oop oop) { return dataOfKind(oop, CCompositeClassX); }
Oop datumData(Oop oop) { return dataOfKind(oop, CDatumClassX); }

Oop newDatum(Oop datumClass, Oop datum, Oop type) {
  if (datum == Oop::none || classType(datumClass) == ClassType::notAClass) return Oop::none;
  const ClassFormat format = classFormat(datumClass);
  if (format.isByteIndexable() || format.namedFields() < DatumField::count) return Oop::none;

  const Oop object = allocFSObj(datumClass);
  if (object == Oop::none) return Oop::none;
  storeSlot(object, DatumField::datum, datum);
  storeSlot(object, DatumField::type, type);
  return object;
}

Oop newCData(Word bytes) {
  if (bytes > kMaxIndexedSize) return Oop::none;
  return allocObject(registry(Slot::cDataClass), bytes, kNoPtrs, kZeroFill);
}

std::optional<CValue> stOopToCValue(Oop oop, Word size) {
  if (isSmallInteger(oop)) return std::int64_t{intValue(oop)};
  if (isCharacter(oop)) return characterCode(oop);
  if (!isLargeInteger(oop)) return std::nullopt;
  const Word digits = byteSizeOf(oop);
  if (size == sizeof(CValue) ? digits > size : digits != kWordBytes) return std::nullopt;
  return lowBitsOf(oop);
}

Oop cValueToSTOop(CValue value, Signedness signedness) {
  const bool negative = signedness == Signedness::isSigned && static_cast<std::int64_t>(value) < 0;
  return integerObject(negative ? -value : value, negative);
}

Oop addressableForm(Oop oop) { return isCString(oop) ? cStringForm(oop) : oop; }

Oop addressedObject(Oop addressable) {
  if (isBytes(addressable)) return cWordOf(addressable) ? Oop::none : addressable;
  return isCPointer(addressable) ? Oop::none : datumData(addressable);
}

std::optional<Address> cAddressOf(Oop addressable) {
  if (const auto number = cWordOf(addressable)) return number;
  if (isCPointer(addressable)) return cWordOf(slotAt(addressable, DatumField::datum));
  if (const Oop bytes = addressedObject(addressable); bytes != Oop::none) return bodyAddress(bytes);
  return isNil(addressable) ? std::optional<Address>{0} : std::nullopt;
}

const char* coerceToCString(Oop string) {
  const Oop terminated = isBytes(string) ? cStringForm(string) : Oop::none;
  return terminated != Oop::none ? bodyOf<char>(terminated) : nullptr;
}

std::optional<CValue> cValueOf(CTypeKind kind, Oop oop) {
  switch (familyOf(kind)) {
    case KindFamily::signedInteger:
    case KindFamily::unsignedInteger: return integerValueOf(kind, oop);
    case KindFamily::real: return realValueOf(kind, oop);
    case KindFamily::pointer: return pointerValueOf(kind, oop);
    case KindFamily::reference: return bits(oop);
    case KindFamily::boolean:
      if (!isBoolean(oop)) return std::nullopt;
      return oop == trueOop();
    default: return std::nullopt;
  }
}

Oop objectOfCValue(CTypeKind kind, CValue value) {
  const Word size = sizeOfKind(kind);
  switch (familyOf(kind)) {
    case KindFamily::signedInteger: return integerOf(value, size, Signedness::isSigned);
    case KindFamily::unsignedInteger: return integerOf(value, size, Signedness::isUnsigned);
    case KindFamily::real: return realOf(kind, value);
    case KindFamily::boolean: return booleanOop(extended(value, size, Signedness::isUnsigned) != 0);
    case KindFamily::pointer: return unsignedObject(value);
    case KindFamily::reference: return asOop(value);
    case KindFamily::nothing: return nilOop();
    case KindFamily::status:
      return kind == CTypeKind::hresult ? signedObject(value) : unsignedObject(value);
    default: return Oop::none;
  }
}

CValue cValueOfAnswer(CTypeKind kind, Oop answer) {
  switch (familyOf(kind)) {
    case KindFamily::real: return realValueOf(kind, answer).value_or(0);
    case KindFamily::pointer: return addressOfAnswer(answer);
    case KindFamily::nothing: return 0;
    case KindFamily::boolean:
      // The widest boolean may also be answered as a number.
      if (kind == CTypeKind::boolean64 && isSmallInteger(answer)) return intValue(answer);
      return answer == trueOop();
    default: return integerValueOf(kind, answer).value_or(kUnconvertibleAnswer);
  }
}

void copyCompositeAnswer(Oop answer, std::span<Byte> result) {
  const Oop data = isBytes(answer) ? answer : compositeData(answer);
  std::ranges::fill(result, 0);
  if (data == Oop::none) return;
  std::copy_n(bytesOf(data).begin(), std::min<Word>(byteSizeOf(data), result.size()),
              result.begin());
}
