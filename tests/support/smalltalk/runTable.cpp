// runTable TABLE [--engine OPTION]... [MKIMAGE OPTION | SOURCE]...
#include <cstdlib>
#include <iostream>

#include "support/smalltalk/table.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> words(argv + 1, argv + argc);
    TableRun run{readSource(words.at(0))};
    for (std::size_t next = 1; next < words.size(); ++next) {
      if (words[next] == "--engine") {
        run.engineOptions += " " + words.at(++next);
      } else {
        run.imageArguments.push_back(words[next]);
      }
    }
    return runTable(run) ? EXIT_SUCCESS : EXIT_FAILURE;
  } catch (const std::exception& error) {
    std::cout << error.what() << '\n';
    return EXIT_FAILURE;
  }
}
