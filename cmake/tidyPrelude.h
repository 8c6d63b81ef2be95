// Read by clang-tidy before each file. Before version 15, clang lacks the builtin behind
// std::source_location, and the C++ library then leaves the class out.
#pragma once

#if !__has_builtin(__builtin_source_location)
namespace std {
struct source_location {
  static constexpr source_location current() { return {}; }
  const char* file_name() const;
  unsigned line() const;
};
}  // namespace std
#endif
