// Runs the heap verifier on image files, and exits with 1 if it finds a fault in any; kUsage says
// more.
#include <cstdio>
#include <span>

#include "heapVerifier.h"

namespace {

constexpr const char* kUsage =
    "verifyImage FILE...\n"
    "\n"
    "Checks the heap saved in each image FILE by a traversal of its own: every reference, every\n"
    "free list and both remembered tables. Prints the faults of each file that has any, and exits\n"
    "with 1 if one has, if a file cannot be read, or if no file is named.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  int status = 0;
  for (const char* path : std::span(argv + 1, argv + argc)) {
    const std::string faults = verifyImageFile(path);
    if (faults.empty()) continue;
    std::printf("%s:\n%s", path, faults.c_str());
    status = 1;
  }
  return status;
}
