// The heap verifier. It walks a heap in its own way, sharing only the layouts with the engine, and
// checks that
//
//   - every class and every reference is a live object;
//   - bodies and free blocks tile old and perm data, and blocks tile large and fixed space;
//   - the free lists hold exactly what is free, and their counts are right;
//   - the remembered tables agree with the flags, and name every reference to a younger space;
//   - marks are where they should be.
//
// Both functions answer the first few faults, one to a line, or nothing for a sound heap.
#pragma once

#include <string>

// The heap of this process, at any time between two collections or incremental steps.
std::string verifyLiveHeap();

// A little-endian file of type 8, at the addresses at which it was saved. Such a file must also be
// free of what means nothing to another run: native pcs and contexts with frames.
std::string verifyImageFile(const std::string& path);
