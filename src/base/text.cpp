#include "base/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

Text Text::format(const char* pattern, ...) {
  Text text;
  std::va_list arguments;
  va_start(arguments, pattern);
  std::vsnprintf(text.chars.data(), text.chars.size(), pattern, arguments);
  va_end(arguments);
  return text;
}

void Text::append(const char* pattern, ...) {
  const std::size_t used = std::strlen(chars.data());
  std::va_list arguments;
  va_start(arguments, pattern);
  std::vsnprintf(chars.data() + used, chars.size() - used, pattern, arguments);
  va_end(arguments);
}
