// Source text, places in it, and the error that every stage of the compiler throws.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

struct Source {
  std::string name;
  std::string text;  // UTF-8
};

Source readSource(const std::filesystem::path& path);

struct Position {
  std::shared_ptr<const std::string> file;
  int line = 1;
  int column = 1;
};

// Reads "file:line:column: message", the form that editors jump to.
class CompileError : public std::runtime_error {
 public:
  CompileError(const Position& position, const std::string& message);
};
