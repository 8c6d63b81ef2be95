#include "platpc/ui/cursors.h"

#include "base/pd.h"
#include "ext/primUtils.h"
#include "platpc/gfx/images.h"
#include "platpc/gfx/media.h"
#include "platpc/os/platform.h"
#include "tran/primitiveTable.h"

namespace {

struct CursorField {
  enum : Word { key = 1, name = 5 };
};

// The image's cursors fill the top left quarter of a Windows cursor.
constexpr int kFigureSide = 16;
constexpr int kCursorSide = 32;
constexpr Word kFigureBits = 0xFFFF;  // the first two bytes of a row

constexpr Word kMaxCursorName = 30;

struct NamedCursor {
  std::string_view name;
  LPCSTR id;
};

const NamedCursor CursorMap[] = {
    {"origin", IDC_SIZENESW},
    {"corner", IDC_SIZENWSE},
    {"crossHair", IDC_CROSS},
    {"mark", IDC_SIZENS},
    {"absoluteVertical", IDC_SIZENS},
    {"iBeam", IDC_IBEAM},
    {"normal", IDC_ARROW},
    {"wait", IDC_WAIT},
    {"xeq", IDC_APPSTARTING},
};

bool areHostCursorsEnabled = false;

HCURSOR systemCursor(LPCSTR id) {
  return LoadCursorA(nullptr, id == IDC_APPSTARTING && isWin32s() ? IDC_WAIT : id);
}

HCURSOR loadSystemCursorFor(Oop cursor) {
  std::array<char, kMaxCursorName + 1> name{};
  if (!hasSlots(cursor, CursorField::name + 1)) return nullptr;
  if (!copyToCString(slotAt(cursor, CursorField::name), name)) return nullptr;
  const auto* found = std::ranges::find(CursorMap, name.data(), &NamedCursor::name);
  return found != std::end(CursorMap) ? systemCursor(found->id) : nullptr;
}

void show(HCURSOR cursor) {
  gblhcursorSmalltalk = cursor;
  SetCursor(cursor);
}

using FigureRows = std::array<Word, kFigureSide>;

std::optional<FigureRows> rowsOf(Oop object) {
  const auto image = imageOf(object);
  if (!image || image->size.cx != kFigureSide || image->size.cy != kFigureSide) return std::nullopt;
  const Owned<HBITMAP> bitmap = hbmCreateImage(*image);
  FigureRows rows{};
  if (!bitmap || GetBitmapBits(bitmap.get(), sizeof rows, rows.data()) == 0) return std::nullopt;
  return rows;
}

// Inside the mask the figure is black on white; outside it the screen shows through.
HCURSOR newCursor(const FigureRows& figure, const FigureRows& mask, POINT hotSpot) {
  std::array<Word, kCursorSide> andRows{};
  std::array<Word, kCursorSide> xorRows{};
  andRows.fill(~0U);
  for (int row = 0; row != kFigureSide; ++row) {
    andRows[row] = ~(mask[row] & kFigureBits);
    xorRows[row] = mask[row] & ~figure[row] & kFigureBits;
  }
  return CreateCursor(gblhInstance, hotSpot.x, hotSpot.y, kCursorSide, kCursorSide, andRows.data(),
                      xorRows.data());
}

Oop createCursorResource(Oop screen, Oop figureImage, Oop maskImage, Oop x, Oop y,
                         Oop /*foreground*/, Oop /*background*/) {
  const auto hotSpot = pointOf(x, y);
  const auto figure = rowsOf(figureImage);
  const auto mask = rowsOf(maskImage);
  if (!hasHostHandle(screen) || !hotSpot || !figure || !mask) return fail(Failure::general, 6);
  HCURSOR cursor = newCursor(*figure, *mask, *hotSpot);
  if (cursor == nullptr) return fail(Failure::general, 6);
  const HandleKey key = registerHandle(cursor, HandleKind::cursor);
  if (key == kNoKey) DestroyCursor(cursor);
  return answerIf(key != kNoKey, smallInteger(key), 6);
}

bool hasCursorKey(Oop cursor) {
  return hasSlots(cursor, CursorField::key + 1) && isSmallInteger(slotAt(cursor, CursorField::key));
}

HCURSOR registeredCursor(Oop cursor) {
  const HandleKey key = intValue(slotAt(cursor, CursorField::key));
  return static_cast<HCURSOR>(iHandleOfKey(key, HandleKind::cursor));
}

Oop showCursorResource(Oop receiver) {
  if (!hasCursorKey(receiver)) return fail(Failure::general, 0);
  HCURSOR host = areHostCursorsEnabled ? loadSystemCursorFor(receiver) : nullptr;
  show(host != nullptr ? host : registeredCursor(receiver));
  return receiver;
}

Oop freeCursorResource(Oop receiver) {
  if (!hasCursorKey(receiver)) return fail(Failure::general, 0);
  if (HCURSOR cursor = registeredCursor(receiver)) {
    unRegisterHandle(cursor, HandleKind::cursor);
    destroyCursor(cursor);
  }
  return receiver;
}

Oop enableHostCursors(Oop receiver, Oop flag) {
  areHostCursorsEnabled = flag == trueOop();
  return receiver;
}

}  // namespace

HCURSOR workingCursor() { return systemCursor(IDC_APPSTARTING); }

void destroyCursor(HCURSOR cursor) {
  if (cursor == gblhcursorSmalltalk) show(nullptr);
  DestroyCursor(cursor);
}

void pdMoveMouse(int x, int y) { SetCursorPos(x, y); }

void initNTCursPrims() {
  addCPrimitives({
      {904, createCursorResource},
      {707, showCursorResource},
      {708, freeCursorResource},
      {744, enableHostCursors},
  });
}
