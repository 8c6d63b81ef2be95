/*
 * Runs drags and flashes of shapes that are drawn by inverting the screen. The two drag primitives
 * turn their arguments into a Drag, made of one grid axis for each direction and a button to
 * watch, and give it to trackUser with two functions: one answers the next position and the other
 * inverts the shape there. trackUser loops until the button changes, redrawing as the position
 * moves. The drawing must stay balanced: a shape on the screen has been drawn an odd number of
 * times, and a last drawing takes it away. Arguments are checked before anything is drawn.
 */
#include "platpc/ui/rubberBand.h"

#include <cmath>
#include <utility>

#include "base/pd.h"
#include "platpc/gfx/graphicsState.h"
#include "platpc/os/platform.h"
#include "platpc/ui/keysAndButtons.h"
#include "platpc/ui/messagePump.h"
#include "platpc/ui/windowClasses.h"
#include "tran/primitiveTable.h"

namespace {

// Indexed by the primitive's button argument, 0 for any button and 1 to 3 for a single one. dragOf
// takes its upper limit from the size of this table.
constexpr std::array buttonMaskTable = {kAnyButton, kButton1, kButton2, kButton3};

// The position answered when the bounds hold no grid point. hasRoom() is false then, so no shape
// is drawn here.
constexpr POINT kNowhere = {-1, -1};

// Between two looks at the pointer or the clock.
void pause() {
  // GDI may hold drawing calls back in a batch. Without the flush a shape could stay unseen while
  // the loop sleeps.
  GdiFlush();
  Sleep(1);
}

// ---- Shapes ----

// A polyline or a bitmap.
struct Shape {
  // A shape holds points or a pixmap, not both: getShape asks for a mask only when the object
  // gives no points.
  Buffer<POINT> points;
  std::optional<Pixmap> pixmap;
  POINT hotSpot;
};

std::optional<Shape> getShape(Oop object, POINT hotSpot) {
  Shape shape = {buildPoints(object, {}), std::nullopt, hotSpot};
  if (!shape.points) shape.pixmap = bGetMask(object);
  if (!shape.points && !shape.pixmap) return std::nullopt;
  return shape;
}

void displayShape(const Shape& shape, POINT at, HDC dc) {
  // The hot spot lands on `at`: with `at` (100, 50) and a hot spot of (8, 8) the shape is drawn
  // from (92, 42).
  const POINT origin = at - shape.hotSpot;
  if (shape.pixmap) {
    // SRCINVERT combines source and screen by exclusive or, so the same blit at the same place
    // restores the screen.
    blit(dc, rectAt(origin, shape.pixmap->size), SourceBitmap(shape.pixmap->bitmap), {}, SRCINVERT);
    return;
  }
  // Moving the viewport shifts the polyline without touching its points. It is set back so that
  // the next drawing on this DC starts from the usual origin.
  SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
  Polyline(dc, shape.points.data(), shape.points.size());
  SetViewportOrgEx(dc, 0, 0, nullptr);
}

// Nil stands for one pixel. Zero and negative widths are refused.
std::optional<int> lineWidthOf(Oop widthOrNil) {
  if (isNil(widthOrNil)) return 1;
  if (!isSmallIntegerIn(widthOrNil, 1, kMaxSmallInteger)) return std::nullopt;
  return intValue(widthOrNil);
}

// A DC whose pen inverts.
class InvertingDC {
 public:
  InvertingDC(HWND window, int lineWidth)
      : pen(lineWidth > 1 ? CreatePen(PS_SOLID, lineWidth, kBlack) : nullptr),
        dc(window),
        selection(dc, pen ? pen.get() : GetStockObject(BLACK_PEN)) {
    // R2_NOT inverts what lies under the pen whatever the pen's colour. It governs the polylines;
    // a pixmap inverts through its own raster operation.
    SetROP2(dc, R2_NOT);
  }

  operator HDC() const { return dc; }

 private:
  // Members are made in this order and destroyed in reverse, so the pen is deleted last, after the
  // selection and the DC have gone. GDI does not delete a pen that is still selected. A width of 1
  // leaves this null and uses the stock pen.
  Owned<HPEN> pen;
  WindowDC dc;
  Selected selection;
};

// ---- Where a drag may go ----

// One direction of the grid, and the bounds on it.
class Axis {
 public:
  Axis(LONG from, LONG to, LONG step, LONG phase)
      : step(step), phase(step > 0 ? floorMod(phase, step) : 0), low(snap(from)), high(to) {
    // The raw limit is compared with the first grid point before it is snapped. When it lies below
    // that point it stays there, and isEmpty() reports it.
    if (!isEmpty()) high = snap(to);
  }

  bool isEmpty() const { return high < low; }
  LONG place(LONG value) const { return snap(std::min(std::max(value, low), high)); }

  // Without a step a coordinate stays where it started.
  LONG follow(LONG pointer, LONG current) const { return step > 0 ? place(pointer) : current; }

  // The same, but at least `minimum` away from `origin`.
  LONG followAtDistance(LONG pointer, LONG current, LONG origin, LONG minimum) const {
    // Pushes the corner outward by whole steps, so that it stays on the grid. With origin 100,
    // minimum 50, step 20 and a corner at 120, 30 is missing; that rounds up to 40 and gives 160.
    // A corner exactly on the origin is pushed to the right or down. If the pushed corner would
    // leave the bounds, the current one is kept.
    const LONG corner = follow(pointer, current);
    const LONG missing = minimum - std::abs(corner - origin);
    // Testing the step first also keeps the division below from dividing by zero.
    if (step == 0 || missing <= 0) return corner;
    const LONG push = (missing + step - 1) / step * step;
    const LONG pushed = corner < origin ? corner - push : corner + push;
    return pushed >= low && pushed <= high ? pushed : current;
  }

 private:
  LONG snap(LONG value) const {
    if (step == 0) return value;
    // With step 30 and phase 20, 70 gives trunc(2.17) = 2 and so 80. Truncation goes towards zero,
    // so 0 gives trunc(-0.17) = 0 and lands on the phase itself, 20, not on -10.
    return static_cast<LONG>(std::trunc(static_cast<double>(value - phase) / step + 0.5)) * step +
           phase;
  }

  // The constructor calls snap() while it sets `low`, so step and phase must stay declared before
  // it.
  LONG step;
  LONG phase;
  LONG low;
  LONG high;
};

// The arguments that both kinds of drag take.
struct DragArguments {
  Oop lineWidth;
  Oop stepX, stepY;
  Oop boundsX, boundsY, boundsWidth, boundsHeight;
  Oop button;
  Oop buttonIsDown;
};

struct Drag {
  Axis x;
  Axis y;
  int lineWidth;
  Word buttonMask;
  bool buttonIsDown;  // the drag ends when it goes up; otherwise when it goes down

  bool hasRoom() const { return !x.isEmpty() && !y.isEmpty(); }
  POINT place(POINT point) const {
    return hasRoom() ? POINT{x.place(point.x), y.place(point.y)} : kNowhere;
  }
};

std::optional<SIZE> unsignedExtentOf(Oop width, Oop height) {
  const auto size = extentOf(width, height);
  return size && size->cx >= 0 && size->cy >= 0 ? size : std::nullopt;
}

std::optional<RECT> calculateBounds(const DragArguments& given) {
  // A nil boundsX alone selects the whole screen; the other three bounds are not looked at then.
  if (isNil(given.boundsX)) return rectAt({}, screenSize());
  const auto origin = pointOf(given.boundsX, given.boundsY);
  const auto size = unsignedExtentOf(given.boundsWidth, given.boundsHeight);
  if (!origin || !size) return std::nullopt;
  return rectAt(*origin, *size);
}

// `phase` is a point that the grid runs through, which need not lie inside the bounds: Axis
// reduces it to less than one step.
std::optional<Drag> dragOf(const DragArguments& given, POINT phase) {
  const auto lineWidth = lineWidthOf(given.lineWidth);
  const auto step = unsignedExtentOf(given.stepX, given.stepY);
  const auto bounds = calculateBounds(given);
  if (!lineWidth || !step || !bounds || !isBoolean(given.buttonIsDown) ||
      !isSmallIntegerIn(given.button, 0, buttonMaskTable.size() - 1)) {
    return std::nullopt;
  }
  return Drag{Axis(bounds->left, bounds->right, step->cx, phase.x),
              Axis(bounds->top, bounds->bottom, step->cy, phase.y), *lineWidth,
              buttonMaskTable[intValue(given.button)], given.buttonIsDown == trueOop()};
}

// ---- Dragging ----

POINT cursorPosition() {
  // Zeroed, so that a failed call answers (0, 0) and not stray memory.
  POINT position{};
  GetCursorPos(&position);
  return position;
}

Word GetButtonState() { return buttonsDown(VK_LBUTTON, VK_RBUTTON); }

OwnedWindow newHiddenWindow(const char* className, const char* title, DWORD extendedStyle,
                            DWORD style, SIZE size) {
  return OwnedWindow(CreateWindowExA(extendedStyle, className, title, style, 0, 0, size.cx, size.cy,
                                     nullptr, nullptr, gblhInstance, nullptr));
}

// Keeps other programs from painting under the shape; on Win32s none runs meanwhile. Where windows
// are drawn off the screen and then composed, one that never paints is black, so it is given a
// picture of what it covers.
OwnedWindow coverScreen() {
  if (isWin32s()) return nullptr;
  const RECT screen = rectAt({}, screenSize());
  // The picture must be taken before the cover is made, or it would show the cover itself.
  const Owned<HBITMAP> picture = copyOfArea(WindowDC(), screen, nullptr);
  OwnedWindow cover = newHiddenWindow(kFullScreenClass, kDefaultWindowTitle, WS_EX_TOPMOST,
                                      WS_POPUP | WS_VISIBLE, sizeOf(screen));
  const Selected selection(hdcGlobal, picture.get());
  if (cover && selection) blit(WindowDC(cover.get()), screen, hdcGlobal, {});
  return cover;
}

// Swallows the click that ends a drag.
class Capture {
 public:
  explicit Capture(HWND cover) {
    // On Win32s there is no cover to hold the capture, so an invisible window is made for it.
    if (isWin32s()) holder = newHiddenWindow(kHiddenClass, kHiddenClass, 0, WS_POPUP, {});
    SetCapture(holder ? holder.get() : cover);
  }
  Capture(const Capture&) = delete;
  ~Capture() {
    // Messages are pumped while the capture still holds, so the click goes to the capturing window
    // and not to whatever lies under the pointer.
    processDummyEvents();
    ReleaseCapture();
  }

 private:
  OwnedWindow holder;
};

// Answers {the last position, the pointer}. follow(pointer, position) gives the next position, and
// draw(position, dc) inverts the shape there.
template <typename Follow, typename Draw>
Oop trackUser(const Drag& drag, POINT position, Follow follow, Draw draw) {
  POINT pointer = cursorPosition();
  Word buttons = GetButtonState() & drag.buttonMask;
  // The drag starts only if the button is in the state that it is to leave. If it has already
  // changed, the starting position is answered at once and nothing is drawn.
  if ((buttons != 0) == drag.buttonIsDown) {
    // Declared before the capture and the DC, which both use it, so that it outlives them.
    const OwnedWindow hiddenTopWindow = coverScreen();
    std::optional<Capture> capture;
    // A drag that ends with a release has no closing press to swallow, so it needs no capture.
    if (!drag.buttonIsDown) capture.emplace(hiddenTopWindow.get());
    const InvertingDC dc(hiddenTopWindow.get(), drag.lineWidth);
    if (drag.hasRoom()) draw(position, dc);
    for (Word ended = 0; ended == 0;) {
      pause();
      const Word before = std::exchange(buttons, GetButtonState() & drag.buttonMask);
      // Looks for a change, not a state. If the mask covers two buttons and their bits go from 3
      // to 1, 3 & ~1 = 2 ends a drag that waits for a release, although one button is still down.
      ended = drag.buttonIsDown ? before & ~buttons : buttons & ~before;
      // Read after the buttons, and still used in the round that ends the drag, so the last
      // movement counts.
      pointer = cursorPosition();
      const POINT next = drag.hasRoom() ? follow(pointer, position) : position;
      // Redrawing in place would only flicker. `continue` goes through the loop's test, so a
      // finished drag still ends here.
      if (next == position) continue;
      // The first call removes the shape from the old position, the second shows it at the new
      // one.
      draw(std::exchange(position, next), dc);
      draw(position, dc);
    }
    if (drag.hasRoom()) draw(position, dc);
  }
  return newArrayOf({newPoint(position), newPoint(pointer)});
}

Oop dragShape(Oop shapeObject, POINT hotSpot, const Drag& drag) {
  const auto shape = getShape(shapeObject, hotSpot);
  if (!shape) return Oop::none;
  const auto follow = [&](POINT pointer, POINT at) {
    return POINT{drag.x.follow(pointer.x, at.x), drag.y.follow(pointer.y, at.y)};
  };
  const auto draw = [&figure = *shape](POINT at, HDC dc) { displayShape(figure, at, dc); };
  // The pointer is put on the grid and into the bounds first. On an axis without a step that is
  // where the shape then stays.
  return trackUser(drag, drag.place(cursorPosition()), follow, draw);
}

Oop primDragShape(Oop screen, Oop shape, Oop lineWidth, Oop hotX, Oop hotY, Oop phaseX, Oop phaseY,
                  Oop stepX, Oop stepY, Oop boundsX, Oop boundsY, Oop boundsWidth, Oop boundsHeight,
                  Oop button, Oop buttonIsDown) {
  const auto hotSpot = pointOf(hotX, hotY);
  const auto phase = pointOf(phaseX, phaseY);
  // 14 is the number of arguments without the receiver.
  if (!hasHostHandle(screen) || !hotSpot || !phase) return fail(Failure::general, 14);
  const auto drag = dragOf(
      {lineWidth, stepX, stepY, boundsX, boundsY, boundsWidth, boundsHeight, button, buttonIsDown},
      *phase);
  if (!drag) return fail(Failure::general, 14);
  return answerOrFail(dragShape(shape, *hotSpot, *drag), 14);
}

Oop resizeRectangle(POINT origin, SIZE size, SIZE minimum, const DragArguments& given) {
  const POINT wanted = origin + POINT{std::max(size.cx, minimum.cx), std::max(size.cy, minimum.cy)};
  // The wanted corner is the phase, so the grid passes through it: with a step of 10 and a corner
  // at 107 the drag can reach 117 and 127, not 110 and 120.
  const auto drag = dragOf(given, wanted);
  if (!drag) return Oop::none;
  const POINT corner = drag->place(wanted);
  if (drag->hasRoom()) {
    const POINT extent = corner - origin;
    // The bounds may have pulled the corner closer to the origin than the minimum allows. Such a
    // request fails before the pointer is moved.
    if (std::abs(extent.x) < minimum.cx || std::abs(extent.y) < minimum.cy) return Oop::none;
    if (!fits16Bits(origin) || !fits16Bits(corner)) return Oop::none;
    // Puts the pointer on the corner, so that the outline does not jump when the loop first looks
    // at the pointer.
    SetCursorPos(corner.x, corner.y);
  }
  const auto follow = [&, &x = drag->x, &y = drag->y](POINT pointer, POINT at) {
    return POINT{x.followAtDistance(pointer.x, at.x, origin.x, minimum.cx),
                 y.followAtDistance(pointer.y, at.y, origin.y, minimum.cy)};
  };
  const auto draw = [=](POINT at, HDC dc) {
    const auto outline = outlineOf({origin.x, origin.y, at.x, at.y});
    Polyline(dc, outline.data(), outline.size());
  };
  return trackUser(*drag, corner, follow, draw);
}

Oop primResizeRectangle(Oop screen, Oop x, Oop y, Oop width, Oop height, Oop minWidth,
                        Oop minHeight, Oop lineWidth, Oop stepX, Oop stepY, Oop boundsX,
                        Oop boundsY, Oop boundsWidth, Oop boundsHeight, Oop button,
                        Oop buttonIsDown) {
  const auto origin = pointOf(x, y);
  const auto size = unsignedExtentOf(width, height);
  const auto minimum = unsignedExtentOf(minWidth, minHeight);
  if (!hasHostHandle(screen) || !origin || !size || !minimum) return fail(Failure::general, 15);
  const Oop answer = resizeRectangle(
      *origin, *size, *minimum,
      {lineWidth, stepX, stepY, boundsX, boundsY, boundsWidth, boundsHeight, button, buttonIsDown});
  return answerOrFail(answer, 15);
}

bool flashShape(Oop shapeObject, int lineWidth, POINT at, std::int32_t milliseconds) {
  const auto shape = getShape(shapeObject, {});
  if (!shape) return false;
  const InvertingDC screen(nullptr, lineWidth);
  displayShape(*shape, at, screen);
  // The elapsed time is an unsigned difference read as signed, so it survives the clock's
  // wrapping: from 4294967290 to 10 is 16 milliseconds. A time of zero or less ends the wait at
  // once.
  const Word start = pdMillisecondClock();
  while (static_cast<std::int32_t>(pdMillisecondClock() - start) < milliseconds) pause();
  displayShape(*shape, at, screen);
  return true;
}

Oop primDisplayShape(Oop screen, Oop shape, Oop widthOrNil, Oop x, Oop y, Oop milliseconds) {
  const auto lineWidth = lineWidthOf(widthOrNil);
  const auto at = pointOf(x, y);
  if (!hasHostHandle(screen) || !lineWidth || !at || !fits16Bits(*at) ||
      !isSmallInteger(milliseconds)) {
    return fail(Failure::general, 5);
  }
  return answerIf(flashShape(shape, *lineWidth, *at, intValue(milliseconds)), screen, 5);
}

}  // namespace

void initNTAnimationPrims() {
  addCPrimitives({{935, primDragShape}, {936, primResizeRectangle}, {937, primDisplayShape}});
}
