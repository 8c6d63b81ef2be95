// The pointer's shape: a cursor that the image has drawn, or the system's cursor of the same name.
#pragma once

#include <windows.h>

// The cursor that the image chose last; its windows set it again whenever Windows asks.
inline HCURSOR gblhcursorSmalltalk = nullptr;

// The arrow with an hourglass, where the system has one.
HCURSOR workingCursor();

// Stops showing it first.
void destroyCursor(HCURSOR cursor);

void initNTCursPrims();
