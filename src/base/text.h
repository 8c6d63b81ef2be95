// Formatted text of bounded length. It has no destructor, so it may be alive when the engine leaves
// a C++ frame by jumping.
#pragma once

#include <array>

struct Text {
  std::array<char, 2000> chars{};

  // Both cut what does not fit.
  [[gnu::format(gnu_printf, 1, 2)]] static Text format(const char* pattern, ...);
  [[gnu::format(gnu_printf, 2, 3)]] void append(const char* pattern, ...);

  const char* cString() const { return chars.data(); }
};
