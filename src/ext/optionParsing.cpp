#include "ext/optionParsing.h"

#include <cctype>

#include "base/options.h"
#include "base/report.h"

namespace {

constexpr int kMaxExtraHeapBytes = 500 << 20;
constexpr int kMaxOptionBits = 0x1FFFFFFF;
constexpr int kMaxNMethodZoneBytes = 10 << 20;

int upperCase(char c) { return std::toupper(static_cast<unsigned char>(c)); }

[[noreturn]] void rejectOption(const Text& why) { reportFatal(why.cString(), kByUser | kUsage); }

int checkIntArg(int low, int high, char letter, const char* description, const char* text) {
  const auto number = stringToInt(text);
  if (!number) {
    rejectOption(Text::format("Option '%c' (%s) badly formed option value '%s'.", letter,
                              description, text));
  }
  if (*number < low || *number > high) {
    rejectOption(Text::format("Can't set option '%c' (%s) to %d, should be between %d and %d.",
                              letter, description, *number, low, high));
  }
  return *number;
}

Word takeBase(std::string_view& text) {
  if (!text.starts_with('0')) return 10;
  if (text.size() < 2 || upperCase(text[1]) != 'X') return 8;
  text.remove_prefix(2);
  return 16;
}

Word takeDigits(std::string_view& text, Word base) {
  const std::string_view digits = std::string_view("0123456789ABCDEF").substr(0, base);
  Word value = 0;
  for (; !text.empty(); text.remove_prefix(1)) {
    const auto digit = digits.find(static_cast<char>(upperCase(text[0])));
    if (digit == std::string_view::npos) break;
    value = value * base + digit;
  }
  return value;
}

std::optional<Word> applySuffix(Word value, std::string_view suffix) {
  if (suffix.empty()) return value;
  if (suffix.size() > 1) return std::nullopt;
  switch (upperCase(suffix[0])) {
    case 'K': return value << 10;
    case 'M': return value << 20;
    case 'G': return value << 30;
    case 'S': return Word{1} << value % 32;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::int32_t> stringToInt(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  const Word base = takeBase(text);
  if (text.empty()) return std::nullopt;
  const Word digits = takeDigits(text, base);
  const auto value = applySuffix(digits, text);
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(negative ? 0 - *value : *value);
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
    case 'L': desiredLoadPolicyName = value; break;
    case 'O': qrtOptions |= checkIntArg(0, kMaxOptionBits, letter, "options", value); break;
    case 'Z':
      nmZoneSizeOption =
          checkIntArg(0, kMaxNMethodZoneBytes, letter, "size of nmethod zone", value);
      break;
    default: rejectOption(Text::format("No such option '%c'", letter));
  }
}
