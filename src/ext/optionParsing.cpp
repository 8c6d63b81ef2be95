#include "ext/optionParsing.h"

#include <algorithm>
#include <cctype>

#include "base/options.h"
#include "base/report.h"

namespace {

constexpr int kMaxExtraHeapBytes = 500 << 20;
constexpr int kMaxOptionBits = 0x1FFFFFFF;
constexpr int kMaxNMethodZoneBytes = 10 << 20;

// Digits and suffixes are applied to a magnitude held to this bound, which no option accepts, so
// that a value too large for 32 bits cannot wrap around into one that some option would accept.
using Magnitude = std::uint64_t;
constexpr Magnitude kBeyond32Bits = Magnitude{1} << 32;
constexpr Magnitude kPowersOfTwo = 32;

Magnitude bounded(Magnitude magnitude) { return std::min(magnitude, kBeyond32Bits); }

int upperCase(char c) { return std::toupper(static_cast<unsigned char>(c)); }

[[noreturn]] void rejectOption(const Text& why) { reportFatal(why.cString(), kByUser | kUsage); }

[[noreturn]] void rejectBadlyFormed(char letter, const char* description, const char* text) {
  rejectOption(
      Text::format("Option '%c' (%s) badly formed option value '%s'.", letter, description, text));
}

// The number is printed as it was given, as its value may not fit the message's arithmetic.
int checkIntArg(int low, int high, char letter, const char* description, const char* text) {
  const auto number = stringToInt(text);
  if (!number) rejectBadlyFormed(letter, description, text);
  if (*number < low || *number > high) {
    rejectOption(Text::format("Can't set option '%c' (%s) to %s, should be between %d and %d.",
                              letter, description, text, low, high));
  }
  return static_cast<int>(*number);
}

Magnitude takeBase(std::string_view& text) {
  if (!text.starts_with('0')) return 10;
  if (text.size() < 2 || upperCase(text[1]) != 'X') return 8;
  text.remove_prefix(2);
  return 16;
}

Magnitude takeDigits(std::string_view& text, Magnitude base) {
  const std::string_view digits = std::string_view("0123456789ABCDEF").substr(0, base);
  Magnitude magnitude = 0;
  for (; !text.empty(); text.remove_prefix(1)) {
    const auto digit = digits.find(static_cast<char>(upperCase(text[0])));
    if (digit == std::string_view::npos) break;
    magnitude = bounded(magnitude * base + digit);
  }
  return magnitude;
}

std::optional<Magnitude> applySuffix(Magnitude magnitude, std::string_view suffix) {
  if (suffix.empty()) return magnitude;
  if (suffix.size() > 1) return std::nullopt;
  switch (upperCase(suffix[0])) {
    case 'K': return bounded(magnitude << 10);
    case 'M': return bounded(magnitude << 20);
    case 'G': return bounded(magnitude << 30);
    case 'S': return magnitude < kPowersOfTwo ? Magnitude{1} << magnitude : kBeyond32Bits;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::int64_t> stringToInt(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  const Magnitude base = takeBase(text);
  if (text.empty()) return std::nullopt;
  const Magnitude digits = takeDigits(text, base);
  const auto magnitude = applySuffix(digits, text);
  if (!magnitude) return std::nullopt;
  const auto value = static_cast<std::int64_t>(*magnitude);
  return negative ? -value : value;
}

void setOption(char letter, const char* value) {
  switch (upperCase(letter)) {
    case '=':
      if (imageFilename != nullptr) rejectOption(Text::format("Image filename already specified."));
      imageFilename = value;
      break;
    case 'H':  // accepted for the sake of existing command lines; nothing depends on it
      checkIntArg(0, kMaxExtraHeapBytes, letter, "excess mbytes in heap", value);
      break;
    case 'L':
      // Only a missing word leaves the value empty, and no policy has an empty name.
      if (*value == '\0') rejectBadlyFormed(letter, "load policy", value);
      desiredLoadPolicyName = value;
      break;
    case 'O': qrtOptions |= checkIntArg(0, kMaxOptionBits, letter, "options", value); break;
    case 'Z':
      nmZoneSizeOption =
          checkIntArg(0, kMaxNMethodZoneBytes, letter, "size of nmethod zone", value);
      break;
    default: rejectOption(Text::format("No such option '%c'", letter));
  }
}
