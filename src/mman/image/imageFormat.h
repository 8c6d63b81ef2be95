// The image file, as the loader, the snapshot and the image builder know it. docs/image-format.md
// tells the whole story.
//
//   | header | perm | perm | past  | large | large | fixed | fixed  | old  | old | old    |
//   | 512    | data | OT   | space | data  | table | data  | tables | data | map | tables |
//
// Nothing separates the sections, and every address in them is one of the engine that wrote the
// file: the header says where each section lay. There is no magic number and no checksum.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "base/object.h"
#include "base/options.h"
#include "base/registry.h"
#include "mman/space/blockTable.h"

struct ImageVersion {
  Byte type;
  Byte subtype;

  bool operator==(const ImageVersion&) const = default;
};

constexpr ImageVersion kCurrentImageVersion = {8, 1};
constexpr ImageVersion kType7ImageVersion = {7, 0};

// Type 7 counts bytes in the size field up to the last code, which alone means a size word. It has
// no codes for large and fixed space.
constexpr Word kType7SizeWordCode = 0x7FF;

// What becomes of old and perm objects when the image is loaded.
enum class LoadPolicy : Byte {
  normal = 0,
  promote = 1,  // every old object becomes a perm object
  demote = 2,   // every perm object becomes an old object
};

constexpr Byte kLittleEndianFlag = 1;

// The spaces whose size an image can choose, in the order of the header's factors.
struct SizedSpace {
  enum : Word { eden, survivor, large, stackZone, nMethodZone, headroom, count };
};

using SizeFactors = std::array<Word, SizedSpace::count>;

constexpr Word kUnitSizeFactor = 10000;

// Where a section lay in memory, and how long it is. An object table starts at its lowest entry.
struct Extent {
  Address start;
  Word bytes;

  constexpr Address end() const { return start + bytes; }
  constexpr bool holds(Address address) const { return address - start < bytes; }
};

// An image of several old segments has one of these for each, in ascending order.
struct OldSpaceMapEntry {
  Extent data;
  Extent table;
};

// What the row of a fixed segment's last block is written as. Its owner counts the rows of its
// table, and it leads to the table and the first block of the following segment, if there is one.
inline BlockTableEntry fixedTableLink(BlockTableEntry lastRow, Word rows, Address followingTable,
                                      Address followingData) {
  lastRow.owner = smallInteger(rows);
  if (followingTable != 0) {
    lastRow.next = pointerAt<BlockTableEntry>(followingTable);
    lastRow.slots = (followingData - lastRow.data) / kWordBytes;
  }
  return lastRow;
}

struct ImageHeader {
  std::array<char, 36> vmIdString;
  std::array<Byte, 4> fileId;
  ImageVersion version;
  LoadPolicy loadPolicy;
  Byte unused1;
  Byte flags;
  std::array<Byte, 23> unused2;
  VersionBytes viSig;
  VersionBytes vmThumb;

  // From here to fixedTables, the words are in the byte order of the file.
  Address survivorSpaces;  // the lower of the two
  Extent past;
  Extent largeData;
  Extent largeTable;
  Extent oldData;    // the start of the first segment, and the bytes of all
  Extent oldTables;  // likewise
  Word furtherOldSegments;
  Oop registry;
  Word prevFirstFreeSlotX;
  Address freeOtHead;
  Word freeOtCount;
  Address freeDataHead;
  Address rover;  // 0 when it is at the head of the list
  Word freeBlocks;
  Word freeSlots;
  Word lastHash;
  SizeFactors sizeFactors;
  Extent permData;
  Extent permTable;
  Word permConstant;
  Address permFreeDataHead;
  Extent fixedData;    // the start of the first segment, and the bytes of all blocks in use
  Extent fixedTables;  // the start of the first segment's table, and the bytes of all

  Word fixedSpaceFactor;  // 0 stands for kUnitSizeFactor
  std::array<Byte, 82> unused3;
  decltype(viHeraldString) herald;
  char noticeLength;
  std::array<char, 57> notice;
  std::array<Byte, 43> unused4;

  bool isBigEndian() const { return (flags & kLittleEndianFlag) == 0; }
  bool isType7() const { return version.type == kType7ImageVersion.type; }

  std::uint64_t oldSpaceMapBytes() const {
    if (furtherOldSegments == 0) return 0;
    return (std::uint64_t{furtherOldSegments} + 1) * sizeof(OldSpaceMapEntry);
  }

  std::span<Word> orderedWords() {
    constexpr Word kCount = 37;
    return {&survivorSpaces, kCount};
  }
};

static_assert(sizeof(ImageHeader) == 512 && offsetof(ImageHeader, version) == 40 &&
              offsetof(ImageHeader, flags) == 44 && offsetof(ImageHeader, viSig) == 68 &&
              offsetof(ImageHeader, survivorSpaces) == 76 &&
              offsetof(ImageHeader, oldData) == 104 && offsetof(ImageHeader, registry) == 124 &&
              offsetof(ImageHeader, lastHash) == 156 && offsetof(ImageHeader, permData) == 184 &&
              offsetof(ImageHeader, fixedData) == 208 &&
              offsetof(ImageHeader, fixedSpaceFactor) == 224 &&
              offsetof(ImageHeader, herald) == 310 && offsetof(ImageHeader, notice) == 412);

// The registry of an image whose header does not say how many fixed slots it has.
constexpr Word kOldestRegistrySlots = 32;

// A header with all that is the same in every file that we write.
inline ImageHeader blankImageHeader() {
  constexpr Word kPermConstant = 0xF6D10000;
  constexpr std::string_view kNotice = "Written by the Tessaron engine, a Smalltalk-80 machine.";

  ImageHeader header{};
  header.version = kCurrentImageVersion;
  header.flags = kLittleEndianFlag;
  header.prevFirstFreeSlotX = kFixedRegistrySlots;
  header.permConstant = kPermConstant;
  header.noticeLength = sizeof header.notice;
  static_assert(kNotice.size() < sizeof header.notice);
  std::ranges::copy(kNotice, header.notice.begin());
  return header;
}

// The thumbprint of a file that this engine writes, given that of the image that it loaded.
inline VersionBytes thumbprintAfter(const VersionBytes& loaded) {
  constexpr Byte kCarriedBits = 0x0F;
  return {vmId[0], vmId[1], vmId[2], static_cast<Byte>((loaded[3] & kCarriedBits) | vmId[3])};
}

// ---- Byte order ----

inline void reverseBytesOfEach(std::span<Word> words) {
  for (Word& word : words) word = __builtin_bswap32(word);
}

// Turns a byte object's body, whose words have had their bytes reversed, into what it should be in
// the other byte order: a Float is one word, a Double two, a wide string has 16-bit units and all
// else is single bytes. Each change is its own inverse.
enum class ByteUnit { byte, twoBytes, word, twoWords };

inline void regroupReversedWords(std::span<Word> body, ByteUnit unit) {
  constexpr int kHalfWordBits = 16;
  switch (unit) {
    case ByteUnit::byte: reverseBytesOfEach(body); break;
    case ByteUnit::twoBytes:
      for (Word& word : body) word = word << kHalfWordBits | word >> kHalfWordBits;
      break;
    case ByteUnit::word: break;
    case ByteUnit::twoWords:
      if (body.size() >= 2) std::swap(body[0], body[1]);
      break;
  }
}

// `classIn` answers the class in a registry slot.
template <typename Lookup>
ByteUnit byteUnitOf(Oop classOop, Lookup classIn) {
  if (classOop == classIn(Slot::floatClass)) return ByteUnit::word;
  if (classOop == classIn(Slot::doubleClass)) return ByteUnit::twoWords;
  const bool isWide = classOop == classIn(Slot::twoByteStringClass) ||
                      classOop == classIn(Slot::twoByteSymbolClass);
  return isWide ? ByteUnit::twoBytes : ByteUnit::byte;
}
