// Runs a Windows program as a user would, but unattended: collects what it prints, reads and
// dismisses its message boxes, and ends it when it takes too long.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MessageBoxText {
  std::string title;
  std::string text;
};

struct Outcome {
  std::uint32_t status = 0;  // all 32 bits, of which a Unix shell would see eight
  bool timedOut = false;
  bool interrupted = false;  // ended through Launch::interrupt
  std::string output;        // standard output and error, without carriage returns
  std::vector<MessageBoxText> boxes;
  std::vector<std::uint32_t>
      lastPlaces;  // of its main thread, when it was ended for taking too long
  std::vector<std::uint32_t> watchedWords;  // the values of Launch::watched, read meanwhile
};

struct Launch {
  std::string program;
  std::string arguments{};  // the rest of the command line, as it stands
  std::string directory{};  // empty: ours
  int seconds = 120;        // 0: no limit
  // A word of the program to read while its places are taken, for some seconds longer, so that
  // one can tell whether it still moves: an address in the program, or 0.
  std::uint32_t watched = 0;
  // Set by another thread to end the program. With it, the program starts in a process group of
  // its own, which Ctrl-C does not reach: the caller decides what an interrupt ends.
  const std::atomic<bool>* interrupt = nullptr;

  // Told of each piece of output, and of each box, as it comes.
  std::function<void(const std::string&)> onOutput{};
  std::function<void(const MessageBoxText&)> onBox{};
};

// A box is answered with OK or Yes. Throws if the program cannot be started.
Outcome run(const Launch& launch);

// The path of a program or DLL of the same build as the caller.
std::string builtFile(const std::string& name);

inline Outcome runEngine(const std::string& arguments) {
  return run({.program = builtFile("zbnt.exe"), .arguments = arguments});
}
