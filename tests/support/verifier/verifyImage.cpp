// verifyImage FILE...
//
// Runs the heap verifier on image files, and exits with 1 if it finds a fault in any.
#include <cstdio>
#include <span>

#include "heapVerifier.h"

int main(int argc, char** argv) {
  int status = argc > 1 ? 0 : 1;
  for (const char* path : std::span(argv + 1, argv + argc)) {
    const std::string faults = verifyImageFile(path);
    if (faults.empty()) continue;
    std::printf("%s:\n%s", path, faults.c_str());
    status = 1;
  }
  return status;
}
