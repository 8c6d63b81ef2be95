// What the command line asked for, and who this engine is. Set before the image is loaded.
#pragma once

#include <array>

#include "base/oop.h"

// The bits of the option O.
enum class Option : Word {
  noTranslatedPrimitives = 0x10,
  verboseReports = 0x1000,
  neverBlockWhenIdle = 0x2000,
  skipImageVersionCheck = 0x40000,
  inlineFewSelectors = 0x100000,
  useGetCharWidth32 = 0x800000,
  negativeStopCodes = 0x4000000,
};

inline Word qrtOptions = 0;

inline bool hasOption(Option option) { return (qrtOptions & static_cast<Word>(option)) != 0; }

inline const char* desiredLoadPolicyName = nullptr;  // the option L
inline int nmZoneSizeOption = 0;  // the option Z, in bytes; 0 leaves it to the image
inline bool enableTP = true;      // translated primitives are allowed

using VersionBytes = std::array<Byte, 4>;

// The engine's release. The last byte also records which optional services the image has used.
inline VersionBytes vmId = {30, 26, 48, 8};

// From the header of the loaded image.
inline VersionBytes viSig;
inline VersionBytes vmThumb;
inline std::array<char, 101> viHeraldString;  // always NUL-terminated
