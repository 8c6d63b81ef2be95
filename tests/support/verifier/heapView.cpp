/*
 * Walks a heap described by a HeapView and gathers its faults as text. Verifier::run first finds
 * the young objects, the blocks and the remembered tables, then checks each object against them,
 * and last compares the bodies it met with the free lists and the bounds of each segment. Heap
 * addresses are read through read(), which translates them by the view's mappings. A fault goes to
 * expect if the walk can go on, and to require, which throws, if it cannot.
 */
#include "heapView.h"

#include <cstdio>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "base/layouts.h"
#include "mman/space/oopStack.h"
#include "mman/space/segment.h"

namespace {

// Where an object's header lies. Its body may lie in another space.
enum class Age { young, perm, old };

std::string hex(Word word) {
  std::array<char, 12> text{};
  std::snprintf(text.data(), text.size(), "0x%08X", word);
  return text.data();
}

// Good for one run: the collections below fill up on the way, and blocks_ is used up.
class Verifier {
 public:
  // read() looks for a mapping by its start, so they must be sorted, and an empty one could hide a
  // full one with the same start.
  explicit Verifier(HeapView heap) : heap_(std::move(heap)) {
    std::erase_if(heap_.memory, [](const auto& mapping) { return mapping.extent.bytes == 0; });
    std::ranges::sort(heap_.memory, {}, [](const auto& mapping) { return mapping.extent.start; });
  }

  std::string run() {
    try {
      // The order matters. ageOf needs the young objects, the remembered tables are checked with
      // ageOf, and the object checks need the tables and the blocks. Tiles come from both objects
      // and free lists, so tiling is last.
      for (const Extent region : heap_.newRegions) findNewObjects(region);
      for (const auto& space : heap_.blockSpaces) checkBlocks(space);
      readRememberedTables();
      forEachObject([this](Oop object) { checkObject(object); });
      // checkBlockBody takes out each block whose owner it meets, so a block still here was never
      // claimed. Only one of them is named.
      expect(blocks_.empty(), "a block's owner has its body elsewhere",
             blocks_.empty() ? 0 : bits(blocks_.begin()->first));
      checkFreeEntries();
      checkFreeBlocks();
      checkTiling();
    } catch (const std::runtime_error& stop) {
      // What was found before the stop is kept, and the reason for stopping becomes the last line.
      faults_ += stop.what();
    }
    return faults_;
  }

 private:
  void expect(bool condition, const char* fault, Word where) {
    constexpr int kMostFaults = 10;
    if (condition) return;
    faults_ += std::string(fault) + " at " + hex(where) + "\n";
    // The tenth fault is still listed, followed by a line of dots.
    if (++faultCount_ == kMostFaults) throw std::runtime_error("...\n");
  }

  // For a fault after which the walk cannot go on.
  static void require(bool condition, const char* fault, Word where) {
    if (!condition) throw std::runtime_error(std::string(fault) + " at " + hex(where) + "\n");
  }

  // ---- Memory ----

  template <typename Record>
  std::span<const Record> read(Address at, Word count) const {
    // Nothing is read, so the address of an empty body need not be valid.
    if (count == 0) return {};
    // The only mapping that can hold the address is the one before the first that starts above it.
    // With mappings at 0x1000 and 0x5000, address 0x2000 finds the second and steps back to the
    // first.
    const auto above = std::ranges::upper_bound(
        heap_.memory, at, {}, [](const auto& mapping) { return mapping.extent.start; });
    // The count may come from a damaged heap. Dividing the room, instead of multiplying the count,
    // keeps a huge count from wrapping round and passing.
    require(above != heap_.memory.begin() && above[-1].extent.holds(at) && at % kWordBytes == 0 &&
                count <= (above[-1].extent.end() - at) / sizeof(Record),
            "no heap memory", at);
    return {reinterpret_cast<const Record*>(above[-1].bytes + (at - above[-1].extent.start)),
            count};
  }

  Word word(Address at) const { return read<Word>(at, 1)[0]; }
  const OtEntry& header(Oop object) const { return read<OtEntry>(bits(object), 1)[0]; }
  Word code(Oop object) const { return sizeCodeIn(header(object).flags); }
  bool has(Oop object, Word flag) const { return (header(object).flags & flag) != 0; }

  // A small code is the size itself. For a larger one the size stands in the word before the body.
  Word bytes(Oop object) const {
    return code(object) <= kMaxInlineBytes ? code(object)
                                           : word(header(object).dataPtr - kWordBytes);
  }

  // All the memory that a body takes up, with its size word and padding. With four-byte words, 401
  // bytes behind a size word take 4 + 404 = 408.
  Extent room(Oop object) const {
    const Word sizeWord = code(object) > kMaxInlineBytes ? kWordBytes : 0;
    return {header(object).dataPtr - sizeWord, sizeWord + roundUpToWord(bytes(object))};
  }

  // An odd remainder of bytes is dropped here; checkBody reports it.
  std::span<const Oop> slots(Oop object) const {
    return read<Oop>(header(object).dataPtr, bytes(object) / kWordBytes);
  }

  // A registry too short to have the slot answers nil, so callers can tell by nil that something
  // is absent.
  Oop wellKnown(Slot slot) const {
    const auto all = slots(heap_.registry);
    return all[indexOf(slot) < all.size() ? indexOf(slot) : indexOf(Slot::nil)];
  }

  // ---- Finding the objects ----

  static bool isEntryOf(Extent table, Oop oop) {
    return table.holds(bits(oop)) && (bits(oop) - table.start) % kHeaderBytes == 0;
  }

  // Nothing for an address that is no entry. A free old entry still has an age, so this alone does
  // not prove an object live.
  std::optional<Age> ageOf(Oop oop) const {
    if (isEntryOf(heap_.perm.table, oop)) return Age::perm;
    for (const auto& segment : heap_.oldSegments) {
      if (isEntryOf(segment.table, oop)) return Age::old;
    }
    if (std::ranges::binary_search(newObjects_, oop)) return Age::young;
    return std::nullopt;
  }

  bool awaitsSweep(Oop object) const {
    return bits(object) >= heap_.nextObjToSweep && !has(object, kIsMarked);
  }

  // The age is asked first, because reading the header of a stray address would end the whole
  // walk.
  bool isLive(Oop oop) const {
    return ageOf(oop) && header(oop).classOop != Oop::none && !awaitsSweep(oop);
  }

  // New space has no table: each header is followed by its body, if that is not elsewhere, and
  // then by the next header. One wrong size would put the walk off course, hence the hard stops.
  void findNewObjects(Extent region) {
    Address at = region.start;
    while (at < region.end()) {
      const Oop object = asOop(at);
      const OtEntry& entry = header(object);
      at += kHeaderBytes;
      if (entry.classOop == Oop::none) {
        // A filler keeps its length in words in the flags. With flags of 3, three words are
        // skipped behind the header.
        require(entry.flags <= region.bytes / kWordBytes, "a filler is too long", bits(object));
        at += entry.flags * kWordBytes;
        continue;
      }
      newObjects_.push_back(object);
      if (isHybridMarker(entry.classOop)) {
        // Here the code is the number of bytes to skip, whatever its value, and the data pointer
        // is not asked.
        at += code(object);
      } else if (code(object) <= kSizeWordCode && room(object).start == at) {
        // The body lies right behind the header, size word included.
        at += room(object).bytes;
      } else if (at < region.end() && (word(at) & kTagMask) != 0) {
        // The body is elsewhere. A tagged word in its place gives, without the tag, the bytes from
        // that word to the next header; if there is no tag, the next header starts here.
        at += word(at) & ~kTagMask;
      }
    }
    require(at == region.end(), "the objects of new space run past its top", at);
    // ageOf searches this by halves, and a later region may lie below an earlier one.
    std::ranges::sort(newObjects_);
  }

  template <typename Visit>
  void forEachEntry(Extent table, Visit visit) const {
    for (Address at = table.start; at < table.end(); at += kHeaderBytes) visit(asOop(at));
  }

  template <typename Visit>
  void forEachObject(Visit visit) const {
    // In old space an entry without a class is free and is passed over, while all of perm's
    // entries are visited.
    std::ranges::for_each(newObjects_, visit);
    forEachEntry(heap_.perm.table, visit);
    for (const auto& segment : heap_.oldSegments) {
      forEachEntry(segment.table, [&](Oop entry) {
        if (header(entry).classOop != Oop::none) visit(entry);
      });
    }
  }

  // ---- Objects ----

  void checkObject(Oop object) {
    // Only objects from forEachObject come here, so there is an age.
    const Age age = *ageOf(object);
    checkFlags(object, age);
    if (isHybridMarker(header(object).classOop)) {
      // Only its frame knows where the context's own body lies.
      expect(!heap_.isFile, "a saved context has a frame", bits(object));
      // The body of such a context in old or perm space cannot be added to the tiles, so
      // checkTiling must put up with gaps.
      hasHiddenBodies_ = hasHiddenBodies_ || age != Age::young;
      return;
    }
    checkBody(object, age);
    // A dead object still takes up its body until it is swept, but what it refers to may be gone
    // already.
    if (awaitsSweep(object)) return;

    checkReference(object, age, header(object).classOop);
    if (!has(object, kHasPtrs)) return;
    for (const Oop slot : slots(object)) {
      if (isHeapObject(slot)) checkReference(object, age, slot);
    }
    const Oop classOop = header(object).classOop;
    // The size is checked before the pc is read, as the body may be too short for a context.
    if (heap_.isFile && slots(object).size() >= ContextField::count &&
        (classOop == wellKnown(Slot::methodContextClass) ||
         classOop == wellKnown(Slot::blockContextClass))) {
      const Oop pc = slots(object)[ContextField::pc];
      expect(!isSmallInteger(pc) || intValue(pc) >= 0, "a saved context has a native pc",
             bits(object));
    }
  }

  void checkFlags(Oop object, Age age) {
    const Word marks = header(object).flags & kPermMarks;
    const bool mayBeMarked = age == Age::old && (heap_.isCollecting || heap_.isPermAbsorbed);
    // Perm objects carry all of these bits and young ones none. Old ones may carry some, but only
    // during a collection or once perm is absorbed.
    expect(age == Age::perm ? marks == kPermMarks : marks == 0 || mayBeMarked, "wrong marks",
           bits(object));
    expect(!has(object, kIsForwarded), "a forwarded object", bits(object));
    expect(has(object, kInRt) == rt_.contains(object), "Rt and its flag disagree", bits(object));
    expect(has(object, kIsInOldRt) == oldRt_.contains(object), "OldRt and its flag disagree",
           bits(object));
  }

  // Holds for classes as well as slots: an old object whose class is young must be in Rt. A young
  // holder needs no entry.
  void checkReference(Oop object, Age age, Oop target) {
    // A target that is not live may have no age, so the check ends here.
    if (!isLive(target)) return expect(false, "a reference to no live object", bits(object));
    const Age targetAge = *ageOf(target);
    expect(targetAge != Age::young || age == Age::young || has(object, kInRt),
           "a reference to new space is not remembered", bits(object));
    if (age == Age::perm && targetAge == Age::old) expectInOldRt(object);
  }

  void expectInOldRt(Oop object) {
    expect(!hasOldRt_ || has(object, kIsInOldRt),
           "a reference from perm to old space is not remembered", bits(object));
  }

  // The length is compared with the room left behind inner's start, so that no sum can wrap round.
  static bool encloses(Extent outer, Extent inner) {
    return outer.holds(inner.start) && inner.bytes <= outer.end() - inner.start;
  }

  bool isInOldData(Extent inner) const {
    return std::ranges::any_of(heap_.oldSegments,
                               [&](const auto& segment) { return encloses(segment.data, inner); });
  }

  void checkBody(Oop object, Age age) {
    if (code(object) == 0) return;
    if (code(object) > kSizeWordCode) return checkBlockBody(object);

    const Extent body = room(object);
    // A body small enough for an inline size must not have a size word.
    expect(code(object) == sizeCodeFor(bytes(object)), "a needless size word", bits(object));
    expect(!has(object, kHasPtrs) || bytes(object) % kWordBytes == 0, "part of a slot",
           bits(object));
    bool suits = isInOldData(body);
    if (age == Age::young) {
      suits = std::ranges::any_of(heap_.newRegions, [&](Extent it) { return encloses(it, body); });
    } else if (age == Age::perm) {
      // A perm object may have its body in old data, but then OldRt must name it, just as for a
      // reference.
      if (suits) expectInOldRt(object);
      suits = suits || encloses(heap_.perm.data, body);
    }
    expect(suits, "a body lies in the wrong space", bits(object));
    // Young bodies are left out, as findNewObjects has already stepped over them.
    if (age != Age::young) tiles_.push_back(body);
  }

  // ---- Large and fixed space ----

  struct OwnedBlock {
    Extent extent;
    // The space the block is in; its owner must have the same code.
    Word sizeCode;
  };

  void checkBlockBody(Oop object) {
    const auto found = blocks_.find(object);
    if (found == blocks_.end()) return expect(false, "a body has no block", bits(object));
    const auto [block, sizeCode] = found->second;
    blocks_.erase(found);
    const Word terminator = sizeCode == kFixedSpaceCode ? 2 : 0;
    // With four-byte words a block of 64 bytes has room for 60 in large space and 58 in fixed
    // space, where two zero bytes follow the body. This must stop the walk, since the read below
    // relies on it.
    require(code(object) == sizeCode && !has(object, kHasPtrs) &&
                room(object).start == block.start &&
                bytes(object) <= block.bytes - kWordBytes - terminator,
            "a body does not fit its block", bits(object));
    const auto end = read<Byte>(block.start, block.bytes).subspan(kWordBytes + bytes(object));
    expect(terminator == 0 || (end[0] == 0 && end[1] == 0), "a fixed body is not terminated",
           bits(object));
  }

  // The rows stand in any order in the table; their links give the order of the blocks in memory.
  // The walk follows as many links as there are rows in use, so it ends even if they form a
  // circle.
  void checkBlocks(const HeapView::BlockSpace& space) {
    const Extent table = space.table;
    const auto rows = read<BlockTableEntry>(table.start, table.bytes / kBlockRowBytes);
    const auto isFirst = [](const auto& row) { return row.data != 0 && row.prev == nullptr; };
    Word index = std::ranges::find_if(rows, isFirst) - rows.begin();
    require(index < rows.size(), "a block table has no first block", table.start);

    Word freeSlots = 0;
    auto unseen = std::ranges::count_if(rows, [](const auto& row) { return row.data != 0; });
    for (;;) {
      const BlockTableEntry& row = rows[index];
      const Address at = table.start + index * kBlockRowBytes;
      if (row.isFree()) {
        freeSlots += row.slots;
      } else {
        const OwnedBlock block{{row.data, row.slots * kWordBytes}, space.sizeCode};
        expect(blocks_.emplace(row.owner, block).second, "an owner has two blocks", at);
      }
      // The chain has to end in a free block that reaches up to the table itself.
      if (--unseen == 0) {
        expect(row.next == nullptr && row.isFree() && row.end() == table.start,
               "the last block is not the free room below the table", at);
        break;
      }
      index = (addressOf(row.next) - table.start) / kBlockRowBytes;
      // The next row must point back here and its block must start where this one ends, which
      // rules out gaps and overlaps.
      require(
          index < rows.size() && addressOf(rows[index].prev) == at && rows[index].data == row.end(),
          "blocks do not follow each other", at);
    }
    // Without a count in the view the sum is compared with itself and passes.
    expect(space.freeSlots.value_or(freeSlots) == freeSlots, "free blocks are miscounted",
           table.start);
  }

  // ---- Remembered tables ----

  void addEntry(std::unordered_set<Oop>& table, Oop entry) {
    // This does not ask isLive, so a dead object that still awaits its sweep may be named.
    expect(ageOf(entry) && ageOf(entry) != Age::young && header(entry).classOop != Oop::none,
           "a remembered table names no old or perm object", bits(entry));
    expect(table.insert(entry).second, "an object is remembered twice", bits(entry));
  }

  void readRememberedTables() {
    require(isLive(heap_.registry) && ageOf(heap_.registry) != Age::young &&
                has(heap_.registry, kHasPtrs) && slots(heap_.registry).size() > indexOf(Slot::rt),
            "no registry", bits(heap_.registry));
    const auto rt = slots(wellKnown(Slot::rt));
    // If no zero is found, the whole of Rt is in use.
    const Word count = heap_.rtCount.value_or(std::ranges::find(rt, Oop::none) - rt.begin());
    require(count <= rt.size(), "Rt has more entries than room", bits(wellKnown(Slot::rt)));
    for (const Oop entry : rt.first(count)) addEntry(rt_, entry);

    const Oop handle = heap_.oldRt != Oop::none ? heap_.oldRt : wellKnown(Slot::oldRt);
    hasOldRt_ = handle != wellKnown(Slot::nil);
    std::set<Oop> ring;
    // Ends at the first segment seen before, so a broken ring cannot hold the walk for ever.
    for (Oop at = handle; hasOldRt_ && ring.insert(at).second;) {
      const OopStackSeg& segment = oopStackSegment(at);
      expect(oopStackSegment(segment.next).previous == at, "OldRt's ring is broken", bits(at));
      for (const Oop entry : std::span(segment.entries).first(segment.count)) {
        addEntry(oldRt_, entry);
        // Once perm is absorbed, its former entries may count as old.
        expect(heap_.isPermAbsorbed || ageOf(entry) == Age::perm, "OldRt names an old object",
               bits(entry));
      }
      at = segment.next;
    }
  }

  const OopStackSeg& oopStackSegment(Oop object) const {
    require(isLive(object) && bytes(object) == sizeof(OopStackSeg), "no segment of OldRt",
            bits(object));
    const OopStackSeg& segment = read<OopStackSeg>(header(object).dataPtr, 1)[0];
    // Checked before the caller takes that many entries from the array.
    require(segment.count <= OopStackSeg::kCapacity, "a segment of OldRt overflows", bits(object));
    return segment;
  }

  // ---- Free lists ----

  void checkFreeEntries() {
    Word free = 0;
    for (const auto& segment : heap_.oldSegments) {
      forEachEntry(segment.table, [&](Oop it) { free += header(it).classOop == Oop::none; });
    }
    Word listed = 0;
    for (Oop at = asOop(heap_.freeOtHead); at != Oop::none; at = asOop(header(at).dataPtr)) {
      // Free entries are linked through their data pointers. A list that runs in a circle soon
      // counts more than there are free, and stops here.
      require(ageOf(at) == Age::old && header(at).classOop == Oop::none && ++listed <= free,
              "the list of free entries is broken", bits(at));
    }
    expect(listed == free && heap_.freeOtCount == free, "free entries are lost or miscounted",
           heap_.freeOtHead);
  }

  // A free block starts with the link to the next, and its second word is its size in slots. A
  // block of one slot has no room for that, so a bit in the link marks it.
  std::vector<Extent> freeBlocksFrom(Address head) const {
    std::vector<Extent> blocks;
    std::unordered_set<Address> seen;
    for (Address at = head; at != 0; at = word(at) & ~FreeBlock::kSingleSlot) {
      require(seen.insert(at).second, "a list of free blocks runs in a circle", at);
      const bool isSingle = (word(at) & FreeBlock::kSingleSlot) != 0;
      blocks.push_back({at, (isSingle ? 1 : word(at + kWordBytes)) * kWordBytes});
      // Two slots are the least that a block with a size word can have.
      require(isSingle || blocks.back().bytes > kWordBytes, "a free block has no size", at);
    }
    return blocks;
  }

  void checkFreeBlocks() {
    const auto blocks = freeBlocksFrom(heap_.freeDataHead);
    Word slots = 0;
    for (const Extent block : blocks) {
      expect(isInOldData(block), "old space's free list leaves old space", block.start);
      slots += block.bytes / kWordBytes;
      tiles_.push_back(block);
    }
    expect(blocks.size() == heap_.freeBlocks && slots == heap_.freeSlots,
           "free blocks are miscounted", heap_.freeDataHead);
    // If it is set, the rover must be the start of a listed block; an address inside one will not
    // do.
    expect(heap_.rover == 0 || std::ranges::count(blocks, heap_.rover, &Extent::start) == 1,
           "the rover is not on the free list", heap_.rover);

    for (const Extent block : freeBlocksFrom(heap_.permFreeDataHead)) {
      expect(heap_.isPermAbsorbed || encloses(heap_.perm.data, block),
             "perm space's free list leaves perm space", block.start);
      tiles_.push_back(block);
    }
  }

  // Each segment's tiles, in order of address, must cover it from end to end. If a tile ends at
  // 0x1010, one starting at 0x1008 shares words with it, and one starting at 0x1020 leaves a gap.
  void checkTiling() {
    std::ranges::sort(tiles_, {}, &Extent::start);
    auto segments = heap_.oldSegments;
    segments.push_back(heap_.perm);
    for (const auto& [data, table] : segments) {
      Address covered = data.start;
      auto tile = std::ranges::lower_bound(tiles_, data.start, {}, &Extent::start);
      for (; tile != tiles_.end() && data.holds(tile->start); ++tile) {
        expect(tile->start >= covered, "two things share a word", tile->start);
        // Hidden bodies excuse a gap, but not an overlap.
        expect(tile->start <= covered || hasHiddenBodies_, "words belong to nothing", covered);
        covered = tile->end();
      }
      expect(covered == data.end() || hasHiddenBodies_, "words belong to nothing", covered);
    }
  }

  HeapView heap_;
  std::string faults_;
  int faultCount_ = 0;

  std::vector<Oop> newObjects_;                 // ascending
  std::unordered_map<Oop, OwnedBlock> blocks_;  // by owner, until the owner is met
  std::unordered_set<Oop> rt_;
  std::unordered_set<Oop> oldRt_;
  bool hasOldRt_ = false;      // a file need not have one
  std::vector<Extent> tiles_;  // the bodies and free blocks of old and perm data
  bool hasHiddenBodies_ = false;
};

}  // namespace

// The verifier works on a copy of the view, as it sorts the mappings.
std::string verify(const HeapView& heap) { return Verifier(heap).run(); }
