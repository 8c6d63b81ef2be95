/*
 * Registers the engine's window classes from one table. Image windows and pop-ups get their own
 * procedures and room for per-window fields; the full-screen and hidden classes share a small
 * procedure that also passes on socket messages.
 */
#include "platpc/ui/windowClasses.h"

#include <algorithm>

#include "platpc/os/sockets.h"
#include "platpc/ui/messagePump.h"
#include "platpc/ui/windowMessages.h"
#include "platpc/ui/windowRecord.h"

namespace {

LRESULT CALLBACK HiddenWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return TRUE;
  // Other windows share this procedure, so the handle is compared before the sockets are shut
  // down.
  if (message == WM_DESTROY && window == gblhwndSocket) sockCleanup();
  if (message == kSocketMessage) {
    ++eventFlag;  // so that pumping goes on past a socket's event, and looks again soon
    sockWSAEvent(wParam, lParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

struct WindowClass {
  const char* name;
  UINT style;
  WNDPROC procedure;
  int extraBytes;
};

constexpr UINT kRedrawn = CS_VREDRAW | CS_HREDRAW;
constexpr UINT kShortLived = kRedrawn | CS_SAVEBITS | CS_BYTEALIGNCLIENT;

constexpr WindowClass kWindowClasses[] = {
    {kPopupClass, kShortLived, PopupWndProc, kWindowExtraBytes},
    {kDialogClass, kShortLived, MainWndProc, kWindowExtraBytes},
    {kNormalClass, kRedrawn, MainWndProc, kWindowExtraBytes},
    {kFullScreenClass, CS_SAVEBITS, HiddenWndProc, 0},
    {kHiddenClass, 0, HiddenWndProc, 0},
};

}  // namespace

bool bRegisterWinClasses(HINSTANCE instance) {
  // Stops at the first class that fails; those before it stay registered.
  return std::ranges::all_of(kWindowClasses, [=](const WindowClass& row) {
    WNDCLASSA description{};
    // Zeroed, so the classes have no cursor, icon or background brush of their own.
    description.style = row.style;
    description.lpfnWndProc = row.procedure;
    description.cbWndExtra = row.extraBytes;
    description.hInstance = instance;
    description.lpszClassName = row.name;
    return RegisterClassA(&description) != 0;
  });
}
