/*
 * Turns the bytes of an integer literal into a SmallInteger value if it fits one, and UTF-8 text
 * into code points.
 */
#include "mkimage/literal.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>

#include "base/oop.h"

std::optional<int> smallIntegerValue(const Literal& literal) {
  if (literal.kind != Literal::Kind::integer || literal.bytes.size() > sizeof(Oop)) return {};
  std::int64_t value = 0;
  // The lowest byte comes first, so the bytes 44 and 1 give 44 + (1 << 8) = 300. No bytes at all
  // give zero.
  for (std::size_t place = 0; place < literal.bytes.size(); ++place) {
    value += std::int64_t{static_cast<std::uint8_t>(literal.bytes[place])} << (place * CHAR_BIT);
  }
  if (literal.negative) value = -value;
  if (!fitsSmallInteger(value)) return {};
  return static_cast<int>(value);
}

std::u32string decodeUtf8(std::string_view text) {
  constexpr std::size_t kLongestSequence = 4;
  constexpr int kBitsPerTrailingByte = 6;
  const auto leadingOnes = [](char byte) -> std::size_t {
    return std::countl_one(static_cast<std::uint8_t>(byte));
  };
  const auto payload = [&](char byte) -> char32_t {
    return static_cast<std::uint8_t>(byte) & (UCHAR_MAX >> leadingOnes(byte));
  };
  const auto trails = [&](char byte) { return leadingOnes(byte) == 1; };

  std::u32string decoded;
  while (!text.empty()) {
    // ASCII has no leading ones and a stray trailing byte has one, so both take the single-byte
    // branch, as does a sequence that the text cuts short.
    const std::size_t length = leadingOnes(text.front());
    if (length < 2 || length > std::min(kLongestSequence, text.size()) ||
        !std::ranges::all_of(text.substr(1, length - 1), trails)) {
      decoded += static_cast<std::uint8_t>(text.front());
      text.remove_prefix(1);
      continue;
    }
    char32_t code = 0;
    // The bytes C3 A9 have the payloads 3 and 29, which make 3 << 6 | 29 = E9, all in hexadecimal.
    for (const char byte : text.substr(0, length))
      code = code << kBitsPerTrailingByte | payload(byte);
    decoded += code;
    text.remove_prefix(length);
  }
  return decoded;
}
