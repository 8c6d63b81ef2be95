// What the image builder is asked to do, as its command line says it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mkimage/heapWriter.h"
#include "mkimage/tonel.h"

constexpr std::string_view kMkimageUsage = R"(usage: mkimage [options] -o IMAGE PATH...

Compiles the Tonel files, and the .st files in the folders, into an image that starts at
Main class >> main. The kernel's folder must be among them.

Sizes are in bytes, or end in K or M; 0 asks for the least that the engine accepts.
  --eden SIZE       where new objects are made (4M)
  --survivor SIZE   each of the two survivor spaces (2M)
  --large SIZE      large byte objects (4M)
  --stack SIZE      the stack zone (1M)
  --code SIZE       translated code (4M)
  --headroom SIZE   free old space (32M)
  --cramped         the least eden, survivor spaces, stack zone and code zone

Other layouts, for the loader to cope with:
  --perm            every object in perm space
  --segments N      old space in N segments
  --big-endian      as written by a big-endian machine
  --type7           in the older file format
)";

struct BuildRequest {
  std::string imagePath;
  std::vector<std::string> sourcePaths;
  ImageOptions options;
  Space space = Space::old;
};

// Throws std::invalid_argument for what kMkimageUsage does not describe.
BuildRequest parseBuildRequest(const std::vector<std::string>& arguments);

Program readProgram(const BuildRequest& request);

// Throws CompileErrors for the mistakes in the program.
void buildImage(Program program, const BuildRequest& request);
