/*
 * Reads source files and turns lists of errors into text: an ErrorLog throws its errors as one
 * CompileErrors, whose message listed() has sorted and cut to the first kShown.
 */
#include "mkimage/source.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <tuple>

namespace {

std::string listed(std::vector<CompileError> errors) {
  // File names are compared by their text, not by pointer, and errors at the same place keep the
  // order in which they were logged.
  std::ranges::stable_sort(errors, {}, [](const CompileError& error) {
    const Position& place = error.position();
    return std::tie(*place.file, place.line, place.column);
  });
  std::string text;
  for (std::size_t i = 0; i < std::min(errors.size(), CompileErrors::kShown); ++i) {
    text += (i == 0 ? "" : "\n") + std::string(errors[i].what());
  }
  if (errors.size() > CompileErrors::kShown) {
    text += "\nmkimage: " + std::to_string(errors.size() - CompileErrors::kShown) +
            " more errors are not shown";
  }
  return text;
}

}  // namespace

Source readSource(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are in the file.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.generic_string());
  return {path.generic_string(), {std::istreambuf_iterator<char>(file), {}}};
}

CompileError::CompileError(const Position& position, const std::string& message)
    : std::runtime_error(*position.file + ":" + std::to_string(position.line) + ":" +
                         std::to_string(position.column) + ": " + message),
      position_(position) {}

void ErrorLog::stopIfAny() const {
  if (!errors_.empty()) throw CompileErrors(errors_);
}

CompileErrors::CompileErrors(std::vector<CompileError> errors)
    : std::runtime_error(listed(std::move(errors))) {}
