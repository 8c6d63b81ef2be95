#include "ext/display.h"

#include "base/pd.h"
#include "ext/primUtils.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

constexpr Word kMaxDisplayName = 255;

// The clipboard holds one kind of text, so a format is checked and no more.
bool isSelectionFormat(Oop format) { return isNil(format) || isSmallInteger(format); }

Oop getSelection(Oop receiver, Oop format) {
  if (!hasHostHandle(receiver)) return fail(Failure::badReceiver, 1);
  if (!isSelectionFormat(format)) return fail(Failure::badArgument, 1);
  const std::string_view text = pdGetSelection();
  if (text.empty()) return nilOop();
  const Oop string = STString(text);
  pdGetSelectionDone();
  if (string != Oop::none) return string;
  const bool sizeFits = fitsSmallInteger(text.size());
  return failWith(Failure::noMemory, sizeFits ? smallInteger(text.size()) : Oop::none, 1);
}

Oop putSelection(Oop receiver, Oop string, Oop format) {
  if (!hasHostHandle(receiver)) return fail(Failure::badReceiver, 2);
  if (!isSelectionFormat(format) || !isInstanceOf(string, platformStringClassX) ||
      !isBytes(string)) {
    return fail(Failure::badArgument, 2);
  }
  return pdSetSelection(textOf(string)) ? receiver : fail(Failure::general, 2);
}

Oop cursorLocPut(Oop receiver, Oop point) {
  if (!hasHostHandle(receiver)) return fail(Failure::badReceiver, 1);
  if (!isInstanceOf(point, Slot::pointClass) || !hasIntegerCoordinates(point)) {
    return fail(Failure::badArgument, 1);
  }
  pdMoveMouse(intValue(slotAt(point, PointField::x)), intValue(slotAt(point, PointField::y)));
  return receiver;
}

Oop ringBell(Oop receiver) {
  if (!hasHostHandle(receiver)) return fail(Failure::general, 0);
  pdRingBell();
  return receiver;
}

Oop openDisplay(Oop /*receiver*/, Oop name) {
  std::array<char, kMaxDisplayName + 1> cName{};
  if (!isNil(name) && !copyToCString(name, cName)) return fail(Failure::badArgument, 1);
  const Word display = pdInitWindow(isNil(name) ? nullptr : cName.data());
  const Oop handle = newByteArray(&display, sizeof display);
  return answerAllocated(handle, 1);
}

}  // namespace

void initIOPrimitives() {
  addCPrimitives({{910, getSelection}, {911, putSelection}, {912, cursorLocPut}});
}

void initDisplayPrimitives() { addCPrimitives({{705, ringBell}, {960, openDisplay}}); }
