/*
 * Provides the primitives that make, move, show, stack and decorate windows. They find the native
 * window through the receiver's handle record, most of them by way of liveWindowOf, which refuses
 * a window that has gone; withWindow adds the failure and the answer for those that merely pass a
 * request on. Places and sizes given by the image describe client areas, and frames are worked out
 * from them. The last known client area is noted beside the window, so that an iconic window can
 * still report its dimensions.
 */
#include "platpc/ui/windowPrims.h"

#include <vector>

#include "ext/primUtils.h"
#include "mman/boxing.h"
#include "platpc/gfx/graphicsState.h"
#include "platpc/gfx/media.h"
#include "platpc/gfx/palette.h"
#include "platpc/os/platform.h"
#include "platpc/ui/windowRecord.h"
#include "tran/primitiveTable.h"

namespace {

// With these flags SetWindowPos ignores the zeros passed for place and size.
constexpr UINT kRestackOnly = SWP_NOSIZE | SWP_NOMOVE;

// Makes no check that the window still exists; liveWindowOf does that.
HWND hwndOfWindowOop(Oop window) {
  const auto record = handleRecordOf(window);
  return record ? record->window() : nullptr;
}

// The receiver's window while it lasts: one of ours under the key that it was made with, or another
// program's that is still there. A destroyed window's record stays in the image, and Windows may
// hand its handle to a window made later.
HWND liveWindowOf(Oop receiver) {
  const auto record = handleRecordOf(receiver);
  if (!record || !IsWindow(record->window())) return nullptr;
  // The key tells two windows apart that had the same handle in turn: an object made with key 7 is
  // stale once the handle belongs to key 9. Windows of other programs have no key here, so
  // IsWindow alone decides for them.
  const bool isStale =
      isEngineWindow(record->window()) && !isLive(record->key, record->handle, HandleKind::window);
  return isStale ? nullptr : record->window();
}

// For the primitives that only ask Windows to do something to the receiver's window.
template <typename Action>
Oop withWindow(Oop receiver, int argumentCount, Action action) {
  HWND window = liveWindowOf(receiver);
  if (window == nullptr) return fail(Failure::general, argumentCount);
  // The action's outcome is not reported: the receiver is answered even if Windows refuses the
  // request.
  action(window);
  return receiver;
}

// ---- Making and destroying ----

std::optional<SIZE> sizeLimitOf(Oop limit) { return isNil(limit) ? SIZE{} : extentOf(limit); }

Oop newWindow(const WindowRequest& request) {
  HWND window = hwndCreate(request);
  if (window == nullptr) return Oop::none;
  const Oop record = recordObject(HandleRecord{RecordField::of(window)->key, window,
                                               SurfaceKind::window, MediumKind::window, nullptr});
  // Without a record object the image could not name the window, so it is destroyed again.
  if (record == Oop::none) destroyEngineWindow(window);
  return record;
}

Oop primCreateWindowOnScreen(Oop screen, Oop originPoint, Oop extentPoint, Oop minimumOrNil,
                             Oop maximumOrNil, Oop type, Oop parent) {
  const auto origin = pointOf(originPoint);
  const auto extent = extentOf(extentPoint);
  // Nil gives a limit of 0 by 0, which the window procedure reads as no limit. An empty optional
  // means a malformed argument and fails the primitive.
  const auto minimum = sizeLimitOf(minimumOrNil);
  const auto maximum = sizeLimitOf(maximumOrNil);
  if (!hasHostHandle(screen) || !origin || !extent || !minimum || !maximum ||
      !isSmallInteger(type)) {
    return fail(Failure::general, 6);
  }
  const WindowRequest request = {
      .parent = hwndOfWindowOop(parent),
      .client = rectAt(*origin, *extent),
      .kind = {static_cast<Word>(intValue(type))},
      .minimum = *minimum,
      .maximum = *maximum,
  };
  return answerOrFail(newWindow(request), 6);
}

void activateNextVisibleAfter(HWND window) {
  HWND next = GetWindow(window, GW_HWNDNEXT);
  while (next != nullptr && !IsWindowVisible(next)) next = GetWindow(next, GW_HWNDNEXT);
  if (next != nullptr) SetActiveWindow(next);
}

Oop primDestroyWindow(Oop receiver) {
  const auto record = handleRecordOf(receiver);
  // Demands a live key, so unlike most primitives here this one refuses windows of other programs.
  if (!record || !isLive(record->key, record->handle, HandleKind::window)) {
    return fail(Failure::general, 0);
  }
  HWND window = record->window();
  // The DC has to go back while its window still exists.
  if (record->dc != nullptr) ReleaseDC(window, record->dc);
  // The next window is sought before this one is destroyed, because afterwards it has no place in
  // the stacking order to search from.
  if (window == GetActiveWindow()) activateNextVisibleAfter(window);
  destroyEngineWindow(window);
  return receiver;
}

Oop primWindowHandle(Oop receiver) {
  HWND window = hwndOfWindowOop(receiver);
  if (window == nullptr) return fail(Failure::general, 0);
  return answerAllocated(unsignedObject(addressOf(window)), 0);
}

// ---- Size and place ----

bool isLimitPair(Oop width, Oop height) {
  // A half-given pair, one integer and one nil, is refused.
  return areSmallIntegers(width, height) || (isNil(width) && isNil(height));
}

// Unlike those given at creation, these limits are sizes of the whole window.
Oop primSetMinMaxConstraints(Oop receiver, Oop minWidth, Oop minHeight, Oop maxWidth,
                             Oop maxHeight) {
  if (!isLimitPair(minWidth, minHeight) || !isLimitPair(maxWidth, maxHeight)) {
    return fail(Failure::general, 4);
  }
  return withWindow(receiver, 4, [=](HWND window) {
    WindowRecord* record = windowRecordOf(window);
    // A window without a record has nowhere to keep limits. The primitive then changes nothing but
    // still succeeds.
    if (record == nullptr) return;
    // A nil pair yields no extent, so the limit in force is kept.
    record->minimum = extentOf(minWidth, minHeight).value_or(record->minimum);
    record->maximum = extentOf(maxWidth, maxHeight).value_or(record->maximum);
  });
}

Oop primGetDimensions(Oop receiver) {
  HWND window = liveWindowOf(receiver);
  if (window == nullptr) return fail(Failure::general, 0);
  const bool iconic = IsIconic(window);
  RECT area = clientArea(window);
  if (isEngineWindow(window)) {
    // While the window is iconic its current area is that of the icon, so it is not noted and the
    // last one noted is answered. Windows of other programs have no such note and report the area
    // they have now.
    if (!iconic) noteClientArea(window, area);
    area = lastClientArea(window);
  }
  const SIZE size = sizeOf(area);
  const Oop answer =
      newArrayOf({signedObject(area.left), signedObject(area.top), signedObject(size.cx),
                  signedObject(size.cy), smallInteger(gbliBitsPerPixel), booleanOop(iconic)});
  return answerOrFail(answer, 0);
}

Oop primXMoveResizeWindow(Oop receiver, Oop originPoint, Oop extentPoint) {
  const auto origin = pointOf(originPoint);
  const auto extent = extentOf(extentPoint);
  if (!origin || !extent) return fail(Failure::general, 2);
  return withWindow(receiver, 2, [client = rectAt(*origin, *extent)](HWND window) {
    if (IsIconic(window)) return;
    // SetWindowPos sends WM_MOVE and WM_SIZE before it returns, so the window procedure runs
    // inside that call and finds the new area already noted.
    if (isEngineWindow(window)) noteClientArea(window, client);
    // The frame is computed from the window's style so that the client area, not the border, ends
    // up at the requested place and size.
    const RECT frame = frameAround(client, GetWindowLongA(window, GWL_STYLE));
    const SIZE size = sizeOf(frame);
    SetWindowPos(window, nullptr, frame.left, frame.top, size.cx, size.cy, SWP_NOZORDER);
  });
}

Oop primGetScreenDimensions(Oop receiver) {
  if (!hasHostHandle(receiver)) return fail(Failure::general, 0);
  return answerOrFail(newRectangleList(rectAt({}, screenSize())), 0);
}

// ---- Showing and hiding ----

void repaint(HWND window) {
  InvalidateRect(window, nullptr, TRUE);
  // Sends WM_PAINT at once, without waiting for the message queue to run empty.
  UpdateWindow(window);
}

Oop primWindowActivate(Oop receiver) {
  return withWindow(receiver, 0, [](HWND window) {
    // primWindowUnmap disables the window, and a disabled window cannot take the focus, so this
    // comes first.
    EnableWindow(window, TRUE);
    // An iconic window is shown as an icon and is not restored; primExpandWindow does that.
    if (isEngineWindow(window) && IconicFlag::of(window) != 0) {
      ShowWindow(window, SW_MINIMIZE);
      return;
    }
    ShowWindow(window, SW_RESTORE);
    SetFocus(window);
    repaint(window);
  });
}

Oop primWindowUnmap(Oop receiver) {
  return withWindow(receiver, 0, [](HWND window) {
    ShowWindow(window, SW_HIDE);
    EnableWindow(window, FALSE);
  });
}

Oop primCollapseWindow(Oop receiver) {
  return withWindow(receiver, 0, [](HWND window) { ShowWindow(window, SW_MINIMIZE); });
}

Oop primExpandWindow(Oop receiver) {
  return withWindow(receiver, 0, [](HWND window) {
    ShowWindow(window, SW_RESTORE);
    repaint(window);
  });
}

// There is no display server, so nothing to flush or to wait for.
Oop primWinFlush(Oop receiver) {
  return answerIf(hasHostHandle(receiver, kWordBytes), receiver, 0);
}
Oop primSync(Oop receiver) { return answerIf(hasHostHandle(receiver), receiver, 0); }

// ---- Stacking ----

Oop primXRaiseWindow(Oop receiver) {
  return withWindow(receiver, 0,
                    [](HWND window) { SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, kRestackOnly); });
}

Oop primXLowerWindow(Oop receiver) {
  return withWindow(receiver, 0, [](HWND window) {
    if (window == GetWindow(window, GW_HWNDLAST)) return;
    HWND active = GetActiveWindow();
    // Has to be read before the restacking, since nothing lies below the window once it is at the
    // bottom. If another window was active, the focus goes back to that one.
    HWND focus = window == active ? GetWindow(window, GW_HWNDNEXT) : active;
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, kRestackOnly | SWP_NOACTIVATE);
    if (focus != nullptr) SetFocus(focus);
  });
}

Oop windowKeysBottomFirst() {
  const std::vector<HWND> windows = engineWindowsTopFirst();
  // Indexing from rbegin() reverses the order: windows found as A, B, C from the top are answered
  // as the keys of C, B, A.
  return collectArray(windows.size(), [&](Word index) {
    return smallInteger(iKeyOfHandle(windows.rbegin()[index], HandleKind::window));
  });
}

Oop primQueryStackingOrder(Oop receiver) {
  if (!hasHostHandle(receiver)) return fail(Failure::general, 0);
  return answerOrFail(windowKeysBottomFirst(), 0);
}

Oop primWindowAtPoint(Oop /*receiver*/, Oop x, Oop y) {
  const auto point = pointOf(x, y);
  if (!point) return fail(Failure::badArgument, 2);
  const HandleKey key = iKeyOfHandle(WindowFromPoint(*point), HandleKind::window);
  // Nil covers both an empty place and a window of another program.
  return key != kNoKey ? smallInteger(key) : nilOop();
}

// ---- Decoration ----

// Windows labels an icon with its window's title.
Oop primStoreLabels(Oop receiver, Oop windowLabel, Oop iconLabel) {
  // The icon label must be a string but is not used further. It is converted first, so the title
  // is the latest conversion when it is sent.
  if (tempCString(iconLabel) == nullptr) return fail(Failure::general, 2);
  const char* title = tempCString(windowLabel);
  if (title == nullptr) return fail(Failure::general, 2);
  // SendMessageA returns after the text has been taken, so the temporary string need not last any
  // longer.
  return withWindow(receiver, 2,
                    [=](HWND window) { SendMessageA(window, WM_SETTEXT, 0, addressOf(title)); });
}

bool setBackground(HWND window, COLORREF color) {
  deleteBackgroundBrush(window);
  const RealizedPalette palette(hdcGlobal, systemPalette());
  Owned<HBRUSH> brush(CreateSolidBrush(color));
  // The window itself is registered under the brush kind. If that fails, the brush is still owned
  // here and is deleted on return.
  if (!brush || registerHandle(window, HandleKind::windowBrush) == kNoKey) return false;
  const Selected realizedBrush(hdcGlobal, brush.get());
  // From here on the window's field holds the brush, and onEraseBackground paints with it.
  BackgroundBrush::set(window, brush.release());
  return true;
}

Oop primWindowBackground(Oop receiver, Oop color) {
  HWND window = liveWindowOf(receiver);
  if (!isEngineWindow(window) || !isSmallInteger(color)) return fail(Failure::general, 1);
  return answerIf(setBackground(window, colorRefOf(intValue(color), usePalette)), receiver, 1);
}

enum class Bits { plain, inverted };

Buffer<Byte> bitsOf(HBITMAP bitmap, Word bytes, Bits form) {
  Buffer<Byte> bits(bytes);
  // Without a bitmap the buffer is answered as it was made, not inverted. An opaque icon depends
  // on this, since its AND mask must be all zeros.
  if (bitmap == nullptr || !bits) return bits;
  GetBitmapBits(bitmap, bytes, bits.data());
  if (form == Bits::inverted) {
    for (Byte& byte : bits.span()) byte = ~byte;
  }
  return bits;
}

// Without a mask the icon is opaque, and its picture is the bitmap's negative.
bool setIcon(HWND window, HBITMAP picture, HBITMAP mask) {
  // Nothing to set counts as success, and the window keeps the icon that it has.
  if (picture == nullptr) return true;
  const BITMAP format = formatOf(picture);
  if (!isEngineWindow(window) || format.bmHeight == 0) return false;
  // A picture 32 by 32 with 96 bytes to a row and one plane takes 96 * 32 = 3072 bytes. Its
  // one-bit mask has rows of 4 bytes and takes 128.
  const Word pictureBytes = format.bmWidthBytes * format.bmHeight * format.bmPlanes;
  const Word maskBytes = dibRowBytes(format.bmWidth, 1) * format.bmHeight;
  const auto xorBits = bitsOf(picture, pictureBytes, mask ? Bits::plain : Bits::inverted);
  // A set bit in the given mask means that the picture shows, while a set bit in an AND mask lets
  // the screen through; hence the inversion.
  const auto andBits = bitsOf(mask, maskBytes, Bits::inverted);
  // CreateIcon reads both buffers, so it is reached only when both could be allocated.
  return xorBits && andBits &&
         adoptIcon(window,
                   CreateIcon(gblhInstance, format.bmWidth, format.bmHeight, format.bmPlanes,
                              format.bmBitsPixel, andBits.data(), xorBits.data()));
}

Oop primSetIcon(Oop receiver, Oop pixmap) {
  const auto picture = handleRecordOf(pixmap);
  if (!handleRecordOf(receiver) || !picture) return fail(Failure::general, 1);
  return answerIf(setIcon(liveWindowOf(receiver), picture->bitmap(), nullptr), receiver, 1);
}

Oop primSetTransparentIcon(Oop receiver, Oop pixmap, Oop maskPixmap) {
  HWND window = liveWindowOf(receiver);
  // The receiver is checked before the pixmaps, so a bad window and a bad pixmap fail with
  // different codes.
  if (!isEngineWindow(window)) return fail(Failure::badReceiver, 2);
  const auto picture = handleRecordOf(pixmap);
  const auto mask = handleRecordOf(maskPixmap);
  if (!picture || !mask || !setIcon(window, picture->bitmap(), mask->bitmap())) {
    return fail(Failure::badArgument, 2);
  }
  return receiver;
}

}  // namespace

void initWindowPrims() {
  addCPrimitives({
      {906, primCreateWindowOnScreen},
      {907, primSetMinMaxConstraints},
      {940, primDestroyWindow},
      {941, primWindowHandle},
      {942, primGetDimensions},
      {943, primXMoveResizeWindow},
      {944, primWindowActivate},
      {946, primWinFlush},
      {947, primGetScreenDimensions},
      {948, primWindowUnmap},
      {950, primSync},
      {951, primSetIcon},
      {952, primStoreLabels},
      {953, primXRaiseWindow},
      {954, primXLowerWindow},
      {955, primQueryStackingOrder},
      {959, primWindowBackground},
      {962, primCollapseWindow},
      {963, primExpandWindow},
      {1110, primSetTransparentIcon},
      {1111, primWindowAtPoint},
  });
}
