// Loads images into the test's own process, one after another. For that it stands in for the
// engine's source of memory, its zones, its printing and its exit; the program must be linked so
// that these definitions win.
#pragma once

#include <string>

#include "base/oop.h"

struct LoadOutcome {
  bool isLoaded = false;
  bool hasFaulted = false;
  std::string reports;  // what went to the console
};

struct LoadSetting {
  const char* policy = nullptr;  // the option L
  Word shift = 0;                // how much higher than usual the heap lies, in whole pages
  Word memoryLimit = 32 << 20;
};

// Discards the heap that was loaded before.
LoadOutcome loadHere(const std::string& path, const LoadSetting& setting = {});

// The same for an image that is not in a file yet.
LoadOutcome loadBytesHere(const std::string& image, const LoadSetting& setting = {});
