#include "ext/bitBlt.h"

#include <bit>
#include <functional>

#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

constexpr int kArgumentCount = 12;

constexpr int kWordPixels = 32;
constexpr int kPatternRows = 32;
constexpr Word kAllOnes = ~Word{0};

// Both round toward negative infinity.
constexpr int wordOfPixel(int x) { return x >> std::countr_zero(Word{kWordPixels}); }
constexpr int bitOfPixel(int x) { return x & (kWordPixels - 1); }

// Between a word as it lies in a bitmap and one whose first pixel is the most significant bit.
constexpr Word bigEndian(Word word) { return __builtin_bswap32(word); }

// ---- Rules ----

// Each bit of a rule is its result for one combination of source and destination.
constexpr int kBothSet = 1;
constexpr int kOnlySourceSet = 2;
constexpr int kOnlyDestinationSet = 4;
constexpr int kNeitherSet = 8;

constexpr int kWhereSourceSet = kBothSet | kOnlySourceSet;
constexpr int kWhereSourceClear = kOnlyDestinationSet | kNeitherSet;
constexpr int kCopyRule = kWhereSourceSet;
constexpr int kLastRule = kWhereSourceSet | kWhereSourceClear;

// A rule with each of its bits spread over a word, so that one expression serves all sixteen.
struct Combination {
  Word bothSet, onlySourceSet, onlyDestinationSet, neitherSet;

  explicit Combination(int rule)
      : bothSet(spread(rule & kBothSet)),
        onlySourceSet(spread(rule & kOnlySourceSet)),
        onlyDestinationSet(spread(rule & kOnlyDestinationSet)),
        neitherSet(spread(rule & kNeitherSet)) {}

  static Word spread(int bit) { return bit != 0 ? kAllOnes : 0; }
  static Word choose(Word mask, Word whereSet, Word whereClear) {
    return whereClear ^ ((whereSet ^ whereClear) & mask);
  }

  bool ignoresSource() const {
    return bothSet == onlyDestinationSet && onlySourceSet == neitherSet;
  }

  Word operator()(Word source, Word destination) const {
    return choose(source, choose(destination, bothSet, onlySourceSet),
                  choose(destination, onlyDestinationSet, neitherSet));
  }
};

struct Copy {
  Word operator()(Word source, Word /*destination*/) const { return source; }
};

// ---- Bitmaps ----

// The corner of a rectangle in a bitmap.
struct Place {
  Oop bitmap;
  int raster;
  int bitmapWidth;
  int x;
  int y;

  bool hasShape() const { return raster > 0 && bitmapWidth > 0; }
  int rows() const { return static_cast<int>(byteSizeOf(bitmap) / kWordBytes) / raster; }
  Word* row(int offset) const { return bodyOf<Word>(bitmap) + (y + offset) * raster; }

  bool holds(int width, int height) const {
    return hasShape() && wordOfPixel(bitmapWidth - 1) < raster && x >= 0 && y >= 0 &&
           x + width <= bitmapWidth && y + height <= rows();
  }

  bool isPattern() const {
    return raster == 1 && bitmapWidth == kWordPixels && rows() == kPatternRows;
  }
};

struct Blt {
  Place destination;
  Place source;
  int width;
  int height;
  int rule;
  bool bottomUp = false;
  bool rightToLeft = false;
};

// ---- Sources ----
//
// Each gives the pixels for a word of one destination row. Those for a word at an edge of the
// rectangle may be partly beyond the source rectangle; they are masked off, and must not be read.

struct SolidRow {
  Word pixels;

  Word inner(int /*word*/) const { return pixels; }
  Word edge(int /*word*/) const { return pixels; }
};

struct AlignedRow {
  const Word* words;
  int lead;  // of the source over the destination, in words

  Word inner(int word) const { return words[word + lead]; }
  Word edge(int word) const { return inner(word); }
};

struct ShiftedRow {
  const Word* words;
  int lead;
  int shift;  // the rest of the lead, in pixels; not 0
  int firstWord;
  int lastWord;

  Word straddling(Word left, Word right) const {
    return bigEndian(bigEndian(left) << shift | bigEndian(right) >> (kWordPixels - shift));
  }
  Word within(int index) const {
    return index >= firstWord && index <= lastWord ? words[index] : 0;
  }

  Word inner(int word) const { return straddling(words[word + lead], words[word + lead + 1]); }
  Word edge(int word) const { return straddling(within(word + lead), within(word + lead + 1)); }
};

// ---- The loop ----

template <typename Combine, typename SourceRows>
void combineRows(const Blt& blt, Combine combine, SourceRows sourceRow) {
  const int left = blt.destination.x;
  const int right = left + blt.width - 1;
  const int first = wordOfPixel(left);
  const int last = wordOfPixel(right);
  const Word leftMask = bigEndian(kAllOnes >> bitOfPixel(left));
  const Word rightMask = bigEndian(kAllOnes << (kWordPixels - 1 - bitOfPixel(right)));

  for (int done = 0; done < blt.height; ++done) {
    const int offset = blt.bottomUp ? blt.height - 1 - done : done;
    Word* row = blt.destination.row(offset);
    const auto source = sourceRow(offset);
    const auto inner = [&](int word) { row[word] = combine(source.inner(word), row[word]); };
    const auto edge = [&](int word, Word mask) {
      row[word] = Combination::choose(mask, combine(source.edge(word), row[word]), row[word]);
    };
    if (first == last) {
      edge(first, leftMask & rightMask);
    } else if (blt.rightToLeft) {
      edge(last, rightMask);
      for (int word = last - 1; word > first; --word) inner(word);
      edge(first, leftMask);
    } else {
      edge(first, leftMask);
      for (int word = first + 1; word < last; ++word) inner(word);
      edge(last, rightMask);
    }
  }
}

// Copying is by far the most common rule, and gets loops of its own.
template <typename SourceRows>
void combineByRule(const Blt& blt, SourceRows sourceRow) {
  if (blt.rule == kCopyRule) {
    combineRows(blt, Copy{}, sourceRow);
  } else {
    combineRows(blt, Combination(blt.rule), sourceRow);
  }
}

// The source counts as all ones, which leaves four things to do.
void noSourceBLT(const Blt& blt) {
  const auto solid = [](Word pixels) { return [=](int /*offset*/) { return SolidRow{pixels}; }; };
  switch (blt.rule & kWhereSourceSet) {
    case 0: combineRows(blt, Copy{}, solid(0)); break;
    case kOnlySourceSet: combineRows(blt, std::bit_xor<>{}, solid(kAllOnes)); break;
    case kWhereSourceSet: combineRows(blt, Copy{}, solid(kAllOnes)); break;
    default: break;  // the destination stays as it is
  }
}

// Within one bitmap, works away from the destination, so that no pixel is read after it is written.
void sourceBLT(Blt blt) {
  const Place source = blt.source;
  if (source.bitmap == blt.destination.bitmap) {
    blt.bottomUp = source.y < blt.destination.y;
    blt.rightToLeft = source.y == blt.destination.y && source.x < blt.destination.x;
  }
  const int lead = wordOfPixel(source.x - blt.destination.x);
  const int shift = bitOfPixel(source.x - blt.destination.x);
  if (shift == 0) {
    combineByRule(blt, [&](int offset) { return AlignedRow{source.row(offset), lead}; });
    return;
  }
  combineByRule(blt, [&](int offset) {
    return ShiftedRow{source.row(offset), lead, shift, wordOfPixel(source.x),
                      wordOfPixel(source.x + blt.width - 1)};
  });
}

void tileBLT(const Blt& blt) {
  const Word* pattern = bodyOf<Word>(blt.source.bitmap);
  const int shift = bitOfPixel(blt.source.x - blt.destination.x);
  combineByRule(blt, [&](int offset) {
    const Word pixels = pattern[static_cast<Word>(blt.source.y + offset) % kPatternRows];
    return SolidRow{bigEndian(std::rotl(bigEndian(pixels), shift))};
  });
}

// ---- The primitives ----

enum class SourceKind { bitmap, pattern };

template <SourceKind kind>
bool copyBits(const Blt& blt) {
  const bool hasSource = kind == SourceKind::pattern || !isNil(blt.source.bitmap);
  if (!isBytes(blt.destination.bitmap) || (hasSource && !isBytes(blt.source.bitmap))) return false;
  if (!blt.destination.hasShape()) return false;
  if (blt.width <= 0 || blt.height <= 0) return true;
  if (!blt.destination.holds(blt.width, blt.height)) return false;
  if (hasSource && !(kind == SourceKind::pattern ? blt.source.isPattern()
                                                 : blt.source.holds(blt.width, blt.height))) {
    return false;
  }
  if (blt.rule < 0 || blt.rule > kLastRule) return false;

  if (!hasSource || Combination(blt.rule).ignoresSource()) {
    noSourceBLT(blt);
  } else if (kind == SourceKind::pattern) {
    tileBLT(blt);
  } else {
    sourceBLT(blt);
  }
  return true;
}

template <SourceKind kind>
Oop primCopyBits(Oop receiver, Oop raster, Oop bitmapWidth, Oop x, Oop y, Oop source,
                 Oop sourceRaster, Oop sourceWidth, Oop sourceX, Oop sourceY, Oop width, Oop height,
                 Oop rule) {
  for (const Oop number : {raster, bitmapWidth, x, y, sourceRaster, sourceWidth, sourceX, sourceY,
                           width, height, rule}) {
    if (!isSmallInteger(number)) return fail(Failure::general, kArgumentCount);
  }
  const Blt blt{
      {receiver, intValue(raster), intValue(bitmapWidth), intValue(x), intValue(y)},
      {source, intValue(sourceRaster), intValue(sourceWidth), intValue(sourceX), intValue(sourceY)},
      intValue(width),
      intValue(height),
      intValue(rule),
  };
  return copyBits<kind>(blt) ? receiver : fail(Failure::general, kArgumentCount);
}

constexpr auto byteArrayCopyBits = primCopyBits<SourceKind::bitmap>;
constexpr auto tileArrayCopyBits = primCopyBits<SourceKind::pattern>;

}  // namespace

void initBitBltPrimitives() {
  addCPrimitives({
      {933, byteArrayCopyBits},
      {934, tileArrayCopyBits},
  });
}
