#include "platpc/gfx/textDrawing.h"

#include "platpc/gfx/fonts.h"
#include "platpc/gfx/graphicsState.h"
#include "tran/primitiveTable.h"

namespace {

constexpr Word kCodesPerTable = 256;

// So many characters go to Windows at a time.
constexpr Word kChunkCharacters = 1024;

using Code = std::optional<WORD>;

// Draws the code that codeOf() answers for each character, and gives up at a chunk in which a
// character has none.
template <typename Unit, typename CodeOf>
bool drawCodes(GcInfo& info, POINT at, std::span<Unit> characters, CodeOf codeOf) {
  std::array<char, kChunkCharacters * sizeof(WORD)> chunk;
  LONG tallest = 0;
  while (!characters.empty()) {
    const Word count = std::min<Word>(characters.size(), kChunkCharacters);
    char* end = chunk.data();
    for (const Unit unit : characters.first(count)) {
      const Code code = codeOf(unit);
      if (!code) return false;
      end = std::ranges::copy(CodeBytes(*code).text(), end).out;
    }
    const std::string_view text(chunk.data(), end);
    TextOutA(info.dc(), at.x, at.y, text.data(), text.size());
    characters = characters.subspan(count);
    if (characters.empty() && !info.isTiling()) break;  // measuring costs as much as drawing
    const SIZE extent = textExtent(info.dc(), text);
    at.x += extent.cx;
    tallest = std::max(tallest, extent.cy);
  }
  info.limitTo({at.x, at.y + tallest});
  return true;
}

template <typename Unit, typename CodeOf>
bool drawString(Oop gc, Oop string, Oop start, Oop stop, Oop point, CodeOf codeOf) {
  const auto origin = pointOf(point);
  if (!origin || !isBytes(string) || !areSmallIntegers(start, stop)) return false;
  const auto units = elementsOf<Unit>(string);
  if (!inBounds(start, units) || !inBounds(stop, units) || intValue(start) > intValue(stop)) {
    return false;
  }
  const auto characters = units.first(intValue(stop)).subspan(intValue(start) - 1);
  return drawWith(gc, Use::text, [&, at = *origin](GcInfo& info) {
    return drawCodes(info, at + info.offset(), characters, codeOf);
  });
}

bool isCodeTable(Oop table) {
  return isBytes(table) && elementsOf<WORD>(table).size() >= kCodesPerTable;
}

Code unmapped(WORD unit) { return unit; }

Oop primDisplayMappedString(Oop gc, Oop string, Oop start, Oop stop, Oop point, Oop map) {
  if (!isCodeTable(map)) return fail(Failure::general, 5);
  const auto codeOf = [codes = elementsOf<WORD>(map)](Byte byte) {
    return codes[byte] <= UCHAR_MAX ? Code(codes[byte]) : std::nullopt;
  };
  return answerIf(drawString<Byte>(gc, string, start, stop, point, codeOf), gc, 5);
}

// The map holds a table for each high byte that is in use.
Oop primDisplayTwoByteString(Oop gc, Oop string, Oop start, Oop stop, Oop point, Oop map) {
  if (!isPointers(map) || !isKindOf(map, registry(Slot::arrayClass)) ||
      indexedSlotsOf(map).size() < kCodesPerTable) {
    return fail(Failure::general, 5);
  }
  const auto codeOf = [tables = indexedSlotsOf(map)](WORD unit) {
    const Oop table = tables[HIBYTE(unit)];
    return isCodeTable(table) ? Code(elementsOf<WORD>(table)[LOBYTE(unit)]) : std::nullopt;
  };
  return answerIf(drawString<WORD>(gc, string, start, stop, point, codeOf), gc, 5);
}

Oop primDisplayWideChars(Oop gc, Oop string, Oop start, Oop stop, Oop point) {
  if (!drawString<WORD>(gc, string, start, stop, point, unmapped)) return fail(Failure::general, 4);
  return answerServingRequests(gc);
}

Oop primDisplayCharacter(Oop gc, Oop code, Oop point) {
  const auto origin = pointOf(point);
  if (!origin || !isSmallIntegerIn(code, 0, UINT16_MAX)) return fail(Failure::general, 2);
  const auto draw = [code, corner = *origin](GcInfo& info) {
    WORD unit = intValue(code);
    const POINT at = corner + info.offset();
    return fits16Bits(at) && drawCodes(info, at, std::span(&unit, 1), unmapped);
  };
  return answerIf(drawWith(gc, Use::text, draw), gc, 2);
}

}  // namespace

void initTextDrawingPrims() {
  addCPrimitives({
      {957, primDisplayMappedString},
      {974, primDisplayTwoByteString},
      {975, primDisplayWideChars},
      {976, primDisplayCharacter},
      {1220, primDisplayMappedString},
      {1221, primDisplayCharacter},
      {1222, primDisplayTwoByteString},
      {1223, primDisplayWideChars},
  });
}
