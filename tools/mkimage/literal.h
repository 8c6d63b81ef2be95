// A constant as the source spells it, before it becomes an object.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Literal {
  enum class Kind {
    nil,
    trueValue,
    falseValue,
    integer,
    singleFloat,
    doubleFloat,
    character,
    string,
    symbol,
    byteArray,
    array,
  };

  Kind kind = Kind::nil;
  bool negative = false;  // of any number
  std::string bytes{};    // a byte array, or an integer's magnitude from its lowest byte up
  double real = 0;        // a float's magnitude
  std::u32string text{};  // a string, a symbol or one character
  std::vector<Literal> elements{};
};

// The value of an integer literal that fits a SmallInteger.
std::optional<int> smallIntegerValue(const Literal& literal);

// The code points of UTF-8 text. A byte that starts no valid sequence stands for itself.
std::u32string decodeUtf8(std::string_view text);
