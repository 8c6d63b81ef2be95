#include "ext/primUtils.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "mman/allocation.h"
#include "mman/gc/become.h"
#include "mman/registrySlots.h"
#include "tran/accessClass.h"

namespace {

struct Mapping {
  std::uint16_t code;
  Byte platformByte;
};

// Sorted by code. Until the image installs a map, only platform strings convert.
std::array<Mapping, std::tuple_size_v<CharacterMap>> mappings;

// The search never looks at the first entry, so the smallest code (as a rule, NUL) has no byte.
// Images rely on that.
std::optional<Byte> platformByteFor(Word code) {
  Word probe = mappings.size() / 2;
  for (Word step = probe / 2; mappings[probe].code != code; step /= 2) {
    if (step == 0) return std::nullopt;
    probe = mappings[probe].code > code ? probe - step : probe + step;
  }
  return mappings[probe].platformByte;
}

bool isReadAs(Oop string, Slot classSlot) {
  return isInstanceOf(string, classSlot) ||
         basicAccessClass(string, Access::read) == registry(classSlot);
}

template <typename Unit>
bool convert(Oop string, Word start, std::span<char> destination, auto toPlatform) {
  const auto units = elementsOf<Unit>(string);
  if (start > units.size() || destination.size() > units.size() - start) return false;
  for (char& next : destination) {
    const std::optional<Byte> converted = toPlatform(units[start++]);
    if (!converted) return false;
    next = static_cast<char>(*converted);
  }
  return true;
}

// The terminator may lie in the body's padding.
template <typename Unit>
bool isAlreadyACString(Oop string) {
  const std::span padded(bodyOf<Unit>(string), roundUpToWord(byteSizeOf(string)) / sizeof(Unit));
  if (!hasFixedBody(string) && std::ranges::find(padded, 0) == padded.end()) return false;
  return std::ranges::all_of(elementsOf<Unit>(string),
                             [](Word code) { return platformByteFor(code) == code; });
}

}  // namespace

bool setStringEncoding(Oop stringClass, const CharacterMap& characters) {
  if (platformStringClassX == Slot::byteStringClass) {
    const Slot slot = allocSysOopSlot();
    if (slot == Slot::none) return false;
    platformStringClassX = slot;
  }
  registerSysOop(stringClass, platformStringClassX);
  for (Word i = 0; i < mappings.size(); ++i) mappings[i] = {characters[i], static_cast<Byte>(i)};
  // This very sort decides which byte a code gets when the map has it twice.
  for (auto low = mappings.begin(); low != mappings.end(); ++low) {
    for (auto other = low + 1; other != mappings.end(); ++other) {
      if (other->code < low->code) std::swap(*low, *other);
    }
  }
  return true;
}

bool copySubStringToC(Oop string, Word start, std::span<char> destination) {
  if (!isBytes(string)) return false;
  if (isReadAs(string, platformStringClassX)) {
    return convert<Byte>(string, start, destination, [](Byte unchanged) { return unchanged; });
  }
  if (isReadAs(string, Slot::byteStringClass)) {
    return convert<Byte>(string, start, destination, platformByteFor);
  }
  return isReadAs(string, Slot::twoByteStringClass) &&
         convert<std::uint16_t>(string, start, destination, platformByteFor);
}

bool copyToCString(Oop string, std::span<char> destination) {
  if (!isBytes(string)) return false;
  const Word length = isReadAs(string, Slot::twoByteStringClass)
                          ? elementsOf<std::uint16_t>(string).size()
                          : byteSizeOf(string);
  if (length >= destination.size()) return false;
  if (!copySubStringToC(string, 0, destination.first(length))) return false;
  destination[length] = '\0';
  return true;
}

bool hasCharacterOutsideCodePage(Oop string) {
  if (!isBytes(string) || isReadAs(string, platformStringClassX)) return false;
  const auto lacksByte = [](Word code) { return !platformByteFor(code); };
  if (isReadAs(string, Slot::byteStringClass)) {
    return std::ranges::any_of(elementsOf<Byte>(string), lacksByte);
  }
  return isReadAs(string, Slot::twoByteStringClass) &&
         std::ranges::any_of(elementsOf<std::uint16_t>(string), lacksByte);
}

char* tempCString(Oop string) {
  if (!isBytes(string)) return nullptr;
  const Oop scratch = allocVSObj(registry(Slot::byteArrayClass), byteSizeOf(string) + 1);
  if (scratch == Oop::none || !copyToCString(string, elementsOf<char>(scratch))) return nullptr;
  return bodyOf<char>(scratch);
}

Oop STStringWithSize(const char* bytes, Word size) {
  return bytes != nullptr ? newByteObject(registry(platformStringClassX), bytes, size) : Oop::none;
}

bool isValidPlatformString(Oop string) {
  if (!isBytes(string)) return false;
  if (isInstanceOf(string, platformStringClassX) && hasFixedBody(string)) return true;
  if (isReadAs(string, Slot::byteStringClass)) return isAlreadyACString<Byte>(string);
  return isReadAs(string, Slot::twoByteStringClass) && isAlreadyACString<std::uint16_t>(string);
}

bool promoteToFixedSpace(Oop object) {
  if (!isBytes(object)) return false;
  if (hasFixedBody(object)) return true;
  const Oop copy = allocInFixedSpace(objectClass(object), byteSizeOf(object), kNoPtrs, kZeroFill);
  if (copy == Oop::none) return false;
  std::ranges::copy(bytesOf(object), bytesOf(copy).begin());
  return tryBecome(object, copy);
}
