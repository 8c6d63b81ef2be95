#include "platpc/ui/windowRecord.h"

#include <algorithm>

#include "platpc/gfx/graphicsState.h"
#include "platpc/gfx/palette.h"
#include "platpc/os/platform.h"
#include "platpc/ui/herald.h"
#include "platpc/ui/windowClasses.h"

namespace {

constexpr DWORD kFramedStyle = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kResizableStyle = kFramedStyle | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

constexpr LONG kDialogExtraHeight = 8;
constexpr LONG kLeastOnScreen = 20;  // so much of a new window's corner can always be reached

struct Appearance {
  const char* className;
  DWORD style;
  DWORD extendedStyle;

  bool isDialog() const { return extendedStyle == WS_EX_DLGMODALFRAME; }
};

Appearance appearanceOf(WindowType type) {
  switch (type) {
    case WindowType::popup:
    case WindowType::otherPopup: return {kPopupClass, WS_POPUP, 0};
    case WindowType::dialog:
      return {kNormalClass, kFramedStyle | DS_MODALFRAME, WS_EX_DLGMODALFRAME};
    case WindowType::plainDialog:
    case WindowType::modalDialog: return {kNormalClass, kFramedStyle, WS_EX_DLGMODALFRAME};
    case WindowType::topmost: return {kNormalClass, kResizableStyle, WS_EX_TOPMOST};
    default: return {kNormalClass, kResizableStyle, 0};
  }
}

// Leaves Move and Close.
void reduceSystemMenu(HWND window) {
  HMENU menu = GetSystemMenu(window, FALSE);
  for (const UINT command : {SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE, SC_TASKLIST, SC_SIZE}) {
    RemoveMenu(menu, command, MF_BYCOMMAND);
  }
  for (const UINT separator : {1, 2}) RemoveMenu(menu, separator, MF_BYPOSITION);
}

SIZE outerLimit(SIZE client, DWORD style) {
  if (client.cx == 0 && client.cy == 0) return client;
  return sizeOf(frameAround(rectAt({}, client), style));
}

HWND createWindow(const WindowRequest& request, const Appearance& appearance) {
  RECT client = request.client;
  if (appearance.isDialog()) client.bottom += kDialogExtraHeight;
  const RECT frame = frameAround(client, appearance.style);
  const SIZE size = sizeOf(frame);
  const SIZE screen = screenSize();
  const LONG left = std::min(std::max(frame.left, 0L), screen.cx - kLeastOnScreen);
  const LONG top = std::min(std::max(frame.top, 0L), screen.cy - kLeastOnScreen);
  return CreateWindowExA(appearance.extendedStyle, appearance.className, kDefaultWindowTitle,
                         appearance.style | WS_DISABLED, left, top, size.cx, size.cy,
                         request.parent, nullptr, gblhInstance, nullptr);
}

bool isModal(HWND window) {
  const WindowRecord* record = RecordField::of(window);
  return record != nullptr && record->kind.type() == WindowType::modalDialog;
}

BOOL CALLBACK collectEngineWindow(HWND window, LPARAM windows) {
  if (isEngineWindow(window)) pointerAt<std::vector<HWND>>(windows)->push_back(window);
  return TRUE;
}

void beginModality(HWND modal) {
  for (HWND window : engineWindowsTopFirst()) {
    if (window != modal) EnableWindow(window, FALSE);
  }
}

// The next modal window down keeps those below it disabled.
void undoModality(HWND modal) {
  for (HWND window : engineWindowsTopFirst()) {
    EnableWindow(window, TRUE);
    if (window != modal && isModal(window)) return;
  }
}

void destroyIcon(HICON icon) {
  if (icon == nullptr) return;
  unRegisterHandle(icon, HandleKind::icon);
  DestroyIcon(icon);
}

// What the visible windows above this one cover of its client area, in client coordinates.
Owned<HRGN> zb_GetWindowRgn(HWND window) {
  const RECT client = clientArea(window);
  Owned<HRGN> covered(CreateRectRgn(0, 0, 0, 0));
  for (HWND above = GetWindow(window, GW_HWNDPREV); above != nullptr;
       above = GetWindow(above, GW_HWNDPREV)) {
    RECT frame{};
    if (!IsWindowVisible(above) || !GetWindowRect(above, &frame)) continue;
    if (!IntersectRect(&frame, &frame, &client)) continue;
    const Owned<HRGN> part(CreateRectRgnIndirect(&frame));
    CombineRgn(covered.get(), covered.get(), part.get(), RGN_OR);
  }
  OffsetRgn(covered.get(), -client.left, -client.top);
  return covered;
}

}  // namespace

RECT lastClientArea(HWND window) {
  return rectAt({LastLeft::of(window), LastTop::of(window)},
                {LastWidth::of(window), LastHeight::of(window)});
}

void noteClientArea(HWND window, const RECT& area) {
  LastLeft::set(window, area.left);
  LastTop::set(window, area.top);
  LastWidth::set(window, sizeOf(area).cx);
  LastHeight::set(window, sizeOf(area).cy);
}

HPALETTE paletteOf(HWND window) {
  HPALETTE own = isEngineWindow(window) ? OwnPalette::of(window) : nullptr;
  return own != nullptr ? own : systemPalette();
}

RECT frameAround(RECT client, DWORD style) {
  AdjustWindowRect(&client, style, FALSE);
  return client;
}

// Unlike a walk with GetWindow, this needs no window to start from, crosses from the topmost
// windows to the others, and is not led astray by another program restacking meanwhile.
std::vector<HWND> engineWindowsTopFirst() {
  std::vector<HWND> windows;
  EnumWindows(collectEngineWindow, addressOf(&windows));
  return windows;
}

HWND hwndCreate(const WindowRequest& request) {
  dismissHerald();
  const Appearance appearance = appearanceOf(request.kind.type());
  OwnedWindow window(createWindow(request, appearance));
  const HandleKey key = window ? registerHandle(window.get(), HandleKind::window) : kNoKey;
  if (key == kNoKey) return nullptr;
  auto* record =
      new (std::nothrow) WindowRecord{.minimum = outerLimit(request.minimum, appearance.style),
                                      .maximum = outerLimit(request.maximum, appearance.style),
                                      .kind = request.kind,
                                      .key = key};
  if (record == nullptr) return nullptr;  // destroying the window unregisters it
  // NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks): the window owns its record
  RecordField::set(window.get(), record);

  // Nothing can fail from here on, so no window is left disabled for one that never came.
  if (isModal(window.get())) beginModality(window.get());
  if (appearance.isDialog()) reduceSystemMenu(window.get());
  IconicFlag::set(window.get(), request.kind.startsIconic());
  noteClientArea(window.get(), request.client);
  return window.release();
  // NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)
}

void destroyEngineWindow(HWND window) {
  freeWindowResources(window);
  unRegisterHandle(window, HandleKind::window);
  DestroyWindow(window);
}

void freeWindowResources(HWND window) {
  const std::unique_ptr<WindowRecord> record(windowRecordOf(window));
  if (!record) return;
  flushWindowCachedDC();
  if (isModal(window)) undoModality(window);
  deleteBackgroundBrush(window);
  if (const Owned<HPALETTE> palette{OwnPalette::of(window)}) {
    OwnPalette::set(window, nullptr);
    unRegisterHandle(palette.get(), HandleKind::palette);
  }
  destroyIcon(WindowIcon::of(window));
  WindowIcon::set(window, nullptr);
  RecordField::set(window, nullptr);
}

void deleteBackgroundBrush(HWND window) {
  const Owned<HBRUSH> brush(BackgroundBrush::of(window));
  BackgroundBrush::set(window, nullptr);
  unRegisterHandle(window, HandleKind::windowBrush);
}

bool adoptIcon(HWND window, HICON icon) {
  if (icon == nullptr) return false;
  if (registerHandle(icon, HandleKind::icon) == kNoKey) {
    DestroyIcon(icon);
    return false;
  }
  constexpr Byte kFirstVersionWithSmallIcons = 4;
  if (winMajorVersion >= kFirstVersionWithSmallIcons) {
    SendMessageA(window, WM_SETICON, ICON_SMALL, addressOf(icon));
  }
  destroyIcon(WindowIcon::of(window));
  WindowIcon::set(window, icon);
  return true;
}

RECT obscuredPartOf(HWND window, const RECT& area) {
  const Owned<HRGN> covered = zb_GetWindowRgn(window);
  const Owned<HRGN> wanted(CreateRectRgnIndirect(&area));
  CombineRgn(covered.get(), covered.get(), wanted.get(), RGN_AND);
  RECT box{};
  GetRgnBox(covered.get(), &box);
  return box;
}
