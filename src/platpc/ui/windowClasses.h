// The window classes of the engine.
#pragma once

#include <windows.h>

constexpr const char* kPopupClass = "PXST3";
constexpr const char* kDialogClass = "PXST1";
constexpr const char* kNormalClass = "PXST2";
constexpr const char* kFullScreenClass = "PXST4";  // never paints, so the screen shows through
constexpr const char* kHiddenClass = "PXST";       // receives socket messages, or holds the capture

constexpr const char* kDefaultWindowTitle = "ST80";

// WinSock sends this to the hidden socket window.
constexpr UINT kSocketMessage = WM_USER;

bool bRegisterWinClasses(HINSTANCE instance);
