#include "mkimage/source.h"

#include <fstream>
#include <iterator>

Source readSource(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.generic_string());
  return {path.generic_string(), {std::istreambuf_iterator<char>(file), {}}};
}

CompileError::CompileError(const Position& position, const std::string& message)
    : std::runtime_error(*position.file + ":" + std::to_string(position.line) + ":" +
                         std::to_string(position.column) + ": " + message) {}
