// A table of Smalltalk expressions and their answers (tests/README.md has the form), and running
// it.
#pragma once

#include <string>
#include <vector>

#include "mkimage/source.h"
#include "support/launch.h"

struct TableRun {
  Source table;
  std::vector<std::string> imageArguments{};  // mkimage's: options, and further sources
  std::string engine = builtFile("zbnt.exe");
  std::string engineOptions{};
  int seconds = 200;
};

// Builds table.im in the current folder and runs it. Prints the rows that fail, and whatever else
// goes wrong; true if nothing does.
bool runTable(const TableRun& run);
