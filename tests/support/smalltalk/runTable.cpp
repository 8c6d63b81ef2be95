// runTable TABLE [--engine OPTION]... [--windows VERSION] [MKIMAGE OPTION | SOURCE]...
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "support/engineCopy.h"
#include "support/smalltalk/table.h"

// The table's path is the first word, and at() throws when it is missing, so a bare call ends in
// the catch below.
int main(int argc, char** argv) {
  try {
    const std::vector<std::string> words(argv + 1, argv + argc);
    TableRun run{readSource(words.at(0))};
    for (std::size_t next = 1; next < words.size(); ++next) {
      if (words[next] == "--engine") {
        run.engineOptions += " " + words.at(++next);
      } else if (words[next] == "--windows") {
        // In a folder called probe the name is probe.exe.
        const std::string name = std::filesystem::current_path().filename().string() + ".exe";
        run.engine = copyOfEngine(builtFile(name), words.at(++next));
      } else {
        // Kept in the given order, so that an option's value stays behind its option.
        run.imageArguments.push_back(words[next]);
      }
    }
    return runTable(run) ? EXIT_SUCCESS : EXIT_FAILURE;
  } catch (const std::exception& error) {
    std::cout << error.what() << '\n';
    return EXIT_FAILURE;
  }
}
