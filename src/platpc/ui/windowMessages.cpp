/*
 * Handles the messages of the image's windows. MainWndProc wraps a message in a WindowMessage and
 * gives it to handle(), whose cases queue typed events, answer Windows themselves, or both. If
 * there is no answer, MainWndProc adds a raw event unless the handler has set `queued`, and then
 * calls the default procedure. PopupWndProc deals with a few messages first and leaves the rest to
 * MainWndProc. What belongs to one window is kept in fields on that window; activation and
 * iconizing are tracked in two variables that all windows share.
 */
#include "platpc/ui/windowMessages.h"

#include <array>
#include <string_view>

#include "base/pd.h"
#include "base/text.h"
#include "platpc/gfx/palette.h"
#include "platpc/os/platform.h"
#include "platpc/ui/cursors.h"
#include "platpc/ui/keysAndButtons.h"
#include "platpc/ui/messagePump.h"
#include "platpc/ui/windowClasses.h"
#include "platpc/ui/windowRecord.h"

namespace {

// Between the engine's own windows.
constexpr UINT kIsPopupMessage = WM_USER + 1;
constexpr UINT kClosePopupMessage = WM_USER + 2;

// UpdateColors loses a little accuracy each time.
constexpr WORD kMaxColorUpdates = 3;

bool appIsActive = false;
// Set by WM_ICONERASEBKGND and cleared by that window's next WM_ACTIVATE. In between, configure()
// ignores the window.
HWND windowIconizing = nullptr;

template <typename Handle>
Handle handleIn(Word parameter) {
  return pointerAt<std::remove_pointer_t<Handle>>(parameter);
}

// ---- Size and place ----

void configure(WindowMessage& m) {
  // An icon's area must not replace the noted one, which still describes the window as it was when
  // open.
  if (m.window == windowIconizing || IsIconic(m.window)) return;
  const RECT area = clientArea(m.window);
  noteClientArea(m.window, area);
  m.queue(EventType::configure, {area.left, area.top, sizeOf(area).cx, sizeOf(area).cy, 0});
}

void onSize(WindowMessage& m) {
  // Read before the flag is changed below: SIZE_RESTORED means an expansion for a window that was
  // iconic and a plain resize for any other.
  const bool wasIconic = IconicFlag::of(m.window) != 0;
  if (m.wParam == SIZE_MINIMIZED) {
    IconicFlag::set(m.window, TRUE);
    m.queue(EventType::collapse);
  } else if (m.wParam == SIZE_MAXIMIZED || (m.wParam == SIZE_RESTORED && wasIconic)) {
    IconicFlag::set(m.window, FALSE);
    m.queue(EventType::expand);
  } else if (m.wParam == SIZE_RESTORED) {
    // configure() reports a plain resize, so the raw event is dropped. After a minimize
    // configure() finds the window iconic and adds nothing.
    m.queued = true;
  }
  configure(m);
}

void onGetMinMaxInfo(const WindowMessage& m) {
  const WindowRecord* record = RecordField::of(m.window);
  // Windows can send this message while a window is still being created, before it has a record.
  if (record == nullptr) return;
  // Zero means no limit in that direction: a minimum of {200, 0} sets the width and leaves the
  // height that Windows proposed.
  const auto constrain = [](POINT& tracking, SIZE limit) {
    if (limit.cx != 0) tracking.x = limit.cx;
    if (limit.cy != 0) tracking.y = limit.cy;
  };
  auto* info = pointerAt<MINMAXINFO>(m.lParam);
  constrain(info->ptMinTrackSize, record->minimum);
  constrain(info->ptMaxTrackSize, record->maximum);
}

// ---- Painting ----

void paintIcon(const WindowMessage& m) {
  PAINTSTRUCT paint;
  BeginPaint(m.window, &paint);
  HICON icon = WindowIcon::of(m.window);
  if (LOWORD(m.lParam) != 0) {
    DrawIcon(handleIn<HDC>(m.lParam), 0, 0, icon);
  } else {
    // Centres the icon: a client area 36 wide and an icon 32 wide leave an offset of 2.
    const SIZE size = clientSize(m.window);
    HDC dc = GetWindowDC(m.window);
    DrawIcon(dc, (size.cx - GetSystemMetrics(SM_CXICON)) >> 1,
             (size.cy - GetSystemMetrics(SM_CYICON)) >> 1, icon);
    ReleaseDC(m.window, dc);
  }
  EndPaint(m.window, &paint);
}

// The image repaints when it gets round to it, so Windows is told that all is well.
void onPaint(WindowMessage& m) {
  RECT damage{};
  // Must come before ValidateRect, which empties the update region. Without the validation Windows
  // would go on sending WM_PAINT until the image had drawn.
  GetUpdateRect(m.window, &damage, FALSE);
  ValidateRect(m.window, &damage);
  if (IsIconic(m.window)) {
    paintIcon(m);
    return;
  }
  m.queue(EventType::expose, {damage.left, damage.top, sizeOf(damage).cx, sizeOf(damage).cy, 0});
}

Reply onEraseBackground(const WindowMessage& m) {
  HBRUSH brush = BackgroundBrush::of(m.window);
  if (brush == nullptr) {
    brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  } else {
    UnrealizeObject(brush);
  }
  const SIZE size = clientSize(m.window);
  const RECT area = {0, 0, size.cx + 1, size.cy + 1};
  HDC dc = handleIn<HDC>(m.wParam);
  // The palette has to be in the DC before the brush fills, so that the brush's colour is looked
  // up in it.
  const RealizedPalette palette(dc, systemPalette());
  const Selected selection(dc, brush);
  FillRect(dc, &area, brush);
  return TRUE;
}

HICON newBlankIcon() {
  constexpr int kSide = 32;
  // In an icon's AND mask a 0 bit hides the screen, and in the XOR picture a 1 bit is white, so
  // the result is a solid white square. One bit per pixel makes 32 * 32 / 8 = 128 bytes for each.
  std::array<Byte, kSide * kSide / CHAR_BIT> opaque{};
  decltype(opaque) white;
  white.fill(UCHAR_MAX);
  return CreateIcon(gblhInstance, kSide, kSide, 1, 1, opaque.data(), white.data());
}

Reply onQueryDragIcon(HWND window) {
  if (!IsWindow(window)) MessageBoxA(nullptr, "Invalid window handle", "WM_QUERYDRAGICON", MB_OK);
  // The blank icon is stored on the window, so later queries answer the same one.
  if (WindowIcon::of(window) == nullptr) {
    HICON icon = newBlankIcon();
    registerHandle(icon, HandleKind::icon);
    WindowIcon::set(window, icon);
  }
  return addressOf(WindowIcon::of(window));
}

// ---- The palette ----

void repaintInNewColors(HWND window, BOOL erase) {
  InvalidateRect(window, nullptr, erase);
  ColorUpdateCount::set(window, 0);
}

Reply onQueryNewPalette(HWND window) {
  HPALETTE palette = paletteOf(window);
  if (appIsActive || palette == nullptr) return FALSE;
  const WindowDC dc(window);
  const RealizedPalette realized(dc, palette);
  // A nonzero count means that the pixels have been through UpdateColors, so they are drawn afresh
  // even if no palette entry changed now.
  if (realized.changedEntries() || ColorUpdateCount::of(window) != 0) {
    repaintInNewColors(window, FALSE);
  }
  return TRUE;
}

void onPaletteChanged(const WindowMessage& m) {
  const bool remaps = colorsUpdated == ColorUpdate::remap;
  // This window caused the message by realizing its palette. Realizing again in reply could set
  // off an endless exchange of messages.
  if (handleIn<HWND>(m.wParam) == m.window) return;
  if (!remaps && colorsUpdated != ColorUpdate::repaint) return;
  const WindowDC dc(m.window);
  const RealizedPalette realized(dc, paletteOf(m.window));
  if (!realized.changedEntries()) return;
  // When remapping, the first three changes adjust the pixels in place and raise the count to 3;
  // the fourth repaints the window and starts again from 0.
  const WORD updates = ColorUpdateCount::of(m.window);
  if (!remaps) {
    InvalidateRect(m.window, nullptr, FALSE);
  } else if (updates >= kMaxColorUpdates) {
    repaintInNewColors(m.window, TRUE);
  } else {
    UpdateColors(dc);
    ColorUpdateCount::set(m.window, updates + 1);
  }
}

// ---- Activation and pop-ups ----

enum class WindowClass { unknown, popup, other };

WindowClass classOf(HWND window) {
  std::array<char, 32> name{};
  // Fails for a null handle too, so activation passing to or from no known window counts as
  // `unknown`.
  if (GetClassNameA(window, name.data(), name.size()) == 0) return WindowClass::unknown;
  return name.data() == std::string_view(kPopupClass) ? WindowClass::popup : WindowClass::other;
}

BOOL CALLBACK EnumAllMenus(HWND window, LPARAM except) {
  if (window != handleIn<HWND>(except) && isEngineWindow(window) && IsWindowVisible(window) &&
      classOf(window) == WindowClass::popup) {
    // Posted, not sent, so no pop-up hides while the enumeration is still running.
    PostMessageA(window, kClosePopupMessage, 0, 0);
  }
  return TRUE;
}

void onActivate(WindowMessage& m) {
  if (m.window == windowIconizing) windowIconizing = nullptr;
  const bool activated = LOWORD(m.wParam) != WA_INACTIVE;
  const EventIntegers pointer = noteActivation(m.window, activated);
  if (activated) {
    // A pop-up that loses activation to a window of another class closes the other visible pop-ups
    // and reports nothing to the image. Any other loss, such as one to no known window, is queued
    // as a deactivation.
    m.queue(EventType::activate, pointer);
  } else if (classOf(m.window) == WindowClass::popup &&
             classOf(handleIn<HWND>(m.lParam)) == WindowClass::other) {
    EnumWindows(EnumAllMenus, addressOf(m.window));
    m.queued = true;
  } else {
    m.queue(EventType::deactivate, pointer);
  }
}

// A title bar stays lit while a pop-up has the focus, and the pop-up goes when the focus returns.
Reply onNonClientActivate(WindowMessage& m) {
  HWND other = handleIn<HWND>(m.lParam);
  if (!isEngineWindow(other)) return kPassOn;
  if (m.wParam != FALSE) {
    // A pop-up hides itself on this message.
    SendMessageA(other, kClosePopupMessage, 0, 0);
  } else if (SendMessageA(other, kIsPopupMessage, addressOf(m.window), 0) != 0) {
    // Answering here ends MainWndProc before it queues the raw event, so that is done by hand.
    // TRUE in place of the FALSE received makes the default procedure draw the title bar as
    // active.
    m.queueAlso({.windowId = m.windowId});
    return DefWindowProcA(m.window, m.message, TRUE, m.lParam);
  }
  return kPassOn;
}

// ---- Closing ----

bool userInsistsOnTermination() {
  // Holding Ctrl and Shift while closing asks the user directly, which works even when the image
  // no longer handles its events.
  if (!isDown(VK_CONTROL) || !isDown(VK_SHIFT)) return false;
  const Text question = Text::format(
      "A request to abnormally terminate %s has been made.\n"
      "Select OK to terminate, or CANCEL (default) to continue.",
      AppName.data());
  return MessageBoxA(nullptr, question.cString(), "Program termination request",
                     MB_OKCANCEL | MB_ICONHAND | MB_DEFBUTTON2) == IDOK;
}

// Whether the window really closes is for the image to say.
Reply onClose(WindowMessage& m) {
  if (userInsistsOnTermination()) {
    forceTermination = true;
  } else {
    m.queue(EventType::closeRequest);
  }
  // Answering keeps the message from the default procedure, which would destroy the window.
  return 0;
}

void onDestroy(WindowMessage& m) {
  // The event carries the window id that MainWndProc read on entry, so it stays valid while the
  // window's resources are freed.
  m.queue(EventType::destroyed);
  freeWindowResources(m.window);
  unRegisterHandle(m.window, HandleKind::window);
}

Reply handle(WindowMessage& m) {
  switch (m.message) {
    case WM_NULL:
    case WM_QUERYENDSESSION:  // Windows may not end while an image is running
    case kIsPopupMessage: return FALSE;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_CLOSE: return onClose(m);
    case WM_ERASEBKGND: return onEraseBackground(m);
    case WM_QUERYDRAGICON: return onQueryDragIcon(m.window);
    case WM_QUERYNEWPALETTE: return onQueryNewPalette(m.window);
    case WM_NCACTIVATE: return onNonClientActivate(m);
    case WM_DESTROY: onDestroy(m); break;
    case WM_MOVE: configure(m); break;
    case WM_SIZE: onSize(m); break;
    case WM_GETMINMAXINFO: onGetMinMaxInfo(m); break;
    case WM_ACTIVATE: onActivate(m); break;
    case WM_ACTIVATEAPP: appIsActive = m.wParam != FALSE; break;
    case WM_PAINT: onPaint(m); break;
    case WM_PAINTICON: paintIcon(m); break;
    case WM_ICONERASEBKGND: windowIconizing = m.window; break;
    case WM_PALETTECHANGED: onPaletteChanged(m); break;
    case WM_SYSCOLORCHANGE: m.queueAlso({.type = EventType::systemColors}); break;
    // Timer messages are kept from the image, though they have still raised eventFlag.
    case WM_TIMER: m.queued = true; break;
    case WM_SETCURSOR:
      // The default procedure handles the borders. In the client area it leaves this cursor alone,
      // because the window classes have none.
      if (LOWORD(m.lParam) == HTCLIENT && gblhcursorSmalltalk) SetCursor(gblhcursorSmalltalk);
      break;
    default: return handleKeyOrButton(m);
  }
  return kPassOn;
}

}  // namespace

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ++eventFlag;
  const WindowRecord* record = RecordField::of(window);
  const Word windowId = record != nullptr ? record->key : 0;
  WindowMessage m = {
      {0, windowId, message, wParam, lParam}, window, static_cast<Word>(GetMessageTime())};
  // Tests whether there is an answer, not its value: FALSE and 0 are answers too and end the
  // message here.
  if (const Reply reply = handle(m)) return *reply;
  if (!m.queued) m.queueAlso({.windowId = windowId});
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK PopupWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Keeps the default procedure from destroying the pop-up; no close request goes to the image.
    case WM_CLOSE: return 0;
    // Goes round onNonClientActivate, so a pop-up's own title bar follows the usual rules.
    case WM_NCACTIVATE: return DefWindowProcA(window, message, wParam, lParam);
    case kIsPopupMessage: return TRUE;
    case kClosePopupMessage:
      // With a nonzero wParam the pop-up answers TRUE and stays visible.
      if (wParam == 0) {
        ShowWindow(window, SW_HIDE);
        PostMessageA(window, WM_CLOSE, 0, 0);
      }
      return TRUE;
    default: return MainWndProc(window, message, wParam, lParam);
  }
}

Word pdSizeOfEvent() { return sizeof(HostEventBlock); }
