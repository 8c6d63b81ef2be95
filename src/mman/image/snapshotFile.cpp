// Writing the heap in the format of imageFormat.h. Saving changes no address, so each section is
// the memory of its space as it stands.
#include "mman/gc/mmFinal.h"
#include "mman/image/sections.h"
#include "mman/image/snapshot.h"
#include "mman/image/spaceSizes.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/mmOldSpace.h"
#include "mman/space/permSpace.h"
#include "mman/space/remembered.h"

namespace {

// Every write waits for the disk, so small pieces are gathered. After the first error nothing more
// is written.
class ImageStream {
 public:
  void write(Extent extent) {
    bytes_ += extent.bytes;
    // Gathered bytes go out before a large piece is written directly, which keeps the file in
    // order. With 500 KiB gathered, a piece of 20 KiB causes a flush and is then gathered alone;
    // one of 600 KiB causes a flush and bypasses the buffer.
    if (gathered_ + extent.bytes > buffer.size()) flush();
    if (extent.bytes > buffer.size()) {
      writeThrough(recordsIn<Byte>(extent));
      return;
    }
    std::ranges::copy(recordsIn<Byte>(extent), buffer.begin() + gathered_);
    gathered_ += extent.bytes;
  }

  template <typename Record>
  void writeRecord(const Record& record) {
    write({addressOf(&record), sizeof record});
  }

  // Answers the first error of the whole stream. Calls to write report nothing, so a failure comes
  // to light here, and the last gathered bytes reach the file only through this call.
  OsError flush() {
    if (gathered_ != 0) writeThrough(std::span(buffer).first(gathered_));
    gathered_ = 0;
    return error_;
  }

  // Counts all that was handed to write, including bytes still gathered or dropped after an error.
  Word bytes() const { return bytes_; }

 private:
  void writeThrough(std::span<const Byte> bytes) {
    if (error_ == 0) error_ = pdWrite(bytes);
  }

  // Static, because an image is often saved just when memory has run out.
  static inline std::array<Byte, 512 * 1024> buffer;

  Word gathered_ = 0;
  Word bytes_ = 0;
  OsError error_ = 0;
};

Extent dataOf(const SpaceSeg& segment) { return {segment.dataStart, segment.dataBytes()}; }

Extent tableOf(const SpaceSeg& segment) {
  return {segment.lowestEntry(), segment.entryCount() * kHeaderBytes};
}

// The last block is left out, since the loader gives it whatever room remains below the table.
// Free blocks before it are included.
Extent dataOf(const BlockTable& table) {
  return {table.firstBlock->data, table.lastBlock->data - table.firstBlock->data};
}

Extent tableOf(const BlockTable& table) {
  return {addressOf(table.tableLow), (table.entryCount() + 1) * kBlockRowBytes};
}

ImageHeader snapshotHeader(LoadPolicy policy) {
  ImageHeader header = blankImageHeader();
  header.vmIdString = imageLayout.vmIdString;
  header.fileId = imageLayout.fileId;
  header.viSig = viSig;
  header.vmThumb = thumbprintAfter(vmThumb);
  header.herald = viHeraldString;
  header.loadPolicy = policy;
  header.registry = sysOopRegistryOop;
  header.lastHash = lastHash;
  header.sizeFactors = sizeFactors;

  // The loader compares past.start with this lower start to learn which of the two survivor spaces
  // was the past one.
  header.survivorSpaces = std::min(pastSpace.start, futureSpace.start);
  header.past = {pastSpace.start, pastSpace.usedBytes()};
  header.permData = dataOf(permSpace);
  header.permTable = tableOf(permSpace);
  header.permFreeDataHead = permSpaceSegs.freeDataHead;
  header.largeData = dataOf(largeSpace);
  header.largeTable = tableOf(largeSpace);

  const BlockTable& firstFixed = fixedSpaceSegs.first->table;
  // The start is that of the first segment, but the size is what all segments occupy. With several
  // segments this is no single range of memory, so fixed space is written piece by piece.
  header.fixedData = {dataOf(firstFixed).start, occupiedFsDataSlots() * kWordBytes};
  header.fixedTables = {tableOf(firstFixed).start, occupiedFtSlots() * kWordBytes};

  const SpaceSegList& old = oldSpaceSegs;
  header.oldData = {old.first->dataStart, slotsUsedInOldSpace() * kWordBytes};
  header.oldTables = {old.first->lowestEntry(), otEntriesUsedInOldSpace() * kHeaderBytes};
  header.furtherOldSegments = numOldSpaceSegs() - 1;
  header.freeOtHead = old.freeOtHead;
  header.freeOtCount = old.freeOtCount;
  header.freeDataHead = old.freeDataHead;
  // A rover that rests on the head cell is saved as 0 instead of that cell's address.
  header.rover = old.rover != old.headCell() ? old.rover : 0;
  header.freeBlocks = old.freeBlocks;
  header.freeSlots = old.freeSlots;
  return header;
}

void writeFixedTable(ImageStream& file, const FixedSpaceSeg& segment) {
  const auto rows = recordsIn<BlockTableEntry>(tableOf(segment.table));
  const Address followingTable = segment.next != nullptr ? tableOf(segment.next->table).start : 0;
  const Address followingData = segment.next != nullptr ? dataOf(segment.next->table).start : 0;
  for (const BlockTableEntry& row : rows) {
    // The last row is replaced in the file, not in memory, by a link that tells the loader where
    // this table ends. With tables of 8 and 5 rows, the loader gets 13 rows, cuts off 8 by the
    // first link and takes the other 5 whole, because the last link has no following table.
    file.writeRecord(&row == segment.table.lastBlock
                         ? fixedTableLink(row, rows.size(), followingTable, followingData)
                         : row);
  }
}

void writeFixedSpace(ImageStream& file) {
  for (const FixedSpaceSeg& segment : fixedSegments()) {
    for (const BlockTableEntry& block : segment.table.blocks()) {
      if (!block.isFree()) file.write({block.data, block.slots * kWordBytes});
    }
  }
  // The tables wait until all bodies are out, because the header describes one section of data and
  // one of tables.
  for (const FixedSpaceSeg& segment : fixedSegments()) writeFixedTable(file, segment);
}

void writeOldSpace(ImageStream& file) {
  for (const SpaceSeg& segment : oldSegments()) file.write(dataOf(segment));
  // A single segment needs no map, as the header already gives its data and table.
  if (numOldSpaceSegs() > 1) {
    for (const SpaceSeg& segment : oldSegments()) {
      file.writeRecord(OldSpaceMapEntry{dataOf(segment), tableOf(segment)});
    }
  }
  for (const SpaceSeg& segment : oldSegments()) file.write(tableOf(segment));
}

void writeSections(ImageStream& file, LoadPolicy policy) {
  const ImageHeader header = snapshotHeader(policy);
  file.writeRecord(header);
  for (const Extent section :
       {header.permData, header.permTable, header.past, header.largeData, header.largeTable}) {
    file.write(section);
  }
  writeFixedSpace(file);
  writeOldSpace(file);
}

}  // namespace

SnapshotOutcome writeSnapshotFile(const char* name, LoadPolicy policy) {
  // The header has no section for eden, so an object left there would be missing from the image.
  assert(eden.usedBytes() == 0);
  OsError error = pdOpenImage(name, ImageAccess::writing);
  if (error != 0) return {false, error};

  canonicalizeRt();
  shiftFinalQueueEntries();
  cacheOldRtOop();

  ImageStream file;
  // This comes before writeSections, so that the header describes the spaces as they are after the
  // change.
  if (policy != LoadPolicy::normal) absorbPermSpace();
  writeSections(file, policy);
  // Pieces still gathered in the stream are copies, so perm space can be restored before the final
  // flush.
  restorePermSpace();

  error = file.flush();
  if (error == 0) error = pdCloseImage();
  // Reached only when everything is written and the file is closed. A refusal may leave error at
  // 0, so success is judged by the answer and not by the error.
  if (error == 0 && pdBlessSnapshot(name, file.bytes(), error)) return {true, 0};
  pdDiscardSnapshot();
  return {false, error};
}
