/*
 * Reads an image file into memory and describes it as a HeapView, so that verify can walk it at
 * its saved addresses. Sections are taken off the front one after another, so the order of the
 * calls is the order in the file. The view points into the bytes that ImageFile holds, which must
 * outlive the walk. What does not fit throws, and verifyImageFile turns that into the answer.
 */
#include <fstream>
#include <stdexcept>

#include "heapVerifier.h"
#include "heapView.h"

namespace {

// Takes the sections off the front of the file, and maps each at its saved address.
class ImageFile {
 public:
  explicit ImageFile(const std::string& path) {
    // Opened at its end, so that the position gives the size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("cannot open " + path);
    contents_.resize(static_cast<std::size_t>(file.tellg()));
    file.seekg(0).read(reinterpret_cast<char*>(contents_.data()), std::ssize(contents_));
    rest_ = contents_;
  }

  // Can be called once only, as it uses up the rest of the file.
  const HeapView& view() {
    const ImageHeader& header = take<ImageHeader>(sizeof header)[0];
    if (header.version.type != kCurrentImageVersion.type || header.isBigEndian()) {
      throw std::runtime_error("not a little-endian image of type 8");
    }
    // Braces evaluate from left to right, so the data is taken before the table, as it lies in the
    // file.
    heap_.perm = {mapNext(header.permData), mapNext(header.permTable)};
    heap_.newRegions = {mapNext(header.past)};
    // No space is recorded for these bytes, but the table's rows point into them.
    mapNext(header.largeData);
    heap_.blockSpaces.push_back({mapNext(header.largeTable), kLargeSpaceCode, std::nullopt});
    mapFixedSpace(header);
    mapOldSpace(header);
    if (!rest_.empty()) throw std::runtime_error("the file goes on after its last section");

    heap_.freeOtHead = header.freeOtHead;
    heap_.freeOtCount = header.freeOtCount;
    heap_.freeDataHead = header.freeDataHead;
    heap_.rover = header.rover;
    heap_.freeBlocks = header.freeBlocks;
    heap_.freeSlots = header.freeSlots;
    heap_.permFreeDataHead = header.permFreeDataHead;
    heap_.registry = header.registry;
    heap_.isFile = true;
    heap_.isPermAbsorbed = header.loadPolicy != LoadPolicy::normal;
    return heap_;
  }

 private:
  template <typename Record>
  static std::span<Record> takeFrom(std::span<Byte>& bytes, std::uint64_t count) {
    // Checked before the span is cut, which must not be longer than its source.
    if (count > bytes.size()) throw std::runtime_error("a section is shorter than its contents");
    const std::span<Byte> taken = bytes.first(count);
    bytes = bytes.subspan(count);
    return {reinterpret_cast<Record*>(taken.data()), taken.size() / sizeof(Record)};
  }

  template <typename Record = Byte>
  std::span<Record> take(std::uint64_t bytes) {
    return takeFrom<Record>(rest_, bytes);
  }

  Extent mapFrom(std::span<Byte>& bytes, Extent extent) {
    heap_.memory.push_back({extent, takeFrom<Byte>(bytes, extent.bytes).data()});
    return extent;
  }

  Extent mapNext(Extent extent) { return mapFrom(rest_, extent); }

  // Turns each link back into the last block that it stands for.
  void mapFixedSpace(const ImageHeader& header) {
    std::span<Byte> data = take(header.fixedData.bytes);
    std::span<Byte> tables = take(header.fixedTables.bytes);
    for (Address low = header.fixedTables.start; !tables.empty();) {
      // The size of this table is known only from its link, so the search runs on a copy of the
      // span and leaves tables where it is.
      std::span<Byte> unread = tables;
      auto rows = takeFrom<BlockTableEntry>(unread, tables.size());
      const auto link =
          std::ranges::find_if(rows, [](const auto& row) { return isSmallInteger(row.owner); });
      if (link == rows.end()) throw std::runtime_error("a fixed table has no link");
      // The link's owner is the number of rows: 8 means that the table is the next 8 rows.
      const Extent table = mapFrom(tables, {low, intValue(link->owner) * kBlockRowBytes});
      heap_.blockSpaces.push_back({table, kFixedSpaceCode, std::nullopt});
      // Must be read before the link is overwritten below.
      low = addressOf(link->next);
      *link = {link->prev, nullptr, Oop::none, link->data, (table.start - link->data) / kWordBytes};

      rows = rows.first(table.bytes / kBlockRowBytes);
      // The blocks' bytes are taken in order of address, which need not be that of the rows. A
      // copy is sorted, because the rows are linked by their places.
      std::vector blocks(rows.begin(), rows.end());
      std::ranges::sort(blocks, {}, &BlockTableEntry::data);
      for (const BlockTableEntry& block : blocks) {
        // Free blocks have no bytes in the file, so taking any for them would shift all that
        // follow.
        if (block.data != 0 && !block.isFree())
          mapFrom(data, {block.data, block.slots * kWordBytes});
      }
    }
    if (!data.empty()) throw std::runtime_error("fixed data belongs to no block");
  }

  void mapOldSpace(const ImageHeader& header) {
    std::span<Byte> data = take(header.oldData.bytes);
    // The map lies between the data and the tables, so it has to be taken here.
    const auto map = take<OldSpaceMapEntry>(header.oldSpaceMapBytes());
    std::span<Byte> tables = take(header.oldTables.bytes);
    std::vector segments(map.begin(), map.end());
    // Without a map, all of old space is one segment.
    if (segments.empty()) segments.push_back({header.oldData, header.oldTables});
    for (const OldSpaceMapEntry& segment : segments) {
      heap_.oldSegments.push_back({mapFrom(data, segment.data), mapFrom(tables, segment.table)});
    }
    if (!data.empty() || !tables.empty()) throw std::runtime_error("the old-space map falls short");
  }

  std::vector<Byte> contents_;
  // What has not been taken yet, within contents_, which must not be resized any more.
  std::span<Byte> rest_;
  HeapView heap_;
};

}  // namespace

std::string verifyImageFile(const std::string& path) {
  try {
    ImageFile file(path);
    return verify(file.view());
  } catch (const std::runtime_error& fault) {
    // These messages have no line end of their own, unlike the faults from verify.
    return std::string(fault.what()) + "\n";
  }
}
