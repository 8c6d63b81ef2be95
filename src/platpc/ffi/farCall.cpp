/*
 * Calls a 16-bit function by laying out its arguments in a descriptor on the engine's own stack
 * and handing that to DRUV16CallFar. pdCallFar checks the limits, sizes and initialises the
 * descriptor, and lets pushArguments fill it through StackImage, which keeps its position in the
 * descriptor itself. Arguments are first converted to a form that has an address and only then
 * pushed, because the image holds raw addresses. The value that comes back is turned into an
 * object by answerOfFarCall before the descriptor's frame ends. A refusal at any step before the
 * call fills the error block, and the function is not run.
 */
#include "platpc/ffi/farCall.h"

#include <algorithm>
#include <cstring>

#include "ext/ffi/cValues.h"
#include "platpc/ffi/partner.h"
#include "platpc/os/platform.h"

namespace {

using enum CTypeKind;

constexpr Word kFarWordBytes = 2;
constexpr Word kWidestScalar = sizeof(CValue);
constexpr Word kSpareBytes = 8;  // the partner may use these, behind the result's room

std::optional<FarResultCode> resultCodeOf(CTypeKind kind) {
  switch (kind) {
    case signedChar: return FarResultCode::signedByte;
    case unsignedChar: return FarResultCode::unsignedByte;
    // Signed and unsigned shorts are fetched alike. The difference is not lost, since
    // answerOfFarCall still gets the original kind.
    case signedShort:
    case unsignedShort:
    case nearPointer:
    case shortHandle: return FarResultCode::word;
    case signedInt:
    case signedLong: return FarResultCode::signedLong;
    case unsignedInt:
    case unsignedLong:
    case farPointer:
    case flatPointer:
    case procedurePointer:
    case bytePointer:
    case longHandle: return FarResultCode::unsignedLong;
    case singleFloat: return FarResultCode::singleFloat;
    case doubleFloat:
    case longDouble: return FarResultCode::doubleFloat;
    case objectReference: return FarResultCode::objectReference;
    case composite: return FarResultCode::composite;
    case nothing: return FarResultCode::nothing;
    default: return std::nullopt;
  }
}

// ---- Arguments ----

struct Argument {
  CTypeKind kind;
  Oop value;      // of a string, its addressable form; none if it has none
  bool isString;  // and is passed as the address of its characters
};

// May allocate.
Argument prepared(CTypeKind kind, Oop value) {
  const bool takesString = kind == farPointer || kind == procedurePointer || kind == longHandle;
  // The addressable form may be none. That is not noticed here but in push, which then refuses the
  // argument.
  if (takesString && isCString(value)) return {kind, addressableForm(value), true};
  return {kind, value, false};
}

// An address that means something to 16-bit code as it is.
std::optional<Address> farAddressOf(Oop oop) {
  return isNil(oop) || isCPointer(oop) ? cAddressOf(oop) : cWordOf(oop);
}

std::optional<Address> addressOfBytes(Oop oop) {
  if (isBytes(oop)) return headerOf(oop).dataPtr;
  if (isNil(oop) || isCPointer(oop)) return cAddressOf(oop);
  if (CDatumClassX == Slot::none || !isKindOf(oop, registry(CDatumClassX))) return std::nullopt;
  const Oop data = datumData(oop);
  // A datum without data is passed as a null pointer and not refused.
  return data != Oop::none ? headerOf(data).dataPtr : 0;
}

// Fills a descriptor's argument area from its low end. Every push answers false for a value that
// is missing or finds no room.
struct StackImage {
  FarCallDescriptor& descriptor;
  Word capacity;

  bool pushBytes(const void* bytes, Word count) const {
    const Word width = roundUpToEven(count);
    // argumentBytes never exceeds capacity, so the subtraction cannot wrap. A 3-byte struct takes
    // 4 bytes, the last of them zero.
    if (width > capacity - descriptor.argumentBytes) return false;
    Byte* slot = descriptor.argumentArea() + descriptor.argumentBytes;
    std::fill_n(slot, width, 0);
    std::copy_n(static_cast<const Byte*>(bytes), count, slot);
    descriptor.argumentBytes += width;
    return true;
  }

  bool pushScalar(CTypeKind kind, std::optional<CValue> value) const {
    const auto width = farStackWidth(kind, 0);
    return value && width && pushBytes(&*value, *width);
  }

  bool pushFixUp(std::optional<Address> flat) const {
    // Taken before the push, which moves argumentBytes on. The slot is recorded only once the push
    // has succeeded, so fixUps never names a slot that was not filled.
    Byte* slot = descriptor.argumentArea() + descriptor.argumentBytes;
    if (descriptor.fixUpCount == descriptor.fixUps.size()) return false;
    if (!pushScalar(bytePointer, flat)) return false;
    descriptor.fixUps[descriptor.fixUpCount++] = slot;
    return true;
  }

  bool pushString(std::optional<Address> flat) const {
    // Under Win32s the flat address goes in with a fix-up and is converted later. Elsewhere it is
    // translated to 16:16 here, and without the translation function the string is refused.
    if (isWin32s()) return pushFixUp(flat);
    return flat && DRUV16Xlate3216 != nullptr && pushScalar(farPointer, DRUV16Xlate3216(*flat));
  }

  bool pushComposite(Oop data) const {
    return data != Oop::none && pushBytes(bodyOf<Byte>(data), byteSizeOf(data));
  }

  // Does not allocate.
  bool push(const Argument& argument) const {
    const auto [kind, value, isString] = argument;
    if (isString) return value != Oop::none && pushString(cAddressOf(value));
    // farStackWidth has a width for both kinds, so they must be turned away here, before the
    // general cases below.
    if (kind == longDouble || kind == flatPointer) return false;
    if (kind == composite) return pushComposite(compositeData(value));
    if (kind == bytePointer) return pushFixUp(addressOfBytes(value));
    if (isPointerKind(kind)) return pushScalar(kind, farAddressOf(value));
    // A char fills its slot as a short does.
    return pushScalar(kind, cValueOf(kind <= unsignedChar ? signedShort : kind, value));
  }
};

// Answers the number, in stack order, of an argument that is refused, or 0.
Word pushArguments(const CCall& call, bool isPascal, const StackImage& image) {
  const Word count = call.count();
  const std::span arguments{static_cast<Argument*>(__builtin_alloca(count * sizeof(Argument))),
                            count};
  for (Word i = 0; i < count; ++i) {
    // The image is filled from its low end, so a Pascal call is turned round: of three arguments,
    // the first goes to index 2.
    arguments[isPascal ? count - 1 - i : i] = {call.kindAt(i), call.argumentAt(i), false};
  }
  // All preparation, which may allocate, is finished before the first push. Pushes store addresses
  // of object bodies, which a later allocation could make stale.
  for (Argument& argument : arguments) argument = prepared(argument.kind, argument.value);
  for (Word i = 0; i < count; ++i) {
    // The number counts from the low end of the stack. If a Pascal call with three arguments has
    // its first one refused, the answer is 3.
    if (!image.push(arguments[i])) return i + 1;
  }
  return 0;
}

// ---- The result ----

Oop answerOfFarCall(CTypeKind kind, const CValue& value, Word structSize, Oop resultObject,
                    CallErrorBlock& error) {
  // A struct of up to 4 bytes lies in the value itself. For a larger one, say 6 bytes, the value
  // is its address.
  const Byte* structBytes = structSize <= kWordBytes ? reinterpret_cast<const Byte*>(&value)
                                                     : pointerAt<Byte>(static_cast<Address>(value));
  // No byte comes back from 16-bit code with a sign.
  const CResult result{kind == signedChar ? unsignedChar : kind, false, 0, value};
  return answerOfCall(result, {structBytes, structSize}, resultObject, error);
}

}  // namespace

std::optional<Word> farStackWidth(CTypeKind kind, Word structSize) {
  if (kind > longHandle || !isArgumentKind(kind)) return std::nullopt;
  if (kind == composite) return roundUpToEven(structSize);
  if (kind == doubleFloat || kind == longDouble) return sizeof(double);
  // These comparisons rely on the order of the enumerators in CTypeKind: the chars and shorts come
  // first, and nothing after longHandle can be passed.
  const bool isShort = kind <= unsignedShort || kind == nearPointer || kind == shortHandle;
  return isShort ? kFarWordBytes : kWordBytes;
}

Oop pdCallFar(const CCall& call, Oop& resultObject, CallErrorBlock& error) {
  const CTypeKind resultKind = call.resultKind();
  const Word structSize = resultKind == composite ? call.resultStructSize : 0;
  // The limit on the count, 0x8000 / 2 = 16384, also keeps the multiplication below from
  // overflowing and bounds what pushArguments takes from the stack.
  if (DRUV16InitCall == nullptr || DRUV16CallFar == nullptr || structSize > kMaxFarStackBytes ||
      call.count() > kMaxFarStackBytes / kFarWordBytes) {
    return error.refuse(CallError::unsupported);
  }

  const Word resultRoom = roundUpToEven(structSize);
  // An upper bound, not the exact size: two arguments and a structSize of 10 give 2 * 8 + 10 = 26.
  // The second limit cannot wrap, as the struct result was checked above. Should the room still be
  // too small, pushBytes refuses the argument.
  const Word capacity = std::min(
      kWidestScalar * call.count() + roundUpToEven(std::min(call.structSize, kMaxFarStackBytes)),
      kMaxFarStackBytes - resultRoom);
  // With a capacity of 26 and no struct result this is 288 + 26 + 8 = 322, rounded up to 324.
  const Word bytes = roundUpToWord(sizeof(FarCallDescriptor) + capacity + resultRoom + kSpareBytes);
  auto& descriptor = *static_cast<FarCallDescriptor*>(__builtin_alloca(bytes));
  std::memset(&descriptor, 0, bytes);
  DRUV16InitCall(&descriptor);
  descriptor.function = call.function;
  // StackImage counts upwards from these two fields, so both must be zero before the first push.
  descriptor.argumentBytes = 0;
  descriptor.fixUpCount = 0;

  const bool isPascal = (call.flags & kFarCConvention) == 0;
  const Word refused = pushArguments(call, isPascal, {descriptor, capacity});
  if (refused != 0) return error.refuse(CallError::badArgument, refused);

  const auto resultCode = resultCodeOf(resultKind);
  if (!resultCode) return error.refuse(CallError::badArgument);
  descriptor.resultCode = *resultCode;
  if (resultKind == composite) descriptor.resultStructSize = structSize;

  // Starts at zero, so bytes that a narrower result does not fill are defined.
  CValue value = 0;
  DRUV16CallFar(isPascal, &descriptor, &value);
  return answerOfFarCall(resultKind, value, structSize, resultObject, error);
}
