// Strings between the image and the platform. Instances of the platform string class are already
// in the platform's encoding; other strings pass through the character map that the image installs.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "base/registry.h"

using CharacterMap = std::array<std::uint16_t, 256>;  // platform byte to character code

inline Slot platformStringClassX = Slot::byteStringClass;

// False when no registry slot is left for the class.
bool setStringEncoding(Oop stringClass, const CharacterMap& characters);

// Fills `destination` with the characters from the zero-based `start` on, and adds no NUL. False
// for anything but a string that is long enough and has a platform byte for each of them.
bool copySubStringToC(Oop string, Word start, std::span<char> destination);

// The whole string and a NUL; false also when the two do not fit.
bool copyToCString(Oop string, std::span<char> destination);

// Whether the string holds a character that has no platform byte, so that it cannot be converted
// whatever its length.
bool hasCharacterOutsideCodePage(Oop string);

// The same in a scratch object, good until the next allocation; null on failure.
char* tempCString(Oop string);

// An instance of the platform string class with these bytes, which must not lie in an object.
// Oop::none for a null pointer or when there is no room.
Oop STStringWithSize(const char* bytes, Word size);

inline Oop STString(std::string_view text) { return STStringWithSize(text.data(), text.size()); }

// Whether C can read the string's body in place.
bool isValidPlatformString(Oop string);

// Moves the body of a byte object to fixed space, where it stays.
bool promoteToFixedSpace(Oop object);
