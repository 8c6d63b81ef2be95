#include "ext/scanCharacters.h"

#include <array>

#include "base/options.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

struct ScannerField {
  enum : Word { x, lastIndex, widths, text, count };
};

// Characters and width indices go in pages of 256. A stop table has an entry for each character of
// a page: either kStop, or the index of the character's width.
using StopEntry = std::uint16_t;

constexpr Word kPageEntries = 256;
constexpr StopEntry kStop = 0xFFFF;

// What a scan answers when no stop character ended it.
struct StopCodes {
  int endOfRun;
  int crossedX;
};

constexpr StopCodes kPositiveStopCodes{256, 257};
constexpr StopCodes kNegativeStopCodes{-1, -2};  // these are no codes of two-byte characters

StopCodes stopCodes = kPositiveStopCodes;

// A character's width is a SmallInteger. These stand in for it.
constexpr Oop kStopCharacter = character(0);
constexpr Oop kBadWidth = Oop::none;

struct Run {
  int start;
  int stop;
  int rightX;
};

// Answers the stop code, or Oop::none for failure. The scanner's x is a SmallInteger.
template <typename Code, typename WidthOf>
Oop scan(Oop scanner, Run run, std::span<Code> text, WidthOf widthOf) {
  int x = intValue(slotAt(scanner, ScannerField::x));
  const auto stopAt = [&](int index, int code) {
    // SmallIntegers need no store check.
    slotsOf(scanner)[ScannerField::x] = smallInteger(x);
    slotsOf(scanner)[ScannerField::lastIndex] = smallInteger(index);
    return smallInteger(code);
  };
  for (int index = run.start; index <= run.stop; ++index) {
    const Code code = text[index - 1];
    const Oop width = widthOf(code);
    if (!isSmallInteger(width)) return width == kStopCharacter ? stopAt(index, code) : Oop::none;
    const int nextX = x + intValue(width);
    if (nextX > run.rightX) return stopAt(index, stopCodes.crossedX);
    if (nextX < kMinSmallInteger) return Oop::none;
    x = nextX;
  }
  return stopAt(run.stop, stopCodes.endOfRun);
}

Oop answerStopCode(Oop code, Failure failure, int argumentCount) {
  return code != Oop::none ? code : fail(failure, argumentCount);
}

Oop widthOrBad(Oop entry) { return isSmallInteger(entry) ? entry : kBadWidth; }

bool isScanner(Oop oop, Word fields) {
  return hasSlots(oop, fields) && isSmallInteger(slotAt(oop, ScannerField::x));
}

bool isPositive(Oop oop) { return isSmallIntegerIn(oop, 1, kMaxSmallInteger); }
bool isArray(Oop oop) { return isInstanceOf(oop, Slot::arrayClass); }

template <typename Code>
bool isRunIn(Oop start, Oop stop, Oop text) {
  return isPositive(start) && isSmallInteger(stop) && inBounds(stop, elementsOf<Code>(text));
}

// These two answer null unless the oop is a whole page.

const StopEntry* stopTableIn(Oop oop) {
  const bool isWhole = isBytes(oop) && elementsOf<StopEntry>(oop).size() >= kPageEntries;
  return isWhole ? bodyOf<StopEntry>(oop) : nullptr;
}

const Oop* widthPageIn(Oop oop) {
  return isArray(oop) && slotCountOf(oop) >= kPageEntries ? bodyOf<Oop>(oop) : nullptr;
}

// Checks each page of a table when the first character needs it.
template <typename Entry, const Entry* pageIn(Oop)>
struct PagedTable {
  std::span<const Oop> pages;
  std::array<const Entry*, kPageEntries> checked{};

  // Null when the page is missing or unsound.
  const Entry* entryAt(std::uint16_t index) {
    const Word number = index / kPageEntries;
    if (checked[number] == nullptr) {
      if (number >= pages.size()) return nullptr;
      checked[number] = pageIn(pages[number]);
      if (checked[number] == nullptr) return nullptr;
    }
    return checked[number] + index % kPageEntries;
  }
};

using StopPages = PagedTable<StopEntry, stopTableIn>;
using WidthPages = PagedTable<Oop, widthPageIn>;

Oop primScanCharacters(Oop scanner, Oop start, Oop stop, Oop text, Oop rightX, Oop stopTable) {
  const StopEntry* stops = stopTableIn(stopTable);
  if (!isSmallInteger(start) || !isSmallInteger(stop) || !isPositive(rightX) || !isBytes(text) ||
      stops == nullptr) {
    return fail(Failure::badArgument, 5);
  }
  if (!isRunIn<Byte>(start, stop, text)) return fail(Failure::outOfRange, 5);
  if (!isScanner(scanner, ScannerField::widths + 1) ||
      !isArray(slotAt(scanner, ScannerField::widths))) {
    return fail(Failure::badReceiver, 5);
  }
  const auto widths = slotsOf(slotAt(scanner, ScannerField::widths));
  const Run run{intValue(start), intValue(stop), intValue(rightX)};
  const Oop code = scan(scanner, run, bytesOf(text), [=](Byte c) {
    if (stops[c] == kStop) return kStopCharacter;
    return stops[c] < widths.size() ? widthOrBad(widths[stops[c]]) : kBadWidth;
  });
  return answerStopCode(code, Failure::badReceiver, 5);
}

// Goes on after the scanner's last index. A character without a width is a stop character.
Oop primUnmappedScanCharacters(Oop scanner, Oop stop, Oop rightX) {
  if (!isSmallInteger(stop) || !isSmallInteger(rightX)) return fail(Failure::badArgument, 2);
  if (!isScanner(scanner, ScannerField::count)) return fail(Failure::badReceiver, 2);
  const Oop lastIndex = slotAt(scanner, ScannerField::lastIndex);
  const Oop* widths = widthPageIn(slotAt(scanner, ScannerField::widths));
  const Oop text = slotAt(scanner, ScannerField::text);
  if (!isCount(lastIndex) || widths == nullptr || !isBytes(text) ||
      intValue(stop) > std::ssize(bytesOf(text))) {
    return fail(Failure::badReceiver, 2);
  }
  const Run run{intValue(lastIndex) + 1, intValue(stop), intValue(rightX)};
  const Oop code = scan(scanner, run, bytesOf(text), [=](Byte c) {
    return isSmallInteger(widths[c]) ? widths[c] : kStopCharacter;
  });
  return answerStopCode(code, Failure::badReceiver, 2);
}

template <typename Code, typename StopEntryOf>
Oop scanPaged(Oop scanner, Oop start, Oop stop, Oop text, Oop rightX, Oop widthPages,
              StopEntryOf stopEntryOf) {
  if (!isScanner(scanner, ScannerField::lastIndex + 1) || !isBytes(text) ||
      !isRunIn<Code>(start, stop, text) || !isPositive(rightX)) {
    return fail(Failure::general, 6);
  }
  WidthPages widths{indexedSlotsOf(widthPages)};
  const Run run{intValue(start), intValue(stop), intValue(rightX)};
  const Oop code = scan(scanner, run, elementsOf<Code>(text), [&](Code c) {
    const StopEntry* entry = stopEntryOf(c);
    if (entry == nullptr) return kBadWidth;
    if (*entry == kStop) return kStopCharacter;
    const Oop* width = widths.entryAt(*entry);
    return width != nullptr ? widthOrBad(*width) : kBadWidth;
  });
  return answerStopCode(code, Failure::general, 6);
}

Oop primScanByteIndexed(Oop scanner, Oop start, Oop stop, Oop text, Oop rightX, Oop stopTable,
                        Oop widthPages) {
  const StopEntry* stops = stopTableIn(stopTable);
  if (stops == nullptr || !isKindOfArray(widthPages)) return fail(Failure::general, 6);
  return scanPaged<Byte>(scanner, start, stop, text, rightX, widthPages,
                         [=](Byte c) { return stops + c; });
}

Oop primScanTwoByteIndexed(Oop scanner, Oop start, Oop stop, Oop text, Oop rightX, Oop stopTables,
                           Oop widthPages) {
  if (!isPointers(stopTables) || !isArray(widthPages)) return fail(Failure::general, 6);
  StopPages stops{indexedSlotsOf(stopTables)};
  return scanPaged<std::uint16_t>(scanner, start, stop, text, rightX, widthPages,
                                  [&](std::uint16_t c) { return stops.entryAt(c); });
}

Oop setNewEndOfRun(Oop receiver) {
  stopCodes = kNegativeStopCodes;
  return receiver;
}

}  // namespace

void initScanCharPrimitives() {
  if (hasOption(Option::negativeStopCodes)) stopCodes = kNegativeStopCodes;
  addCPrimitives({
      {956, primScanCharacters},
      {958, primUnmappedScanCharacters},
      {972, primScanByteIndexed},
      {973, primScanTwoByteIndexed},
      {1010, setNewEndOfRun},
  });
}
