// What the environment says about a seeded test: where to start, and how long to go on.
#pragma once

#include <cstdint>
#include <cstdlib>

inline std::uint32_t setting(const char* name, std::uint32_t otherwise) {
  const char* const value = std::getenv(name);
  return value != nullptr ? std::strtoul(value, nullptr, 10) : otherwise;
}
