#include "ext/ffi/cData.h"

#include "base/pd.h"
#include "ext/ffi/cValues.h"
#include "ext/primUtils.h"
#include "mman/boxing.h"
#include "mman/registrySlots.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

// The engine's release bytes record that the image has used the external heap.
void noteExternalHeapUse() {
  constexpr Byte kUsesExternalHeap = 1;
  vmId.back() |= kUsesExternalHeap;
}

struct Location {
  Address address;
  MemoryKind memory;

  Location operator+(Word offset) const { return {address + offset, memory}; }
};

std::optional<Location> locationOf(Oop address, Oop memoryKind) {
  const auto word = cWordOf(address);
  const auto memory = cWordOf(memoryKind);
  if (!word || !memory) return std::nullopt;
  return Location{*word, static_cast<MemoryKind>(*memory)};
}

CTypeKind kindOf(Oop kind) { return kindNumbered(isSmallInteger(kind) ? intValue(kind) : -1); }

// ---- Typed values ----

Oop contentsAt(Location location, CTypeKind kind, Oop resultClass, Oop type) {
  CValue value = 0;
  if (location.address == 0 || !isStorableKind(kind) ||
      !pdCopyFromExternalHeap(&value, location.address, location.memory, sizeOfKind(kind))) {
    return Oop::none;
  }
  const Oop object = objectOfCValue(kind, value);
  return isPointerKind(kind) ? newDatum(resultClass, object, type) : object;
}

// Converting the value may allocate, so the place is asked for afterwards.
template <typename Locate>
bool contentsAtPut(Locate locate, CTypeKind kind, Oop object) {
  const auto value = isStorableKind(kind) ? cValueOf(kind, object) : std::nullopt;
  if (!value) return false;
  const std::optional<Location> location = locate();
  return location && location->address != 0 &&
         pdCopyToExternalHeap(location->address, &*value, location->memory, sizeOfKind(kind));
}

std::optional<Location> elementLocation(Oop address, Oop index, Oop memoryKind, CTypeKind kind) {
  const auto first = locationOf(address, memoryKind);
  if (!first || !isSmallInteger(index)) return std::nullopt;
  return *first + intValue(index) * sizeOfKind(kind);
}

Oop answerContents(std::optional<Location> location, Oop kind, Oop resultClass, Oop type,
                   int argumentCount) {
  const Oop value = location ? contentsAt(*location, kindOf(kind), resultClass, type) : Oop::none;
  return value != Oop::none ? value : fail(Failure::badArgument, argumentCount);
}

Oop primContentsAt(Oop /*receiver*/, Oop address, Oop memoryKind, Oop kind, Oop resultClass,
                   Oop type) {
  return answerContents(locationOf(address, memoryKind), kind, resultClass, type, 5);
}

Oop primContentsAtIndex(Oop /*receiver*/, Oop address, Oop index, Oop memoryKind, Oop kind,
                        Oop resultClass, Oop type) {
  const auto location = elementLocation(address, index, memoryKind, kindOf(kind));
  return answerContents(location, kind, resultClass, type, 6);
}

Oop primContentsAtPut(Oop receiver, Oop address, Oop memoryKind, Oop kind, Oop value) {
  const auto locate = [&] { return locationOf(address, memoryKind); };
  return contentsAtPut(locate, kindOf(kind), value) ? receiver : fail(Failure::badArgument, 4);
}

Oop primContentsAtIndexPut(Oop receiver, Oop address, Oop index, Oop memoryKind, Oop kind,
                           Oop value) {
  const auto locate = [&] { return elementLocation(address, index, memoryKind, kindOf(kind)); };
  return contentsAtPut(locate, kindOf(kind), value) ? receiver : fail(Failure::badArgument, 5);
}

// ---- Members of a struct, whose description has a row of indexed slots for each ----

struct MemberField {
  enum : Word { key, offset, type, kind, resultClass, count };
};

struct Member {
  Word offset;
  CTypeKind kind;
  Oop resultClass;
  Oop type;
};

// The index among the indexed slots at which the first row with the key starts.
std::optional<Word> findRow(Oop table, Oop key, Word width) {
  if (!isPointers(table)) return std::nullopt;
  const auto slots = indexedSlotsOf(table);
  for (Word start = 0; start + width <= slots.size(); start += width) {
    if (slots[start + MemberField::key] == key) return start;
  }
  return std::nullopt;
}

std::optional<Member> findMember(Oop table, Oop key) {
  const auto start = findRow(table, key, MemberField::count);
  if (!start) return std::nullopt;
  const auto row = indexedSlotsOf(table).subspan(*start);
  if (!isSmallInteger(row[MemberField::offset]) || !isSmallInteger(row[MemberField::kind])) {
    return std::nullopt;
  }
  return Member{static_cast<Word>(intValue(row[MemberField::offset])),
                kindOf(row[MemberField::kind]), row[MemberField::resultClass],
                row[MemberField::type]};
}

std::optional<Location> memberLocation(const Member& member, Oop addressable, Oop memoryKind) {
  const auto base = addressable != Oop::none ? cAddressOf(addressable) : std::nullopt;
  if (!base || !isSmallInteger(memoryKind)) return std::nullopt;
  return Location{*base, MemoryKind{intValue(memoryKind)}} + member.offset;
}

std::optional<Location> locationInComposite(const Member& member, Oop composite) {
  const Oop data = compositeData(composite);
  if (data == Oop::none) return std::nullopt;
  const Word size = byteSizeOf(data);
  if (member.offset > size || sizeOfKind(member.kind) > size - member.offset) return std::nullopt;
  return Location{addressOf(bodyOf<Byte>(data)), MemoryKind::process} + member.offset;
}

Oop answerMember(const Member& member, std::optional<Location> location, int argumentCount) {
  if (!location) return fail(Failure::badArgument, argumentCount);
  return answerAllocated(contentsAt(*location, member.kind, member.resultClass, member.type),
                         argumentCount);
}

Oop primMemberContentsAt(Oop receiver, Oop key, Oop address, Oop memoryKind) {
  const auto member = findMember(receiver, key);
  if (!member) return fail(Failure::badArgument, 3);
  return answerMember(*member, memberLocation(*member, addressableForm(address), memoryKind), 3);
}

Oop primMemberContentsAtPut(Oop receiver, Oop key, Oop address, Oop value, Oop memoryKind) {
  const auto member = findMember(receiver, key);
  if (!member) return fail(Failure::badArgument, 4);
  const Oop addressable = addressableForm(address);
  const auto locate = [&] { return memberLocation(*member, addressable, memoryKind); };
  return contentsAtPut(locate, member->kind, value) ? receiver : fail(Failure::badArgument, 4);
}

Oop primCompositeContentsAt(Oop receiver, Oop key, Oop composite) {
  const auto member = findMember(receiver, key);
  if (!member) return fail(Failure::badArgument, 2);
  return answerMember(*member, locationInComposite(*member, composite), 2);
}

Oop primCompositeContentsAtPut(Oop receiver, Oop key, Oop composite, Oop value) {
  const auto member = findMember(receiver, key);
  if (!member) return fail(Failure::badArgument, 3);
  const auto locate = [&] { return locationInComposite(*member, composite); };
  return contentsAtPut(locate, member->kind, value) ? receiver : fail(Failure::badArgument, 3);
}

Oop primIndexOfMember(Oop receiver, Oop key, Oop width) {
  if (!isSmallIntegerIn(width, 1, kMaxSmallInteger)) return fail(Failure::badArgument, 2);
  const auto start = findRow(receiver, key, intValue(width));
  return smallInteger(start ? *start + 1 : 0);
}

// ---- Strings ----

Oop answerString(Location location, std::optional<Word> size) {
  if (!size) return fail(Failure::general, 2);
  const Oop string = allocVSObj(registry(platformStringClassX), *size);
  if (string == Oop::none) return fail(Failure::noMemory, 2);
  if (!pdCopyFromExternalHeap(bodyOf<Byte>(string), location.address, location.memory, *size)) {
    return fail(Failure::general, 2);
  }
  return string;
}

// The bytes before the first 16-bit zero.
std::optional<Word> doubleByteStringSize(Location location) {
  std::uint16_t unit = 0;
  for (Word size = 0;; size += sizeof unit) {
    if (!pdCopyFromExternalHeap(&unit, location.address + size, location.memory, sizeof unit)) {
      return std::nullopt;
    }
    if (unit == 0) return size;
  }
}

Oop primCopyCStringFromExternalHeap(Oop /*receiver*/, Oop address, Oop memoryKind) {
  noteExternalHeapUse();
  const auto location = locationOf(address, memoryKind);
  if (!location || location->address == 0 ||
      (location->memory != MemoryKind::process && location->memory != MemoryKind::far16)) {
    return fail(Failure::badArgument, 2);
  }
  return answerString(*location, pdStringLength(location->address, location->memory));
}

Oop primCopyDoubleByteStringFromHeap(Oop /*receiver*/, Oop address, Oop memoryKind) {
  noteExternalHeapUse();
  const auto location = locationOf(address, memoryKind);
  if (!location || location->address == 0 || location->memory != MemoryKind::process) {
    return fail(Failure::badArgument, 2);
  }
  return answerString(*location, doubleByteStringSize(*location));
}

// ---- Raw memory ----

struct RawCopy {
  Location external;
  std::span<Byte> bytes;
};

std::optional<RawCopy> validateCParams(Oop address, Oop memoryKind, Oop offset, Oop byteObject,
                                       Oop count, Oop start) {
  const auto location = locationOf(address, memoryKind);
  if (!location || !isSmallInteger(offset) || !isBytes(byteObject) || !isCount(count) ||
      !isSmallIntegerIn(start, 1, kMaxSmallInteger)) {
    return std::nullopt;
  }
  const Word first = intValue(start) - 1;
  if (first + intValue(count) > byteSizeOf(byteObject)) return std::nullopt;
  return RawCopy{*location + intValue(offset), bytesOf(byteObject).subspan(first, intValue(count))};
}

Oop primCopyFromExternalHeap(Oop receiver, Oop address, Oop memoryKind, Oop offset, Oop byteObject,
                             Oop count, Oop start) {
  noteExternalHeapUse();
  const auto copy = validateCParams(address, memoryKind, offset, byteObject, count, start);
  const bool done = copy && pdCopyFromExternalHeap(copy->bytes.data(), copy->external.address,
                                                   copy->external.memory, copy->bytes.size());
  return done ? receiver : fail(Failure::general, 6);
}

Oop primCopyToExternalHeap(Oop receiver, Oop address, Oop memoryKind, Oop offset, Oop byteObject,
                           Oop count, Oop start) {
  noteExternalHeapUse();
  const auto copy = validateCParams(address, memoryKind, offset, byteObject, count, start);
  const bool done = copy && pdCopyToExternalHeap(copy->external.address, copy->bytes.data(),
                                                 copy->external.memory, copy->bytes.size());
  return done ? receiver : fail(Failure::general, 6);
}

Oop primMalloc(Oop /*receiver*/, Oop size, Oop memoryKind) {
  noteExternalHeapUse();
  const auto bytes = cWordOf(size);
  const auto kind = cWordOf(memoryKind);
  if (!bytes || !kind) return fail(Failure::general, 2);

  const auto memory = static_cast<MemoryKind>(*kind);
  const Address address = pdAllocMemory(*bytes, memory);
  const Oop answer = unsignedObject(address);
  if (answer != Oop::none) return answer;
  pdFreeMemory(address, memory);
  return fail(Failure::general, 2);
}

Oop primFree(Oop receiver, Oop address, Oop memoryKind) {
  noteExternalHeapUse();
  const auto location = locationOf(address, memoryKind);
  if (!location) return fail(Failure::general, 2);
  pdFreeMemory(location->address, location->memory);
  return receiver;
}

// ---- Kinds and classes ----

Oop primNumBits(Oop /*receiver*/, Oop kind) {
  const Word bits = pdNumBitsForKind(kindOf(kind));
  return bits != 0 ? smallInteger(bits) : fail(Failure::general, 1);
}

Oop primRegisterCDatumClasses(Oop receiver, Oop classes) {
  constexpr std::array kSlots = {&CCompositeClassX, &CCompositePointerClassX,
                                 &CPointerClassX,   &CProcedurePointerClassX,
                                 &CCallbackClassX,  &CDatumClassX};
  constexpr Word kRequiredClasses = kSlots.size() - 1;
  if (!isKindOfArray(classes) || slotCountOf(classes) < kRequiredClasses) {
    return fail(Failure::badArgument, 1);
  }
  for (Word i = 0; i < kSlots.size() && i < slotCountOf(classes); ++i) {
    if (!ensureSysOopSlot(*kSlots[i])) return fail(Failure::noMemory, 1);
    registerSysOop(slotAt(classes, i), *kSlots[i]);
  }
  return receiver;
}

}  // namespace

void initCSupportPrimitives() {
  addCPrimitives({
      {335, primCopyCStringFromExternalHeap},
      {336, primRegisterCDatumClasses},
      {382, primCopyDoubleByteStringFromHeap},
      {392, primFree},
      {396, primNumBits},
      {397, primMalloc},
      {398, primCopyFromExternalHeap},
      {399, primCopyToExternalHeap},
      {480, primMemberContentsAt},
      {481, primMemberContentsAtPut},
      {482, primContentsAt},
      {483, primContentsAtPut},
      {484, primCompositeContentsAt},
      {485, primCompositeContentsAtPut},
      {486, primIndexOfMember},
      {490, primContentsAtIndex},
      {491, primContentsAtIndexPut},
  });
}
