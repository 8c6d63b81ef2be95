// Source text, places in it, and the errors of a build.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

  [[nodiscard]] const Position& position() const { return position_; }

 private:
  Position position_;
};

// The errors of one stage of a build: reading the sources, defining the classes, compiling the
// methods. A stage goes on past an error wherever it can, so that one run reports all that it
// finds, but the next stage does not start, as it would only stumble over what was left out.
class ErrorLog {
 public:
  void add(const CompileError& error) { errors_.push_back(error); }

  // Throws CompileErrors if there are any, and so ends the stage.
  void stopIfAny() const;

 private:
  std::vector<CompileError> errors_;
};

// Lists the first errors in the order of their places, a line each, and says how many more there
// are.
class CompileErrors : public std::runtime_error {
 public:
  static constexpr std::size_t kShown = 20;

  explicit CompileErrors(std::vector<CompileError> errors);
};
