// What WinMain finds out about the Windows that we run on, for the rest of the platform layer. None
// of it changes after start-up.
#pragma once

#include <windows.h>

#include <array>
#include <span>

#include "base/oop.h"

enum class WinPlatform { win32s = 0, windows95 = 1, windowsNT = 2 };

inline WinPlatform winPlatformId = WinPlatform::windowsNT;
inline Byte winMajorVersion;
inline Byte winMinorVersion;

inline bool isWin32s() { return winPlatformId == WinPlatform::win32s; }
inline bool isWindows95() { return winPlatformId == WinPlatform::windows95; }
inline bool isWindowsNT() { return winPlatformId == WinPlatform::windowsNT; }

inline const char* allFilesPattern() { return isWin32s() ? "*.*" : "*"; }

struct SystemCapabilities {
  bool hasSemaphores;
  bool hasLargeAddressSpace;  // more than 1 GB for the program
};

inline SystemCapabilities gblcapsSystem;
inline HINSTANCE gblhInstance;

using PathBuffer = std::array<char, MAX_PATH>;

inline PathBuffer ExeName;
inline PathBuffer AppName;  // names the program's section of win.ini

inline int profileInt(const char* key, int fallback) {
  return static_cast<int>(GetProfileIntA(AppName.data(), key, fallback));
}

// The program's path, then the words of the command line.
inline std::span<const char* const> argList;

// The options for the start-up logo.
inline bool noLogoScreen = false;
inline PathBuffer logoBitmap;
inline PathBuffer logoSound;

// Fills in the platform, its capabilities and the program's names.
void surveyPlatform(HINSTANCE instance);

// Masks every floating-point exception and rounds to nearest, with the precision of a double.
void initFloatingPoint();
