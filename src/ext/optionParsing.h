// The options that do not depend on the platform. They are applied once, in command-line order.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

inline const char* imageFilename = nullptr;
inline bool reportVersionOnly = false;

// The letter '=' names the image. `value` must outlive start-up. A bad option is fatal.
void setOption(char letter, const char* value);

// A sign, then decimal, 0x hexadecimal or 0 octal digits, then perhaps K, M or G to multiply, or S
// for that power of two. A value that 32 bits cannot hold comes back as one beyond them, whatever
// its size.
std::optional<std::int64_t> stringToInt(std::string_view text);
