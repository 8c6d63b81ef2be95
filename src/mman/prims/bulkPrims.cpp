/*
 * Primitives that replace, compare and search runs of elements in byte and pointer objects.
 * Indices arrive one-based with inclusive ends; the replacing primitives have them checked and
 * turned into a zero-based Run before they touch a body, while the searches keep them one-based.
 * Each failure passes on the number of arguments without the receiver. Byte copies need no store
 * check, but whatever puts oops into an object must go through checkStoreOfWholeObject or
 * storeSlot.
 */
#include "mman/prims/bulkPrims.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "mman/storeCheck.h"
#include "stack/primitive.h"
#include "tran/accessClass.h"
#include "tran/primitiveTable.h"

namespace {

constexpr Word kByteValues = 256;

// ---- Replacing ----

// A run to copy, with zero-based offsets.
struct Run {
  Word to;
  Word from;
  Word count;
};

bool areSmallIntegers(auto... oops) { return (isSmallInteger(oops) && ...); }

// Start 3, stop 5 and repStart 1 give to 2, from 0 and count 3, which needs a target of at least 5
// elements and a source of at least 3. An empty run has stop one below start, but all three
// indices must be at least 1: 4 to 3 passes, 1 to 0 does not.
std::optional<Run> runWithin(Word targetSize, Oop start, Oop stop, Word sourceSize, Oop repStart) {
  if (!areSmallIntegers(start, stop, repStart)) return std::nullopt;
  const std::int32_t count = intValue(stop) - intValue(start) + 1;
  if (std::min({intValue(start), intValue(stop), intValue(repStart)}) < 1 || count < 0) {
    return std::nullopt;
  }
  const Run run{Word(intValue(start) - 1), Word(intValue(repStart) - 1), Word(count)};
  if (run.to + run.count > targetSize || run.from + run.count > sourceSize) return std::nullopt;
  return run;
}

std::optional<Run> byteRun(Oop receiver, Oop start, Oop stop, Oop replacement, Oop repStart) {
  if (!isBytes(receiver) || !isBytes(replacement)) return std::nullopt;
  return runWithin(byteSizeOf(receiver), start, stop, byteSizeOf(replacement), repStart);
}

template <typename T>
void copyRun(const Run& run, std::span<T> target, std::span<T> source) {
  // Target and source may be the same object with overlapping runs, hence memmove. The test for an
  // empty run avoids indexing a span at its end.
  if (run.count != 0) std::memmove(&target[run.to], &source[run.from], run.count * sizeof(T));
}

Oop replaceBytesFromToWith(Oop receiver, Oop start, Oop stop, Oop replacement, Oop repStart) {
  const auto run = byteRun(receiver, start, stop, replacement, repStart);
  if (!run) return fail(Failure::general, 4);
  copyRun(*run, bytesOf(receiver), bytesOf(replacement));
  return receiver;
}

Oop stringReplaceFromToWith(Oop receiver, Oop start, Oop stop, Oop replacement, Oop repStart) {
  // This class check is all that sets the primitive apart from replaceBytesFromToWith.
  if (classWordOf(replacement) != classWordOf(receiver)) return fail(Failure::general, 4);
  return replaceBytesFromToWith(receiver, start, stop, replacement, repStart);
}

// A byte that the map sends above 255 stops the copy there, and what was written stays.
Oop replaceBytesFromToWithMap(Oop receiver, Oop start, Oop stop, Oop replacement, Oop repStart,
                              Oop map) {
  const auto run = byteRun(receiver, start, stop, replacement, repStart);
  // The map must have exactly 256 two-byte entries, so that any source byte is a valid index into
  // it.
  if (!run || !isBytes(map) || byteSizeOf(map) != kByteValues * sizeof(std::uint16_t)) {
    return fail(Failure::general, 5);
  }
  const auto target = bytesOf(receiver).subspan(run->to, run->count);
  const auto source = bytesOf(replacement).subspan(run->from, run->count);
  const auto entries = elementsOf<std::uint16_t>(map);
  // If the target run starts inside the source run of the same object, going up would overwrite
  // bytes before they are read. With from 0, to 2 and count 5, the first step would already change
  // byte 2, so the copy starts at the end.
  const bool downwards =
      receiver == replacement && run->to > run->from && run->to < run->from + run->count;
  for (Word step = 0; step < run->count; ++step) {
    const Word i = downwards ? run->count - 1 - step : step;
    if (entries[source[i]] >= kByteValues) return fail(Failure::general, 5);
    target[i] = static_cast<Byte>(entries[source[i]]);
  }
  return answerServingRequests(receiver);
}

Oop arrayReplaceFromToWith(Oop receiver, Oop start, Oop stop, Oop replacement, Oop repStart) {
  if (!isPointers(receiver)) return fail(Failure::inappropriate, 4);
  if (classWordOf(replacement) != classWordOf(receiver) ||
      !areSmallIntegers(start, stop, repStart)) {
    return fail(Failure::badArgument, 4);
  }
  const auto run = runWithin(indexedSlotsOf(receiver).size(), start, stop,
                             indexedSlotsOf(replacement).size(), repStart);
  if (!run) return fail(Failure::outOfRange, 4);
  // Nothing has been stored, so the store check can be left out.
  if (run->count == 0) return receiver;
  copyRun(*run, indexedSlotsOf(receiver), indexedSlotsOf(replacement));
  // The slots were written with memmove, past storeSlot, so the receiver is checked as a whole
  // afterwards.
  checkStoreOfWholeObject(receiver);
  return receiver;
}

// ---- Comparing ----

Oop stringEq(Oop receiver, Oop other) {
  if (!isBytes(receiver)) return fail(Failure::inappropriate, 1);
  if (classWordOf(other) != classWordOf(receiver)) return fail(Failure::badArgument, 1);
  return booleanOop(textOf(receiver) == textOf(other));
}

// Objects of different classes are alike if both have the same access class for reading; having
// none does not count as a match.
bool areReadAlike(Oop one, Oop other) {
  if (classWordOf(one) == classWordOf(other)) return true;
  const Oop accessClass = basicAccessClass(one, Access::read);
  return accessClass != Oop::none && accessClass == basicAccessClass(other, Access::read);
}

Oop stringCompare(Oop receiver, Oop other) {
  if (!isBytes(receiver)) return fail(Failure::inappropriate, 1);
  if (!isBytes(other) || !areReadAlike(receiver, other)) return fail(Failure::badArgument, 1);
  // compare may answer any negative or positive number, and the image gets -1, 0 or 1. A proper
  // prefix sorts first, so "ab" against "abc" gives -1.
  return smallInteger(std::clamp(textOf(receiver).compare(textOf(other)), -1, 1));
}

// ---- Searching ----

enum class Direction { up = 1, down = -1 };

// The one-based index of the first match from `start` to `stop`, or 0. Unless the range is empty,
// both must be in bounds.
template <typename T>
std::int32_t search(std::span<T> elements, T sought, Oop start, Oop stop, Direction direction) {
  // Multiplying both sides by the step lets one condition serve both directions: going down from 5
  // to 2 it tests -5 <= -2, and it stops at 1 because -1 <= -2 is false.
  const auto step = static_cast<std::int32_t>(direction);
  for (std::int32_t i = intValue(start); i * step <= intValue(stop) * step; i += step) {
    if (elements[i - 1] == sought) return i;
  }
  return 0;
}

template <Direction kDirection>
Oop stringIndexOf(Oop receiver, Oop sought, Oop start, Oop stop) {
  if (!isBytes(receiver)) return fail(Failure::inappropriate, 3);
  if (!isCharacterUpTo(sought, kHighestAsciiCode) || !areSmallIntegers(start, stop)) {
    return fail(Failure::badArgument, 3);
  }
  const auto bytes = bytesOf(receiver);
  // Going down, start is the upper end, so the ends are put in order before the bounds check.
  const Oop low = kDirection == Direction::up ? start : stop;
  const Oop high = kDirection == Direction::up ? stop : start;
  // If low lies above high, the range is empty and the search finds nothing; low need not be
  // within the string then.
  if (intValue(low) < 1 || !inBounds(high, bytes)) return fail(Failure::outOfRange, 3);
  const std::int32_t index = search<Byte>(bytes, characterCode(sought), start, stop, kDirection);
  // No match is nil here, whereas arrayIndexOfReplaceWith answers 0.
  return index != 0 ? smallInteger(index) : nilOop();
}

constexpr auto stringNextIndexOf = stringIndexOf<Direction::up>;
constexpr auto stringPrevIndexOf = stringIndexOf<Direction::down>;

Oop arrayIndexOfReplaceWith(Oop receiver, Oop sought, Oop replacement, Oop from, Oop to) {
  if (!isPointers(receiver)) return fail(Failure::inappropriate, 4);
  if (!areSmallIntegers(from, to)) return fail(Failure::badArgument, 4);
  const auto elements = indexedSlotsOf(receiver);
  // An empty array has no valid index, so 1 to 0 is let through here as the one way to search it.
  if (elements.empty() && intValue(from) == 1 && intValue(to) == 0) return smallInteger(0);
  if (!inBounds(from, elements) || !inBounds(to, elements)) return fail(Failure::outOfRange, 4);
  // The order of the ends sets the direction, so from 5 to 2 finds the last match in that range.
  const Direction direction = intValue(from) <= intValue(to) ? Direction::up : Direction::down;
  const std::int32_t index = search(elements, sought, from, to, direction);
  // The index counts indexed elements, but storeSlot counts from the first slot of the body. With
  // two named fields, a match at index 3 is slot 4.
  if (index != 0) storeSlot(receiver, &elements[index - 1] - slotsOf(receiver).data(), replacement);
  return smallInteger(index);
}

Oop findSymbol(Oop bucket, Slot symbolClass, std::string_view bytes) {
  for (const Oop element : indexedSlotsOf(bucket)) {
    // The class is tested first, so that the text is read from symbols of the wanted class alone.
    if (isInstanceOf(element, symbolClass) && textOf(element) == bytes) return element;
  }
  return nilOop();
}

// Finds a symbol in a bucket of the symbol table. A symbol is as narrow as its characters allow.
Oop scanForString(Oop receiver, Oop string) {
  if (!isPointers(receiver)) return fail(Failure::inappropriate, 1);
  if (isInstanceOf(string, Slot::byteStringClass) || isInstanceOf(string, Slot::byteSymbolClass)) {
    return findSymbol(receiver, Slot::byteSymbolClass, textOf(string));
  }
  if (!isInstanceOf(string, Slot::twoByteStringClass) &&
      !isInstanceOf(string, Slot::twoByteSymbolClass)) {
    return fail(Failure::badArgument, 1);
  }
  const auto codes = elementsOf<std::uint16_t>(string);
  // One code above 255 is enough to rule out a byte symbol, and the text is then compared in its
  // two-byte form.
  if (std::ranges::any_of(codes, [](Word code) { return code >= kByteValues; })) {
    return findSymbol(receiver, Slot::twoByteSymbolClass, textOf(string));
  }
  constexpr Word kMaxNarrowed = 128;
  std::array<char, kMaxNarrowed> narrowed;
  // The narrowed copy lives on the stack, so the lookup allocates no object; strings of more than
  // 128 characters are refused.
  if (codes.size() > narrowed.size()) return fail(Failure::badArgument, 1);
  std::ranges::copy(codes, narrowed.begin());
  return findSymbol(receiver, Slot::byteSymbolClass, {narrowed.data(), codes.size()});
}

}  // namespace

void initBulkPrims() {
  addCPrimitives({
      {105, stringReplaceFromToWith},
      {223, stringEq},
      {417, stringCompare},
      {418, stringNextIndexOf},
      {419, stringPrevIndexOf},
      {422, arrayIndexOfReplaceWith},
      {432, scanForString},
      {450, arrayReplaceFromToWith},
      {558, replaceBytesFromToWithMap},
      {559, replaceBytesFromToWith},
  });
}
