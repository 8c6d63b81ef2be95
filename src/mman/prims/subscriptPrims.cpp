// Reading and writing one field or element. Translated code does the common cases of some of these
// inline and comes here for the rest.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "mman/boxing.h"
#include "mman/prims/bulkPrims.h"
#include "mman/prims/objectPrims.h"
#include "mman/storeCheck.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

// ---- What a byte object can hold ----
//
// A codec names the Unit in memory, and converts it to an object (none: no room) and back.

struct AnyUnit {
  // For integers every bit pattern is a value, so a read has nothing to refuse. The codecs for
  // characters and reals bring a test of their own.
  static bool isReadable(auto /*unit*/) { return true; }
};

template <typename T>
struct SmallIntegerCodec : AnyUnit {
  using Unit = T;
  static Oop toObject(T unit) { return smallInteger(unit); }
  static std::optional<T> toUnit(Oop value) {
    using Limits = std::numeric_limits<T>;
    // The range is tested before the cast, which would otherwise wrap: for a Byte, 256 is refused
    // and not stored as 0.
    if (!isSmallIntegerIn(value, Limits::min(), Limits::max())) return std::nullopt;
    return static_cast<T>(intValue(value));
  }
};

template <typename T, Word kHighestCode = std::numeric_limits<T>::max()>
struct CharacterCodec {
  using Unit = T;
  // A lower kHighestCode than the unit can hold cuts both ways: a larger code in memory makes the
  // read fail, and a character above it is refused by toUnit.
  static bool isReadable(Word unit) { return unit <= kHighestCode; }
  static Oop toObject(T unit) { return character(unit); }
  static std::optional<T> toUnit(Oop value) {
    if (!isCharacterUpTo(value, kHighestCode)) return std::nullopt;
    return static_cast<T>(characterCode(value));
  }
};

// A value of 32 bits may need an object of its own, so the conversions come from boxing, and
// toObject can answer none for want of room.
struct ULongCodec : AnyUnit {
  using Unit = std::uint32_t;
  static constexpr auto toObject = unsignedObject;
  static constexpr auto toUnit = unsignedValue;
};

struct LongCodec : AnyUnit {
  using Unit = std::int32_t;
  static constexpr auto toObject = signedObject;
  static constexpr auto toUnit = signedValue;
};

template <typename Real>
struct RealCodec {
  using Unit = Real;
  // Infinities and NaNs are not turned into objects; unitAt fails on them with Failure::general.
  static bool isReadable(Real unit) { return std::isfinite(unit); }
  static constexpr auto toObject = realObject<Real>;
  static std::optional<Real> toUnit(Oop value) {
    // Small integers are accepted and converted, which can round: 16777217 becomes 16777216 in a
    // float.
    if (isSmallInteger(value)) return static_cast<Real>(intValue(value));
    if (isReal<Real>(value)) return realValue<Real>(value);
    // Widens a float for the double codec. For the float codec this repeats the test above, so a
    // double is refused there and not narrowed.
    if (isReal<float>(value)) return realValue<float>(value);
    return std::nullopt;
  }
};

using ByteCodec = SmallIntegerCodec<Byte>;
using StringCodec = CharacterCodec<Byte>;

// ---- Units of byte objects ----

// Whether an index counts whole units, or bytes whatever the unit's size and alignment.
enum class Indexing { byUnit, byByte };

// Where an access goes, or else why it cannot.
struct Place {
  // Null means that the access failed, and only then does the failure beside it count.
  Byte* at = nullptr;
  Failure failure = Failure::general;
};

template <typename Unit, Indexing kIndexing>
Place locate(Oop object, Oop index) {
  if (!isBytes(object)) return {.failure = Failure::inappropriate};
  if (!isSmallInteger(index)) return {.failure = Failure::badArgument};
  // Tested before 1 is subtracted, since an index of 0 would wrap in the unsigned offset.
  if (intValue(index) < 1) return {.failure = Failure::outOfRange};
  const Word offset = (intValue(index) - 1) * (kIndexing == Indexing::byUnit ? sizeof(Unit) : 1);
  const auto bytes = bytesOf(object);
  // The whole unit must fit, not just its first byte. For 16-bit units, index 3 by unit gives
  // offset 4 and needs 6 bytes; index 3 by byte gives offset 2 and needs 4.
  if (offset + sizeof(Unit) > bytes.size()) return {.failure = Failure::outOfRange};
  return {.at = &bytes[offset]};
}

template <typename Codec, Indexing kIndexing = Indexing::byUnit, int kArguments = 1>
Oop unitAt(Oop receiver, Oop index) {
  typename Codec::Unit unit;
  const Place place = locate<decltype(unit), kIndexing>(receiver, index);
  if (place.at == nullptr) return fail(place.failure, kArguments);
  // Copied, because with byte indexing the address need not be aligned for the unit.
  std::memcpy(&unit, place.at, sizeof unit);
  if (!Codec::isReadable(unit)) return fail(Failure::general, kArguments);
  return answerAllocated(Codec::toObject(unit), kArguments);
}

template <typename Codec, Indexing kIndexing = Indexing::byUnit, int kArguments = 2>
Oop unitAtPut(Oop receiver, Oop index, Oop value) {
  const Place place = locate<typename Codec::Unit, kIndexing>(receiver, index);
  if (place.at == nullptr) return fail(place.failure, kArguments);
  // Converted before anything is written, so a value that does not fit leaves the object
  // unchanged.
  const auto unit = Codec::toUnit(value);
  if (!unit) return fail(Failure::badArgument, kArguments);
  // A byte object holds no references, so this write needs no store check, unlike the one in
  // fieldAtPut.
  std::memcpy(place.at, &*unit, sizeof *unit);
  return value;
}

template <typename Codec>
void addAccessors(Word atNumber, Word atPutNumber) {
  addCPrimitives({{atNumber, unitAt<Codec>}, {atPutNumber, unitAtPut<Codec>}});
}

template <typename Codec>
void addByteOffsetAccessors(Word atNumber, Word atPutNumber) {
  addCPrimitives({{atNumber, unitAt<Codec, Indexing::byByte>},
                  {atPutNumber, unitAtPut<Codec, Indexing::byByte>}});
}

// ---- Fields of any object ----
//
// kExtra is 1 for the mirror primitives, which take the object as one more argument.

using Fields = std::span<Oop> (*)(Oop object);

// A byte object gets an empty span, so each index into it fails as out of range.
std::span<Oop> instanceVariablesOf(Oop object) {
  return isPointers(object) ? namedSlotsOf(object) : std::span<Oop>{};
}

template <Fields kFields, int kExtra>
Oop fieldAt(Oop object, Oop index) {
  if (isImmediate(object)) return fail(Failure::inappropriate, 1 + kExtra);
  if (!isSmallInteger(index)) return fail(Failure::badArgument, 1 + kExtra);
  // Immediates are turned away before this, as they have no slots for kFields to find.
  const auto fields = kFields(object);
  if (!inBounds(index, fields)) return fail(Failure::outOfRange, 1 + kExtra);
  return fields[intValue(index) - 1];
}

template <Fields kFields, int kExtra>
Oop fieldAtPut(Oop object, Oop index, Oop value) {
  if (isImmediate(object)) return fail(Failure::inappropriate, 2 + kExtra);
  if (!isSmallInteger(index)) return fail(Failure::badArgument, 2 + kExtra);
  const auto fields = kFields(object);
  if (!inBounds(index, fields)) return fail(Failure::outOfRange, 2 + kExtra);
  // The index counts from the start of the chosen fields, but storeSlot counts from the object's
  // first slot. With 2 named fields, index 3 among the indexed ones is slot 4.
  storeSlot(object, &fields[intValue(index) - 1] - slotsOf(object).data(), value);
  return value;
}

template <int kExtra>
Oop objectAt(Oop object, Oop index) {
  // Bytes are answered as integers here even if the object is a string; the accessors with
  // StringCodec answer characters.
  return isBytes(object) ? unitAt<ByteCodec, Indexing::byUnit, 1 + kExtra>(object, index)
                         : fieldAt<indexedSlotsOf, kExtra>(object, index);
}

template <int kExtra>
Oop objectAtPut(Oop object, Oop index, Oop value) {
  return isBytes(object) ? unitAtPut<ByteCodec, Indexing::byUnit, 2 + kExtra>(object, index, value)
                         : fieldAtPut<indexedSlotsOf, kExtra>(object, index, value);
}

template <int kExtra>
Oop objectSize(Oop object) {
  if (isImmediate(object)) return fail(Failure::inappropriate, kExtra);
  const Word size = isBytes(object) ? byteSizeOf(object) : indexedSlotsOf(object).size();
  // Size 0 is ambiguous: an empty instance of an indexable class answers 0, while an object whose
  // class has no indexed part fails.
  if (size == 0 && !classFormat(objectClass(object)).isIndexable()) {
    return fail(Failure::inappropriate, kExtra);
  }
  return smallInteger(size);
}

template <int kExtra>
constexpr auto instVarAt = fieldAt<instanceVariablesOf, kExtra>;

template <int kExtra>
constexpr auto instVarAtPut = fieldAtPut<instanceVariablesOf, kExtra>;

// A hybrid context has no body to look into.
template <auto kPrimitive, typename... Arguments>
Oop mirrored(Oop /*mirror*/, Oop object, Arguments... arguments) {
  // The count for fail covers the object and the arguments after it, but not the mirror, which is
  // the receiver. For the same reason the wrapped primitives are instantiated with kExtra 1.
  if (isHybridContext(object)) return fail(Failure::unsupported, 1 + sizeof...(arguments));
  return kPrimitive(object, arguments...);
}

using Primitive1 = Oop (*)(Oop, Oop);
using Primitive2 = Oop (*)(Oop, Oop, Oop);
using Primitive3 = Oop (*)(Oop, Oop, Oop, Oop);

// The declared pointer type is what lets the compiler deduce Arguments, so it has to match the
// number of arguments that the wrapped primitive takes.
constexpr Primitive2 mirrorAt = mirrored<objectAt<1>>;
constexpr Primitive3 mirrorAtPut = mirrored<objectAtPut<1>>;
constexpr Primitive1 mirrorSize = mirrored<objectSize<1>>;
constexpr Primitive2 mirrorInstVarAt = mirrored<instVarAt<1>>;
constexpr Primitive3 mirrorInstVarAtPut = mirrored<instVarAtPut<1>>;

// ---- Characters ----

Oop charAsInteger(Oop receiver) {
  if (!isCharacter(receiver)) return fail(Failure::inappropriate, 0);
  return smallInteger(characterCode(receiver));
}

Oop charWithValue(Oop /*receiver*/, Oop code) {
  if (!isCount(code)) return fail(Failure::badArgument, 1);
  return character(intValue(code));
}

// A constant, which holds only for a little-endian processor. The accessors above copy units in
// the processor's own byte order, so the two must agree.
Oop isBigEndian(Oop /*receiver*/) { return falseOop(); }

// ---- Streams over strings ----

bool hasPositionAnd(Word limitField, Oop stream) {
  // This one size test also covers the position and the collection, as long as those fields come
  // before the limit's.
  return hasSlots(stream, limitField + 1) &&
         isSmallInteger(slotAt(stream, StreamField::position)) &&
         isSmallInteger(slotAt(stream, limitField));
}

std::int32_t positionOf(Oop stream) { return intValue(slotAt(stream, StreamField::position)); }

Place locateNext(Oop stream, Word limitField) {
  if (!hasPositionAnd(limitField, stream)) return {.failure = Failure::badReceiver};
  const std::int32_t position = positionOf(stream);
  // The position counts the characters already passed. With a limit of 5, position 4 still leads
  // to the character at index 5, and position 5 is out of range.
  if (position >= intValue(slotAt(stream, limitField))) return {.failure = Failure::outOfRange};
  const Oop string = slotAt(stream, StreamField::collection);
  if (!isInstanceOf(string, Slot::byteStringClass)) return {.failure = Failure::general};
  // The limit is the stream's own claim, so the index is checked again against the string's real
  // size. A negative position is caught here too, as its index is below 1.
  return locate<Byte, Indexing::byUnit>(string, smallInteger(position + 1));
}

// Call it only after locateNext has succeeded, which shows that the position is a small integer.
void advance(Oop stream) {
  storeSlot(stream, StreamField::position, smallInteger(positionOf(stream) + 1));
}

Oop streamNext(Oop receiver) {
  const Place place = locateNext(receiver, StreamField::readLimit);
  if (place.at == nullptr) return fail(place.failure, 0);
  advance(receiver);
  return character(*place.at);
}

Oop streamNextPut(Oop receiver, Oop value) {
  const Place place = locateNext(receiver, StreamField::writeLimit);
  if (place.at == nullptr) return fail(place.failure, 1);
  // Checked before the write and before the advance, so a refused value leaves both string and
  // position alone.
  const auto unit = StringCodec::toUnit(value);
  if (!unit) return fail(Failure::badArgument, 1);
  *place.at = *unit;
  advance(receiver);
  return value;
}

Oop streamAtEnd(Oop receiver) {
  if (!hasPositionAnd(StreamField::readLimit, receiver)) return fail(Failure::badReceiver, 0);
  // The same comparison as in locateNext, so it turns true just when streamNext would stop at the
  // limit.
  return booleanOop(positionOf(receiver) >= intValue(slotAt(receiver, StreamField::readLimit)));
}

}  // namespace

void initSubscriptPrims() {
  addCPrimitives({
      {60, objectAt<0>},
      {61, objectAtPut<0>},
      {62, objectSize<0>},
      {65, streamNext},
      {66, streamNextPut},
      {67, streamAtEnd},
      {73, instVarAt<0>},
      {74, instVarAtPut<0>},
      {160, mirrorAt},
      {161, mirrorAtPut},
      {162, mirrorSize},
      {173, mirrorInstVarAt},
      {174, mirrorInstVarAtPut},
      {410, charAsInteger},
      {411, charWithValue},
      {534, isBigEndian},
  });

  // In each pair the first number reads and the second writes. The index counts whole units, so
  // index 2 in string2At means bytes 3 and 4.
  addAccessors<StringCodec>(63, 64);                                // stringAt
  addAccessors<CharacterCodec<Byte, kHighestAsciiCode>>(342, 343);  // asciiStringAt
  addAccessors<CharacterCodec<std::uint16_t>>(412, 413);            // string2At
  addAccessors<ByteCodec>(420, 421);                                // byteArrayAt
  addAccessors<SmallIntegerCodec<std::uint16_t>>(423, 424);         // wordArrayAt

  // Here the index is that of the unit's first byte, so neighbouring indexes overlap: uShortAt
  // with 1 reads bytes 1 and 2, and with 2 reads bytes 2 and 3.
  addByteOffsetAccessors<SmallIntegerCodec<std::uint16_t>>(540, 541);  // uShortAt
  addByteOffsetAccessors<SmallIntegerCodec<std::int16_t>>(542, 543);   // shortAt
  addByteOffsetAccessors<ULongCodec>(544, 545);                        // uLongAt
  addByteOffsetAccessors<LongCodec>(546, 547);                         // longAt
  addByteOffsetAccessors<RealCodec<float>>(548, 549);                  // floatAt
  addByteOffsetAccessors<RealCodec<double>>(550, 551);                 // longFloatAt

  // The bulk primitives are registered from here, so a caller of initSubscriptPrims gets them as
  // well.
  initBulkPrims();
}
