// Source text to tokens. Tonel's definitions and Smalltalk's expressions share one vocabulary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mkimage/literal.h"
#include "mkimage/source.h"

struct Token {
  enum class Kind {
    identifier,
    keyword,      // one part, with its colon
    binary,       // including the bar and the angle brackets of a pragma
    literal,      // a number without its sign, a character, a string or a symbol
    punctuation,  // ( ) [ ] { } . ; : ^ := #( #[
    end,
  };

  Kind kind = Kind::end;
  std::string text{};  // as written
  Literal literal{};
  Position position{};
  std::size_t offset = 0;

  [[nodiscard]] bool is(std::string_view written) const { return text == written; }
  [[nodiscard]] std::size_t endOffset() const { return offset + text.size(); }
};

// The last token is of kind end.
std::vector<Token> scan(const Source& source);
