// What the engine keeps for each of the image's windows: some in the window's extra bytes, the rest
// in a WindowRecord. Another program's window has neither, so a handle that comes from the image is
// checked with isEngineWindow() before either is read.
#pragma once

#include <vector>

#include "platpc/gfx/gdi.h"
#include "platpc/ui/handleRegistry.h"

// Every other value is `normal`.
enum class WindowType : WORD {
  popup = 0,
  dialog = 1,
  normal = 2,
  plainDialog = 3,
  modalDialog = 4,
  topmost = 5,
  otherPopup = 6,
};

// What the image asks a new window to be: a WindowType in the low half, and flags above it.
struct WindowKind {
  static constexpr Word kStartsIconic = 0x20000;

  Word bits = 0;

  WindowType type() const { return static_cast<WindowType>(LOWORD(bits)); }
  bool startsIconic() const { return (bits & kStartsIconic) != 0; }
};

// A DLL can reach it through the window's first long, so the fields keep their places.
struct WindowRecord {
  SIZE minimum{};  // of the whole window; 0 leaves that direction free
  SIZE maximum{};
  std::array<Word, 6> unused{};
  WindowKind kind{};
  HandleKey key = kNoKey;  // also names the window in its events
  std::array<Word, 3> spare{};
};

static_assert(sizeof(WindowRecord) == 60);

// A field of the extra bytes, as wide as T.
template <typename T, int offset>
struct WindowField {
  static T of(HWND window) {
    if constexpr (std::is_pointer_v<T>) {
      return pointerAt<std::remove_pointer_t<T>>(GetWindowLongA(window, offset));
    } else if constexpr (sizeof(T) == sizeof(WORD)) {
      return GetWindowWord(window, offset);
    } else {
      return GetWindowLongA(window, offset);
    }
  }

  static void set(HWND window, T value) {
    if constexpr (std::is_pointer_v<T>) {
      SetWindowLongA(window, offset, reinterpret_cast<LONG>(value));
    } else if constexpr (sizeof(T) == sizeof(WORD)) {
      SetWindowWord(window, offset, value);
    } else {
      SetWindowLongA(window, offset, value);
    }
  }
};

using RecordField = WindowField<WindowRecord*, 0>;  // null before creation ends and once freed
using LastWidth = WindowField<LONG, 4>;
using LastHeight = WindowField<LONG, 8>;
using LastLeft = WindowField<LONG, 12>;
using LastTop = WindowField<LONG, 16>;
using OwnPalette = WindowField<HPALETTE, 20>;     // null: the engine's
using BackgroundBrush = WindowField<HBRUSH, 24>;  // null: white
using WindowIcon = WindowField<HICON, 28>;
using ColorUpdateCount = WindowField<WORD, 32>;  // since the last full repaint
using IconicFlag = WindowField<WORD, 36>;        // minimised, or to be shown so

constexpr int kWindowExtraBytes = 38;

inline bool isEngineWindow(HWND window) { return isRegistered(window, HandleKind::window); }

// Null for any window but a live one of the image's.
inline WindowRecord* windowRecordOf(HWND window) {
  return isEngineWindow(window) ? RecordField::of(window) : nullptr;
}

// Where the client area last was on the screen; a minimised window has none to ask for.
RECT lastClientArea(HWND window);
void noteClientArea(HWND window, const RECT& area);

// The window's own palette, else the engine's; null on a display without one. Takes any window.
HPALETTE paletteOf(HWND window);

// The outer rectangle for a client area.
RECT frameAround(RECT client, DWORD style);

// The image's windows in the order of the screen's stack.
std::vector<HWND> engineWindowsTopFirst();

struct WindowRequest {
  HWND parent;
  RECT client;  // on the screen
  WindowKind kind;
  SIZE minimum;  // of the client area
  SIZE maximum;
};

// A registered window, hidden and disabled; null if it could not be made.
HWND hwndCreate(const WindowRequest& request);

// Frees and unregisters a window of the image's.
void destroyEngineWindow(HWND window);

// Releases the window's brush, palette, icon and record, and ends its modality.
void freeWindowResources(HWND window);

void deleteBackgroundBrush(HWND window);

// Registers the icon as the window's, in place of the one before. Destroys it on failure.
bool adoptIcon(HWND window, HICON icon);

// The bounding box of what other windows cover of `area`, both in client coordinates.
RECT obscuredPartOf(HWND window, const RECT& area);
