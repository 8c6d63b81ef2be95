// The logo window, shown from pdHerald() until the image opens a window or a report needs the
// screen.
#pragma once

#include <windows.h>

inline HWND gblhwndHerald = nullptr;

// Sent to the window between the pieces of a long read.
constexpr UINT kHeraldProgressMessage = WM_USER;

// Does nothing if there is no logo window.
void dismissHerald();
