/*
 * Splits source text into tokens, each with its text, offset, position and, for a literal, its
 * value. The function at the end calls next() until it answers the end token. next() skips blanks
 * and comments, then chooses a scanning method by the first character. A mistake is thrown as a
 * Rejection and caught within next(), which makes it an error token, so scanning continues and the
 * parser reports it on arrival. All reading goes through advance(), which keeps offset and
 * position in step.
 */
#include "mkimage/scanner.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

constexpr int kDecimal = 10;
constexpr int kLargestRadix = 36;
// Four digits keep the conversion within int and limit the zeros that an integer such as 1e9999
// gets.
constexpr std::size_t kLongestExponent = 4;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLetter(char c) { return isUpper(c) || (c >= 'a' && c <= 'z') || c == '_'; }
bool isAlphanumeric(char c) { return isLetter(c) || isDigit(c); }
bool isOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }
bool isOperator(char c) { return isOneOf(c, "+-*/\\<>=~@%&?!,"); }

// True of every byte of a UTF-8 sequence but its first.
bool continuesCharacter(char c) {
  constexpr std::uint8_t kTopTwoBits = 0xC0;
  constexpr std::uint8_t kContinuation = 0x80;
  return (static_cast<std::uint8_t>(c) & kTopTwoBits) == kContinuation;
}

// Works on a magnitude with its lowest byte first. Adding the last digit of 300 to 30 computes 30
// * 10 + 0 = 300, stores 44 and carries 1, which becomes a new byte. With a factor up to 36 and a
// digit below it, the final carry fits one byte. Leading zeros add nothing, so zero is an empty
// string.
void multiplyAndAdd(std::string& magnitude, unsigned factor, unsigned carry) {
  for (char& byte : magnitude) {
    carry += static_cast<std::uint8_t>(byte) * factor;
    byte = static_cast<char>(carry);
    carry >>= CHAR_BIT;
  }
  if (carry != 0) magnitude += static_cast<char>(carry);
}

class Scanner {
 public:
  explicit Scanner(const Source& source)
      : text_(source.text), here_{std::make_shared<const std::string>(source.name)} {}

  Token next() {
    skipBlanksAndComments();
    // Taken after the blanks, so offset and position are those of the token's first character.
    token_ = Token{.offset = offset_, .position = here_};
    try {
      token_.kind = scanToken();
    } catch (const Rejection& rejection) {
      token_.kind = Token::Kind::error;
      token_.error = std::make_shared<const std::string>(rejection.message);
    }
    // Set for error tokens too, whose text is what was read before the rejection.
    token_.text = written();
    return std::move(token_);
  }

 private:
  [[nodiscard]] bool atEnd() const { return offset_ >= text_.size(); }

  [[nodiscard]] char peek(std::size_t ahead = 0) const {
    // The zero past the end belongs to none of the character sets, so lookahead needs no separate
    // test for the end.
    return offset_ + ahead < text_.size() ? text_[offset_ + ahead] : '\0';
  }

  // A line ends in CR, LF or both.
  char advance() {
    const char c = text_[offset_++];
    // In CR LF the CR starts the new line and the LF changes nothing. offset_ has already moved
    // on, so the previous character is at offset_ - 2.
    if (c == '\r' || (c == '\n' && (offset_ < 2 || text_[offset_ - 2] != '\r'))) {
      ++here_.line;
      // Columns count characters, not bytes, because the trailing bytes of UTF-8 are passed over.
      here_.column = 1;
    } else if (!continuesCharacter(c) && c != '\n') {
      ++here_.column;
    }
    return c;
  }

  bool accept(char c) {
    if (peek() != c) return false;
    advance();
    return true;
  }

  template <typename Predicate>
  std::string_view takeWhile(Predicate wanted) {
    const std::size_t start = offset_;
    while (!atEnd() && wanted(peek())) advance();
    return text_.substr(start, offset_ - start);
  }

  [[nodiscard]] std::string_view written() const {
    return text_.substr(token_.offset, offset_ - token_.offset);
  }

  // Makes the token one of kind error. Scanning goes on after the text that it has read.
  struct Rejection {
    std::string message;
  };
  [[noreturn]] static void reject(const std::string& message) { throw Rejection{message}; }

  // A comment that never ends is left for scanToken() to reject.
  void skipBlanksAndComments() {
    for (;;) {
      takeWhile([](char c) { return isOneOf(c, " \t\r\n\f"); });
      if (peek() != '"' || text_.find('"', offset_ + 1) == std::string_view::npos) return;
      advance();
      takeWhile([](char c) { return c != '"'; });
      advance();
    }
  }

  Token::Kind scanToken() {
    if (atEnd()) return Token::Kind::end;
    if (accept('"')) {
      takeWhile([](char /*any*/) { return true; });
      reject("this comment never ends");
    }
    if (isLetter(peek())) return scanWord();
    if (isDigit(peek())) return literal(scanNumber());
    const char first = advance();
    if (first == '\'') return literal({.kind = Literal::Kind::string, .text = scanQuoted()});
    if (first == '$') return literal(scanCharacter());
    if (first == '#') {
      // The two characters make one token, which the parser matches as #( or #[.
      return accept('(') || accept('[') ? Token::Kind::punctuation : literal(scanSymbol());
    }
    if (first == '|') {  // a bar alone, or a selector such as || that the parser may split
      takeWhile([](char c) { return c == '|' || (isOperator(c) && c != '-'); });
      return Token::Kind::binary;
    }
    if (isOperator(first)) {
      takeWhile(
          [](char c) { return isOperator(c) && c != '-'; });  // 3@-4 ends in a negative number
      return Token::Kind::binary;
    }
    if (!isOneOf(first, "()[]{}.;:^")) reject("this character has no meaning here");
    // Joins := into one token, and leaves a lone colon for block arguments.
    if (first == ':') accept('=');
    return Token::Kind::punctuation;
  }

  Token::Kind literal(Literal value) {
    token_.literal = std::move(value);
    return Token::Kind::literal;
  }

  Token::Kind scanWord() {
    takeWhile(isAlphanumeric);
    // In x:=3 the colon belongs to the assignment, so x stays an identifier.
    return peek(1) != '=' && accept(':') ? Token::Kind::keyword : Token::Kind::identifier;
  }

  std::u32string scanQuoted() {
    std::string contents;
    for (;;) {
      contents += takeWhile([](char c) { return c != '\''; });
      if (!accept('\'')) reject("this string never ends");
      // A second quote directly after the first stands for one quote in the text: 'it''s' reads as
      // it's.
      if (!accept('\'')) return holdable(decodeUtf8(contents));
      contents += '\'';
    }
  }

  Literal scanCharacter() {
    if (atEnd()) reject("expected a character after $");
    // Takes whatever comes next, so a quote or a blank can follow the $ as well. The remaining
    // bytes of a UTF-8 character come after it.
    advance();
    takeWhile(continuesCharacter);
    return {.kind = Literal::Kind::character, .text = decodeUtf8(written().substr(1))};
  }

  // The widest strings and symbols have 16 bits to a character.
  static std::u32string holdable(std::u32string text) {
    if (std::ranges::any_of(text, [](char32_t code) { return code > UINT16_MAX; })) {
      reject("no string holds a character above U+FFFF");
    }
    return text;
  }

  Literal scanSymbol() {
    if (accept('\'')) return {.kind = Literal::Kind::symbol, .text = scanQuoted()};
    // Colons are part of the name here, so #at:put: is a single token.
    const std::string_view name =
        isLetter(peek()) ? takeWhile([](char c) { return isAlphanumeric(c) || c == ':'; })
                         : takeWhile([](char c) { return isOperator(c) || c == '|'; });
    if (name.empty()) reject("expected a symbol or an array after #");
    return {.kind = Literal::Kind::symbol, .text = decodeUtf8(name)};
  }

  // 12, 16r1F and 1e10 are integers, 1.5 and 1.5e3 Floats, 1.5d and 1.5d3 Doubles.
  Literal scanNumber() {
    const std::string digits(takeWhile(isDigit));
    if (accept('r')) return scanRadixInteger(digits);
    std::string fraction;
    // A period counts as a decimal point only before a digit. In "x := 3." it ends the statement.
    if (peek() == '.' && isDigit(peek(1))) {
      fraction = advance();
      fraction += takeWhile(isDigit);
    }
    // A letter after the d means that it is not a suffix.
    const bool isDouble = peek() == 'd' && !isLetter(peek(1));
    int exponent = 0;
    // Without digits to follow, an e is left for the next token.
    if (isDouble || (peek() == 'e' && exponentFollows(1))) {
      advance();
      if (exponentFollows(0)) exponent = scanExponent();
    }
    if (!isDouble && fraction.empty() && exponent >= 0) {
      // 12e3 becomes the digits 12000, so large powers of ten stay exact. A negative exponent
      // makes a Float instead: 5e-1 is 0.5.
      return integer(digits + std::string(exponent, '0'), kDecimal);
    }
    const std::string decimal = digits + fraction + "e" + std::to_string(exponent);
    // A Float is rounded once, straight to single precision. The double that holds it represents
    // it exactly.
    const double value =
        isDouble ? std::strtod(decimal.c_str(), nullptr) : std::strtof(decimal.c_str(), nullptr);
    if (std::isinf(value)) reject("this number is too large");
    return {.kind = isDouble ? Literal::Kind::doubleFloat : Literal::Kind::singleFloat,
            .real = value};
  }

  [[nodiscard]] bool exponentFollows(std::size_t ahead) const {
    // Looks past a minus sign, so that both e5 and e-5 qualify.
    return isDigit(peek(peek(ahead) == '-' ? ahead + 1 : ahead));
  }

  int scanExponent() {
    const bool negative = accept('-');
    const std::string digits(takeWhile(isDigit));
    if (digits.size() > kLongestExponent) reject("this exponent is too large");
    return negative ? -std::stoi(digits) : std::stoi(digits);
  }

  Literal scanRadixInteger(const std::string& radixDigits) {
    // The length test keeps std::stoi in range; a longer radix becomes 0 and is rejected.
    const int radix = radixDigits.size() <= 2 ? std::stoi(radixDigits) : 0;
    if (radix < 2 || radix > kLargestRadix) reject("a radix lies between 2 and 36");
    const std::string_view digits = takeWhile([](char c) { return isDigit(c) || isUpper(c); });
    // A lower-case letter or an underscore right after the digits is an error, not the start of a
    // new token.
    if (digits.empty() || isLetter(peek())) reject("expected digits or capitals after the radix");
    return integer(digits, radix);
  }

  [[nodiscard]] Literal integer(std::string_view digits, int radix) const {
    Literal number{.kind = Literal::Kind::integer};
    for (const char c : digits) {
      // Capitals continue after 9, so F is 10 + 5 = 15 and 16rFF gives 15 * 16 + 15 = 255.
      const int digit = isDigit(c) ? c - '0' : c - 'A' + kDecimal;
      if (digit >= radix) reject(std::string(1, c) + " is not a digit in this radix");
      multiplyAndAdd(number.bytes, radix, digit);
    }
    return number;
  }

  std::string_view text_;
  std::size_t offset_ = 0;
  Position here_;
  Token token_;
};

}  // namespace

std::vector<Token> scan(const Source& source) {
  Scanner scanner(source);
  // The first token is read before the loop, so back() has one to test. The end token is kept as
  // the last, as the parser requires.
  std::vector<Token> tokens{scanner.next()};
  while (tokens.back().kind != Token::Kind::end) tokens.push_back(scanner.next());
  return tokens;
}
