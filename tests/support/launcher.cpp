// Runs a program unattended and passes its output on; kUsage says how. With --status it exits with
// the program's own status where a shell can tell it from the rest: a status below kOwnStatus as it
// is, and any other printed in full, with kOwnStatus as the answer. kNotRun means that the program
// did not start or did not end in time, and kInterrupted that Ctrl-C ended it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "launch.h"

namespace {

constexpr int kOwnStatus = 124;
constexpr int kNotRun = 125;
constexpr int kInterrupted = 130;  // what a shell answers for a program that SIGINT ended

// A format: the default time limit, then kOwnStatus twice, kNotRun and kInterrupted.
constexpr const char* kUsage =
    "launcher [--seconds N] [--expect STATUS | --status] [--quiet] PROGRAM [ARGUMENT...]\n"
    "\n"
    "Runs PROGRAM with the ARGUMENTs, answers its message boxes with OK and passes its output on.\n"
    "Exits with 0 if it ended with the expected status within the time limit, and otherwise with "
    "1.\n"
    "\n"
    "  --seconds N      ends it after N seconds; 0 for no limit (by default %d)\n"
    "  --expect STATUS  the status to expect, such as 3 or 0x82400 (by default 0)\n"
    "  --status         exits with the program's status instead: below %d as it is, and any other\n"
    "                   printed in full, with %d; %d if it did not start or did not end in time,\n"
    "                   and %d if Ctrl-C ended it\n"
    "  --quiet          prints neither the texts of its boxes nor an unexpected status\n";

// Wine's own answer to Ctrl-C ends a program with status 0, as if it had succeeded. The program
// runs in a group that Ctrl-C does not reach, and ends when we are told.
std::atomic<bool> interrupted = false;

BOOL WINAPI noteInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupted = true;
  return TRUE;
}

struct Request {
  Launch launch;
  std::uint32_t expected = 0;
  bool passesStatus = false;
  bool quiet = false;
  bool helps = false;
};

Request parse(const std::vector<std::string>& words) {
  Request request;
  std::size_t next = 0;
  while (next < words.size() && words[next].starts_with("--")) {
    const std::string& option = words[next++];
    if (option == "--help") {
      request.helps = true;
      return request;
    }
    if (option == "--quiet") {
      request.quiet = true;
    } else if (option == "--seconds") {
      request.launch.seconds = std::stoi(words.at(next++));
    } else if (option == "--status") {
      request.passesStatus = true;
    } else if (option == "--expect") {
      request.expected = std::stoul(words.at(next++), nullptr, 0);
    } else {
      throw std::invalid_argument("no such option: " + option);
    }
  }
  if (next == words.size()) throw std::invalid_argument("no program named");
  request.launch.program = words[next++];
  for (; next < words.size(); ++next) {
    std::string& line = request.launch.arguments;
    if (!line.empty()) line += ' ';
    line += words[next].find(' ') == std::string::npos ? words[next] : '"' + words[next] + '"';
  }
  return request;
}

int serve(Request request) {
  if (request.helps) {
    std::printf(kUsage, Launch{}.seconds, kOwnStatus, kOwnStatus, kNotRun, kInterrupted);
    return 0;
  }
  request.launch.onOutput = [](const std::string& piece) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fflush(stdout);
  };
  if (!request.quiet) {
    request.launch.onBox = [](const MessageBoxText& box) {
      std::fprintf(stderr, "[%s] %s\n", box.title.c_str(), box.text.c_str());
    };
  }
  request.launch.interrupt = &interrupted;
  SetConsoleCtrlHandler(noteInterrupt, TRUE);
  const Outcome outcome = run(request.launch);
  if (outcome.interrupted) {
    if (!request.quiet) std::fprintf(stderr, "launcher: interrupted\n");
    return request.passesStatus ? kInterrupted : 1;
  }
  if (outcome.timedOut) {
    std::fprintf(stderr, "launcher: ended after %d seconds\n", request.launch.seconds);
    return request.passesStatus ? kNotRun : 1;
  }
  if (request.passesStatus) {
    if (outcome.status < kOwnStatus) return static_cast<int>(outcome.status);
    std::fprintf(stderr, "launcher: status 0x%X\n", outcome.status);
    return kOwnStatus;
  }
  if (outcome.status != request.expected && !request.quiet) {
    std::fprintf(stderr, "launcher: status 0x%X, expected 0x%X\n", outcome.status,
                 request.expected);
  }
  return outcome.status == request.expected ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const std::vector<std::string> words(argv + 1, argv + argc);
  try {
    return serve(parse(words));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "launcher: %s\n", error.what());
    return std::ranges::find(words, "--status") != words.end() ? kNotRun : 1;
  }
}
