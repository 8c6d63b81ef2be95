/*
 * Turns an object graph into the bytes of an image by laying out the memory of an engine section
 * by section. The writer's constructor works in a fixed order: number the objects, add the
 * registry and remembered tables, place each header and body, assign addresses, then write
 * contents, since a reference can be written only when its target has an address. Until then
 * objects name each other by handles, which are positions in placed_. Free lists and block tables
 * come last, and fileContents then puts the header and sections in file order.
 */
#include "heapWriter.h"

#include <fstream>
#include <stdexcept>
#include <utility>

#include "mman/image/imageFormat.h"
#include "mman/space/oopStack.h"
#include "mman/space/segment.h"

namespace {

// Counting from one keeps a handle from being all zero bits, and the shift leaves the tag bits
// clear: the object at index 2 gets 3 << kTagBits.
constexpr Oop handleAt(std::size_t index) { return asOop((index + 1) << kTagBits); }
// Zero bits give a position far beyond any object, so the range checks of the callers reject them.
constexpr std::size_t positionOf(Oop handle) { return (bits(handle) >> kTagBits) - 1; }

void require(bool condition, const char* complaint) {
  if (!condition) throw std::runtime_error(std::string("cannot write the image: ") + complaint);
}

// A stretch of the memory of the engine that is supposed to have saved the image. Sections are
// sized first, and get their addresses when all sizes are known.
struct Section {
  // Zero until assignAddresses, just as words is empty; before that a section has a size alone.
  Address start = 0;
  Word bytes = 0;
  std::vector<Word> words;

  Extent extent() const { return {start, bytes}; }
};

// Names a section and an offset, because places are given out before sections have addresses or
// storage. It points into the writer, so old_ and fixed_ must not be resized after construction
// and the writer must not be moved.
struct Place {
  Section* section = nullptr;
  Word offset = 0;

  // Where the engine finds the place; words() is the same spot in this program's memory, and
  // usable after assignAddresses.
  Address address() const { return section->start + offset; }
  Word* words() const { return section->words.data() + offset / kWordBytes; }

  template <typename Record>
  Record& as() const {
    return *reinterpret_cast<Record*>(words());
  }
};

// Extends the section at its end and returns the new piece: 8 bytes taken after 24 lie at offset
// 24, and the section grows to 32. The size must be a multiple of kWordBytes, or later words would
// be misplaced.
Place take(Section& section, Word bytes) {
  section.bytes += bytes;
  return {&section, section.bytes - bytes};
}

// The data section holds bodies; the table holds object headers or, in a BlockSegment, block rows.
struct Segment {
  Section data;
  Section table;
};

struct Block {
  Oop owner;  // none for a free block
  Place place;
  Word slots;
};

// Large space, or a segment of fixed space.
struct BlockSegment : Segment {
  std::vector<Block> blocks;

  // Blocks are recorded in address order, and a block's index here is also the number of its row.
  Place add(Oop owner, Word slots) {
    blocks.push_back({owner, take(data, slots * kWordBytes), slots});
    return blocks.back().place;
  }

  // Rows are handed out from the top down, and the last block's comes last.
  Place row(std::size_t index) { return {&table, table.bytes - (index + 1) * kBlockRowBytes}; }
  // A pointer in the engine's memory, not to be followed here. With two blocks, rows 0, 1 and 2
  // lie at two, one and zero times kBlockRowBytes; row 2 is the last row, and index 3 gives the
  // null that ends the chain.
  BlockTableEntry* rowPointer(std::size_t index) {
    return index <= blocks.size() ? pointerAt<BlockTableEntry>(row(index).address()) : nullptr;
  }
  BlockTableEntry& lastRow() { return row(blocks.size()).as<BlockTableEntry>(); }
};

struct Hole {
  Place place;
  Word slots;
};

// An object and where it goes.
struct Placed {
  // Points into a deque, of the graph or of the writer, so adding more objects leaves it valid.
  const GraphObject* object;
  Place header{};
  Place body{};  // from its size word on
  Word flags = 0;
};

// Does its work in the constructor, on a graph and options that must outlive it. fileContents
// changes no member and may be called again.
class HeapWriter {
 public:
  HeapWriter(const ObjectGraph& graph, const ImageOptions& options)
      : graph_(graph),
        options_(options),
        old_(options.oldSegments),
        fixed_(options.type7 ? 0 : options.fixedSegments) {
    require(graph.registry.size() >= kOldestRegistrySlots &&
                graph.registry.size() <= kFixedRegistrySlots,
            "the registry has a wrong number of slots");
    require(!old_.empty(), "old space has no segment");
    // Positions in placed_ must agree with the graph's handles, so its objects go first and in
    // their own order; the engine's objects continue the numbering.
    for (const Oop object : graph.objects()) placed_.push_back({&graph[object]});
    addEngineObjects();
    placeObjects();
    // No section may grow after this, because the sizes now fix both addresses and storage.
    assignAddresses();
    for (const Placed& placed : placed_) writeObject(placed);
    // This must follow writeObject, which copies the zero bytes of these tables into place and
    // would wipe out entries written earlier.
    writeRememberedTables();
    writeFreeLists();
    writeBlockTables();
  }

  std::string fileContents() {
    std::string file;
    ImageHeader header = makeHeader();
    if (options_.bigEndian) reverseBytesOfEach(header.orderedWords());
    file.append(reinterpret_cast<const char*>(&header), sizeof header);

    // An absorbed perm segment is left out here, because savedOldSegments puts it first among the
    // old ones.
    if (!isPermAbsorbed()) appendAll(file, {&perm_.data, &perm_.table});
    appendAll(file, {&past_, &large_.data, &large_.table});
    for (const BlockSegment& segment : fixed_) {
      for (const Block& block : segment.blocks) {
        // Free blocks of fixed space have a row but no contents in the file; makeHeader counts
        // fixedData.bytes in the same way.
        if (block.owner != Oop::none) append(file, {block.place.words(), block.slots});
      }
    }
    for (const BlockSegment& segment : fixed_) append(file, segment.table.words);
    const auto segments = savedOldSegments();
    for (const Segment* segment : segments) append(file, segment->data.words);
    // A lone segment is described by the header. With more, each gets four words, so three
    // segments put twelve words between data and tables.
    for (const Segment* segment : segments) {
      const Extent data = segment->data.extent();
      const Extent table = segment->table.extent();
      if (segments.size() > 1)
        append(file, std::array{data.start, data.bytes, table.start, table.bytes});
    }
    for (const Segment* segment : segments) append(file, segment->table.words);
    return file;
  }

 private:
  // ---- The graph ----

  Oop wellKnown(Slot slot) const {
    // The registry may be too short to have the slot, which then counts as empty.
    return indexOf(slot) < graph_.registry.size() ? graph_.registry[indexOf(slot)] : Oop::none;
  }

  // The oop must not be an immediate, whose bits would be taken for a position. Oop::none stands
  // for nil, and is rejected if the registry has no nil either.
  const Placed& placedAs(Oop handle) const {
    if (handle == Oop::none) handle = wellKnown(Slot::nil);
    require(positionOf(handle) < placed_.size(), "a reference names no object of the graph");
    return placed_[positionOf(handle)];
  }

  // The class counts as a reference too, so even an object without slots may have to be
  // remembered.
  bool refersTo(const GraphObject& object, Space space) const {
    const auto isThere = [&](Oop oop) {
      return isHeapObject(oop) && placedAs(oop).object->space == space;
    };
    return isThere(object.classOop) || std::ranges::any_of(object.slots, isThere);
  }

  // The handle is computed before the push, when the size of placed_ is the position that the new
  // object will get.
  GraphObject& addEngineObject(Oop& handle, Slot classSlot, Word bytes) {
    GraphObject& object = engineObjects_.emplace_back();
    object.classOop = wellKnown(classSlot);
    object.bytes.resize(bytes);
    handle = handleAt(placed_.size());
    placed_.push_back({&object});
    return object;
  }

  // The tables are sized before they are filled, because they may have to name each other.
  void addEngineObjects() {
    const Space nilsSpace = placedAs(Oop::none).object->space;
    require(nilsSpace != Space::past, "nil is a new object");
    GraphObject& registry = addEngineObject(registry_, Slot::arrayClass, 0);
    registry.hasPointers = true;
    registry.slots = graph_.registry;
    registry.space = nilsSpace;

    const auto countIn = [&](Space space) {
      return std::ranges::count(placed_, space, [](const Placed& it) { return it.object->space; });
    };
    // Counted when the registry is in place but the remembered tables, which are old objects, are
    // not. It is an upper bound for oldRtEntries_, since remember enters only perm objects there.
    const Word permObjects = countIn(Space::perm);
    require(permObjects == 0 || nilsSpace == Space::perm, "there is a perm space, but nil is old");

    GraphObject& rt = addEngineObject(rt_, Slot::byteArrayClass, 0);
    registry.slots[indexOf(Slot::rt)] = rt_;
    if (indexOf(Slot::oldRt) < registry.slots.size()) {
      // Rounds up: kCapacity perm objects need one segment, one more needs two, and none need
      // none.
      oldRt_.resize((permObjects + OopStackSeg::kCapacity - 1) / OopStackSeg::kCapacity);
      for (Oop& segment : oldRt_) {
        addEngineObject(segment, Slot::byteArrayClass, sizeof(OopStackSeg));
      }
      // A provisional choice, replaced when the entries have been collected.
      registry.slots[indexOf(Slot::oldRt)] = oldRt_.empty() ? Oop::none : oldRt_.front();
    }

    // The engine's own objects take part: a perm registry refers to rt_, which is old, and so must
    // be remembered itself.
    for (std::size_t i = 0; i < placed_.size(); ++i) remember(handleAt(i), placed_[i]);
    constexpr Word kSpareRtEntries = 1000;
    // Five entries make a table of 1005 words, of which the spare ones stay zero. The size must be
    // final before placeObjects reads it.
    rt.bytes.resize((rtEntries_.size() + kSpareRtEntries) * kWordBytes);
    if (!oldRt_.empty()) {
      // The segment with the last entry: kCapacity entries end in segment 0, one more ends in
      // segment 1. The subtraction cannot wrap: segments exist only if there are perm objects,
      // then nil and the registry are perm too, and the registry refers to rt_, which makes at
      // least one entry.
      registry.slots[indexOf(Slot::oldRt)] =
          oldRt_[(oldRtEntries_.size() - 1) / OopStackSeg::kCapacity];
    }
  }

  // Flag and entry are set together, so that header and table agree. A perm object can land in
  // both tables.
  void remember(Oop handle, Placed& placed) {
    const GraphObject& object = *placed.object;
    if (object.space != Space::past && refersTo(object, Space::past)) {
      placed.flags |= kInRt;
      rtEntries_.push_back(handle);
    }
    // A perm object with its body in large or fixed space is entered even if it refers to no old
    // object.
    if (object.space == Space::perm && !oldRt_.empty() &&
        (object.bodySpace != BodySpace::withHeader || refersTo(object, Space::old))) {
      placed.flags |= kIsInOldRt;
      oldRtEntries_.push_back(handle);
    }
  }

  // ---- Sizes and places ----

  static Word byteSize(const GraphObject& object) {
    return object.hasPointers ? object.slots.size() * kWordBytes : object.bytes.size();
  }

  // In type 7 a size below the limit is its own code, and all others share the limit as theirs.
  // Otherwise the code of a large or fixed body tells its space and not its size.
  Word sizeCode(const GraphObject& object) const {
    if (options_.type7) return std::min(byteSize(object), kType7SizeWordCode);
    if (object.bodySpace == BodySpace::withHeader) return sizeCodeFor(byteSize(object));
    return object.bodySpace == BodySpace::large ? kLargeSpaceCode : kFixedSpaceCode;
  }

  // A size word is added where the code does not give the size. In type 7 a body of exactly
  // kType7SizeWordCode bytes has one, and a body one byte shorter has none.
  Word sizeWordBytes(const GraphObject& object) const {
    const Word firstCode = options_.type7 ? kType7SizeWordCode : kSizeWordCode;
    return sizeCode(object) >= firstCode ? kWordBytes : 0;
  }

  void placeObjects() {
    constexpr std::size_t kObjectsBetweenHoles = 3;
    for (std::size_t i = 0; i < placed_.size(); ++i) {
      Placed& placed = placed_[i];
      const GraphObject& object = *placed.object;
      require(!object.hasPointers || object.bodySpace == BodySpace::withHeader,
              "a pointer object's body must lie with its header");
      // Deals out runs of neighbours: ten objects over three segments go 0 to 3, 4 to 6 and 7 to
      // 9. Perm and new objects are counted too, so the old ones may be spread unevenly.
      Segment& segment =
          object.space == Space::perm ? perm_ : old_[i * old_.size() / placed_.size()];
      const bool isNew = object.space == Space::past;
      if (options_.fragmented && i % kObjectsBetweenHoles == 0) {
        // Holes alternate in size: 1 slot at object 0, 1 + kHeaderSlots at object 3, 1 again at
        // object 6.
        leaveHole(object.space, segment, 1 + i % 2 * kHeaderSlots);
      }
      // A new object's header lies in past_ just before a body that stays with it, so the header
      // has to be taken first.
      placed.header = take(isNew ? past_ : segment.table, kHeaderBytes);
      placed.body = placeBody(handleAt(i), object, isNew ? past_ : segment.data);
    }
  }

  Place placeBody(Oop handle, const GraphObject& object, Section& withHeader) {
    const bool isFixed = object.bodySpace == BodySpace::fixed;
    require(!isFixed || !fixed_.empty(), "there is no fixed space");
    // The two bytes after a fixed body stay zero, because sections are zero-filled, and the
    // recorded size leaves them out.
    const Word terminatorBytes = isFixed ? 2 : 0;
    const Word slots = slotsFor(sizeWordBytes(object) + byteSize(object) + terminatorBytes);
    if (object.bodySpace == BodySpace::withHeader) return take(withHeader, slots * kWordBytes);

    require(slots != 0, "type 7 has no empty large bodies");
    // Fixed bodies go round the segments in turn: with two segments, the third body is in the
    // first again.
    BlockSegment& segment = isFixed ? fixed_[fixedBodies_++ % fixed_.size()] : large_;
    if (options_.fragmented) segment.add(Oop::none, kBlockRowSlots);
    return segment.add(handle, slots);
  }

  // New space has no separate table, so a hole there includes room for a header. A hole in old
  // space also leaves a free table entry, and one in perm space does not.
  void leaveHole(Space space, Segment& segment, Word slots) {
    if (space == Space::past) {
      fillers_.push_back({take(past_, kHeaderBytes + slots * kWordBytes), slots});
      return;
    }
    auto& holes = space == Space::perm ? permHoles_ : oldHoles_;
    holes.push_back({take(segment.data, slots * kWordBytes), slots});
    if (space == Space::old) freeEntries_.push_back(take(segment.table, kHeaderBytes));
  }

  // Even an empty section has an address, because the loader tells the spaces apart by their order.
  void assignAddresses() {
    constexpr Address kFirstAddress = 0x08000000;
    constexpr Word kGapBytes = 0x1000;
    Address next = kFirstAddress;
    // The resize zero-fills the words, which terminators, spare entries and the counts of the ring
    // segments rely on. The gap gives even empty sections distinct addresses: 0x200 bytes at
    // 0x08000000 put the next section at 0x08001200.
    const auto settle = [&](Section& section) {
      section.start = next;
      section.words.resize(section.bytes / kWordBytes);
      next += section.bytes + kGapBytes;
    };
    const auto settleSegment = [&](Segment& segment) {
      settle(segment.data);
      settle(segment.table);
    };
    const auto settleBlocks = [&](BlockSegment& segment) {
      // One row more than there are blocks, for the last row. The size must be known before the
      // segment is settled.
      segment.table.bytes = (segment.blocks.size() + 1) * kBlockRowBytes;
      settleSegment(segment);
    };

    settle(past_);
    if (!options_.type7) settleSegment(perm_);
    settleBlocks(large_);
    std::ranges::for_each(fixed_, settleBlocks);
    std::ranges::for_each(old_, settleSegment);
    if (options_.type7) settleSegment(perm_);
  }

  // ---- Contents ----

  Oop saved(Oop oop) const {
    // Immediates are the same in graph and image. Any other reference becomes the address of the
    // header, not of the body.
    return isImmediate(oop) ? oop : asOop(placedAs(oop).header.address());
  }

  Word* bodyWords(const Placed& placed) const {
    return placed.body.words() + sizeWordBytes(*placed.object) / kWordBytes;
  }

  void writeObject(const Placed& placed) {
    const GraphObject& object = *placed.object;
    require(object.classOop != Oop::none && isHeapObject(object.classOop),
            "an object has no class");
    require(object.hash <= kHashMask, "a hash has too many bits");
    const Word flags = placed.flags | object.hash | (object.hasPointers ? kHasPtrs : 0) |
                       (object.isWeak ? kIsPersistentClean : 0) |
                       (object.space == Space::perm ? kPermMarks : 0);
    // An object with size code 0 gets no body address, since its place may be where a neighbour's
    // body begins.
    const Address body = sizeCode(object) == 0 ? 0 : placed.body.address() + sizeWordBytes(object);
    placed.header.as<OtEntry>() = {body, saved(object.classOop),
                                   withSizeCode(flags, sizeCode(object))};
    if (sizeWordBytes(object) != 0) *placed.body.words() = byteSize(object);

    const std::span<Word> words{bodyWords(placed), slotsFor(byteSize(object))};
    if (object.hasPointers) {
      std::ranges::transform(object.slots, words.begin(), [&](Oop it) { return bits(saved(it)); });
      // Pointers are whole words, so the reversal in append is all that a big-endian image needs.
      return;
    }
    std::ranges::copy(object.bytes, reinterpret_cast<char*>(words.data()));
    // The reversal in append would also turn round the characters of a string within each word, so
    // the bytes are regrouped first, by the unit that belongs to the class.
    if (options_.bigEndian) {
      regroupReversedWords(words,
                           byteUnitOf(object.classOop, [&](Slot it) { return wellKnown(it); }));
    }
  }

  void writeRememberedTables() {
    std::ranges::transform(rtEntries_, bodyWords(placedAs(rt_)),
                           [&](Oop entry) { return bits(saved(entry)); });
    const std::size_t segments = oldRt_.size();
    // One iterator runs through all segments, so each is full before the next begins. Those at the
    // end may stay empty, as the ring is sized for all perm objects.
    auto entry = oldRtEntries_.begin();
    for (std::size_t i = 0; i < segments; ++i) {
      auto& segment = *reinterpret_cast<OopStackSeg*>(bodyWords(placedAs(oldRt_[i])));
      // The ring closes on itself: of three segments, the last has segment 0 as next, and segment
      // 0 has the last as previous. A single segment names itself twice.
      segment.next = saved(oldRt_[(i + 1) % segments]);
      segment.previous = saved(oldRt_[(i + segments - 1) % segments]);
      while (entry != oldRtEntries_.end() && segment.count < OopStackSeg::kCapacity) {
        segment.entries[segment.count++] = saved(*entry++);
      }
    }
  }

  // Links backwards: the first hole gets 0, each later one names the hole before it, and the last
  // becomes the head. Without holes the head is 0.
  static Address linkHoles(const std::vector<Hole>& holes) {
    Address head = 0;
    for (const Hole& hole : holes) {
      hole.place.as<FreeBlock>().set(head, hole.slots);
      head = hole.place.address();
    }
    return head;
  }

  void writeFreeLists() {
    for (const Hole& filler : fillers_) filler.place.as<OtEntry>().flags = filler.slots;
    for (const Place& entry : freeEntries_) {
      // Pushes the entry onto the list: it takes over the old head, and the header takes its
      // address.
      entry.as<OtEntry>().dataPtr = std::exchange(header_.freeOtHead, entry.address());
    }
    header_.freeOtCount = freeEntries_.size();
    header_.permFreeDataHead = linkHoles(permHoles_);
    header_.freeDataHead = linkHoles(oldHoles_);
    header_.freeBlocks = oldHoles_.size();
    for (const Hole& hole : oldHoles_) header_.freeSlots += hole.slots;
    // Some hole in the middle, such as index 2 of five.
    if (!oldHoles_.empty()) header_.rover = oldHoles_[oldHoles_.size() / 2].place.address();
  }

  void writeRows(BlockSegment& segment) {
    const Address dataEnd = segment.data.extent().end();
    // The last row covers the gap between the data and the segment's own table, 0x1000 bytes in
    // the layout of assignAddresses. A segment without blocks has this row alone.
    const Block last{Oop::none,
                     {&segment.data, segment.data.bytes},
                     (segment.table.start - dataEnd) / kWordBytes};
    for (std::size_t i = 0; i <= segment.blocks.size(); ++i) {
      const Block& block = i < segment.blocks.size() ? segment.blocks[i] : last;
      segment.row(i).as<BlockTableEntry>() = {
          .prev = i == 0 ? nullptr : segment.rowPointer(i - 1),
          .next = segment.rowPointer(i + 1),
          .owner = block.owner == Oop::none ? Oop::none : saved(block.owner),
          .data = block.place.address(),
          .slots = block.slots};
    }
  }

  void writeBlockTables() {
    writeRows(large_);
    for (auto segment = fixed_.begin(); segment != fixed_.end(); ++segment) {
      writeRows(*segment);
      const auto following = segment + 1;
      const bool isLast = following == fixed_.end();
      // The rows must be written by now, because the last one is read and then replaced. The final
      // segment links to 0, and following is not dereferenced there.
      segment->lastRow() =
          fixedTableLink(segment->lastRow(), segment->blocks.size() + 1,
                         isLast ? 0 : following->table.start, isLast ? 0 : following->data.start);
    }
  }

  // ---- The file ----

  bool isPermAbsorbed() const {
    // Without perm objects the policy has no effect on the layout, though the header still names
    // it.
    return static_cast<LoadPolicy>(options_.loadPolicy) != LoadPolicy::normal &&
           perm_.table.bytes != 0;
  }

  std::vector<const Segment*> savedOldSegments() const {
    // Type 7 places perm space above the old segments, so it could not come first among them in
    // address order.
    require(!isPermAbsorbed() || !options_.type7, "type 7 cannot save perm objects as old ones");
    std::vector<const Segment*> segments;
    if (isPermAbsorbed()) segments.push_back(&perm_);
    for (const Segment& segment : old_) segments.push_back(&segment);
    return segments;
  }

  ImageHeader makeHeader() const {
    // The copy brings along the free-list fields, so writeFreeLists must have run.
    ImageHeader header = header_;
    if (options_.type7) header.version = kType7ImageVersion;
    if (options_.bigEndian) header.flags = 0;
    header.loadPolicy = static_cast<LoadPolicy>(options_.loadPolicy);
    header.vmThumb = thumbprintAfter({});
    require(options_.herald.size() < header.herald.size(), "the herald is too long");
    std::ranges::copy(options_.herald, header.herald.begin());
    header.sizeFactors = options_.sizeFactors;
    header.fixedSpaceFactor = options_.fixedSpaceFactor;
    header.lastHash = options_.lastHash;
    header.registry = saved(registry_);
    header.prevFirstFreeSlotX = graph_.registry.size();

    header.survivorSpaces = past_.start;
    header.past = past_.extent();
    // Absorbed perm space gets an empty extent, since its bytes are counted as old space below.
    header.permData = isPermAbsorbed() ? Extent{perm_.data.start, 0} : perm_.data.extent();
    header.permTable = isPermAbsorbed() ? header.permData : perm_.table.extent();
    header.largeData = large_.data.extent();
    header.largeTable = large_.table.extent();

    if (!fixed_.empty()) {
      header.fixedData.start = fixed_.front().data.start;
      header.fixedTables.start = fixed_.front().table.start;
    }
    for (const BlockSegment& segment : fixed_) {
      header.fixedTables.bytes += segment.table.bytes;
      for (const Block& block : segment.blocks) {
        if (block.owner != Oop::none) header.fixedData.bytes += block.slots * kWordBytes;
      }
    }

    const auto segments = savedOldSegments();
    // This cannot wrap, because the constructor insists on an old segment.
    header.furtherOldSegments = segments.size() - 1;
    header.oldData.start = segments.front()->data.start;
    header.oldTables.start = segments.front()->table.start;
    for (const Segment* segment : segments) {
      // The sums leave out the gaps, so with several segments start plus bytes is not the end of
      // the last one.
      header.oldData.bytes += segment->data.bytes;
      header.oldTables.bytes += segment->table.bytes;
    }
    return header;
  }

  // Reverses the copy in the file and leaves the section itself as it is.
  void append(std::string& file, std::span<const Word> words) const {
    const std::size_t start = file.size();
    file.append(reinterpret_cast<const char*>(words.data()), words.size_bytes());
    if (options_.bigEndian) {
      reverseBytesOfEach({reinterpret_cast<Word*>(file.data() + start), words.size()});
    }
  }

  void appendAll(std::string& file, std::initializer_list<const Section*> sections) const {
    for (const Section* section : sections) append(file, section->words);
  }

  const ObjectGraph& graph_;
  const ImageOptions& options_;
  ImageHeader header_ = blankImageHeader();

  std::vector<Placed> placed_;  // by handle: the graph's objects, then the engine's
  std::deque<GraphObject> engineObjects_;
  Oop registry_ = Oop::none;
  Oop rt_ = Oop::none;
  std::vector<Oop> oldRt_;  // the segments of the ring
  std::vector<Oop> rtEntries_;
  std::vector<Oop> oldRtEntries_;

  Section past_;
  Segment perm_;
  std::vector<Segment> old_;
  BlockSegment large_;
  std::vector<BlockSegment> fixed_;
  std::size_t fixedBodies_ = 0;

  std::vector<Hole> fillers_;
  std::vector<Hole> permHoles_;
  std::vector<Hole> oldHoles_;
  // Free entries in the tables of the old segments, one for each of oldHoles_.
  std::vector<Place> freeEntries_;
};

}  // namespace

Oop ObjectGraph::addPointers(Oop classOop, std::vector<Oop> slots) {
  GraphObject& object = objects_.emplace_back();
  object.classOop = classOop;
  object.hasPointers = true;
  object.slots = std::move(slots);
  // The handle encodes the position, so objects must not be removed or reordered once they are
  // added.
  return handleAt(objects_.size() - 1);
}

Oop ObjectGraph::addBytes(Oop classOop, std::string_view bytes) {
  GraphObject& object = objects_.emplace_back();
  object.classOop = classOop;
  object.bytes = bytes;
  return handleAt(objects_.size() - 1);
}

// Throws std::out_of_range for a handle beyond the last object.
GraphObject& ObjectGraph::operator[](Oop object) { return objects_.at(positionOf(object)); }

const GraphObject& ObjectGraph::operator[](Oop object) const {
  return objects_.at(positionOf(object));
}

std::vector<Oop> ObjectGraph::objects() const {
  std::vector<Oop> handles(objects_.size());
  for (std::size_t i = 0; i < handles.size(); ++i) handles[i] = handleAt(i);
  return handles;
}

std::string imageBytes(const ObjectGraph& graph, const ImageOptions& options) {
  return HeapWriter(graph, options).fileContents();
}

void writeImage(const ObjectGraph& graph, const ImageOptions& options, const std::string& path) {
  // The image is complete before the file is opened, so a graph that cannot be written leaves an
  // existing file as it was.
  const std::string bytes = imageBytes(graph, options);
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a failure at that late point is still seen by the test below.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}
