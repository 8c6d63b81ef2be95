// Keyboard and mouse messages as input events. The state of the modifier keys and buttons is kept
// from the messages, so that it agrees with the events around it, and is read afresh whenever the
// focus moves. The image always sees three buttons: Ctrl turns the right button into the one that
// the mouse lacks.
#pragma once

#include "platpc/ui/windowMessages.h"

// The meta bits of an event.
constexpr Word kButton1 = 1;
constexpr Word kButton2 = 2;
constexpr Word kButton3 = 4;
constexpr Word kAnyButton = kButton1 | kButton2 | kButton3;
constexpr Word kShiftKey = 0x100;
constexpr Word kControlKey = 0x200;
constexpr Word kAltKey = 0x800;

// Right now, whatever messages are still waiting.
inline bool isDown(int virtualKey) { return GetAsyncKeyState(virtualKey) < 0; }

// The bits of the buttons that are down right now, given which key is the left button and which the
// right.
Word buttonsDown(int leftKey, int rightKey);

void countMouseButtons();

// Catches up with keys and buttons as the focus moves, and answers the integers for that event.
EventIntegers noteActivation(HWND window, bool activated);

// Passes on any other message.
Reply handleKeyOrButton(WindowMessage& m);
