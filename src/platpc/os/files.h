// The groups of primitives that initNewIO() registers, and what they share about paths. A path is a
// Text, which has room for any pattern that is appended to it.
#pragma once

#include <windows.h>

#include <string_view>

#include "base/text.h"
#include "platpc/os/ioBlocks.h"

constexpr int kIOBadDrive = 19;

// What the engine opens or makes, a child process may inherit.
inline SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

inline bool startsWithDrive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }
inline bool isNetworkPath(std::string_view path) { return path.starts_with("\\\\"); }

// Whether the path starts with a drive letter that the machine does not have.
bool namesMissingDrive(std::string_view path);

IOResult expandPath(const Text& path, Text& fullPath);

// What the directory that holds the path says about it.
IOResult findEntry(const Text& path, WIN32_FIND_DATAA& entry);

void initFileUtilityPrims();
void initDirectoryPrims();
void initVolumePrims();
void initProcessInfoPrims();
