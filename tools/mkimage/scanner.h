// Source text to tokens. Tonel's definitions and Smalltalk's expressions share one vocabulary.
#pragma once

#include <cstddef>
#include <memory>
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
    error,        // text that is no token, or a literal that no object can be
    end,
  };

  // A file has a token for every few bytes, so the members are in an order that wastes no space.
  Kind kind = Kind::end;
  std::string text{};  // as written
  std::size_t offset = 0;
  Literal literal{};
  Position position{};
  std::shared_ptr<const std::string> error{};  // what is wrong, in a token of kind error

  [[nodiscard]] bool is(std::string_view written) const {
    return kind != Kind::error && text == written;
  }
  [[nodiscard]] std::size_t endOffset() const { return offset + text.size(); }
};

// The last token is of kind end. Scanning goes on past a token of kind error, and the parser
// reports the first that it meets.
std::vector<Token> scan(const Source& source);
