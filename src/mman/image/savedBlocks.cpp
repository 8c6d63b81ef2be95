/*
 * Turns the saved block tables of fixed and large space into working ones, reusing the rows where
 * they were read in. A walk follows the saved chain and hands the blocks to a visitor, which has a
 * chain builder rewrite the same rows with new addresses and links. The walk therefore finishes
 * its checks on a row's links before the visitor sees it. The last block is answered separately
 * and becomes the free room below the table.
 */
#include "mman/image/savedBlocks.h"

#include "mman/image/spaceSizes.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"

namespace {

using Rows = std::span<BlockTableEntry>;

bool isLink(const BlockTableEntry& row) { return isSmallInteger(row.owner); }

// Follows the chain of a table that was saved at `savedLow`. Visits every block but the last, and
// answers that one. The visitor may change the rows that it has seen.
template <typename Visit>
BlockTableEntry& forEachSavedBlock(Rows rows, Address savedLow, Visit visit) {
  const auto isInUse = [](const BlockTableEntry& row) { return row.data != 0; };
  Word blocksLeft = std::ranges::count_if(rows, isInUse);
  Word index = std::ranges::find_if(
                   rows, [&](const auto& row) { return isInUse(row) && row.prev == nullptr; }) -
               rows.begin();
  // If no row is in use, index equals rows.size() and the image is refused here, before blocksLeft
  // could be counted down from zero.
  requireSound(index < rows.size());

  while (--blocksLeft != 0) {
    const BlockTableEntry saved = rows[index];
    // The links are still saved addresses, so they are turned into row numbers: savedLow + 3 *
    // kBlockRowBytes is row 3.
    const Word offset = addressOf(saved.next) - savedLow;
    const Word next = offset / kBlockRowBytes;
    requireSound(offset % kBlockRowBytes == 0 && next < rows.size() && isInUse(rows[next]));
    requireSound(addressOf(rows[next].prev) == savedLow + index * kBlockRowBytes &&
                 rows[next].data == saved.end());
    visit(rows[index]);
    index = next;
  }
  return rows[index];
}

// Links blocks in the order in which they come, over the loaded data.
class ChainBuilder {
 public:
  ChainBuilder(BlockTable& table, Extent data, Rows rows)
      : table_(table), top_(data.start), end_(data.end()) {
    table = {};
    table.tableLow = &rows.front();
    table.tableTop = &rows.back();
  }

  void append(BlockTableEntry& row) {
    // Dividing the room that is left avoids multiplying a damaged slot count, which could
    // overflow.
    requireSound(row.slots <= (end_ - top_) / kWordBytes);
    link(row);
    top_ = row.end();
  }

  // The last block takes all the room up to the table.
  void finish(BlockTableEntry& row) {
    requireSound(top_ == end_);
    row.owner = Oop::none;
    row.slots = (addressOf(table_.tableLow) - top_) / kWordBytes;
    link(row);
    recountFreeBlocks(table_);
  }

 private:
  void link(BlockTableEntry& row) {
    row.data = top_;
    row.prev = table_.lastBlock;
    row.next = nullptr;
    (row.prev != nullptr ? row.prev->next : table_.firstBlock) = &row;
    table_.lastBlock = &row;
  }

  BlockTable& table_;
  Address top_;
  Address end_;
};

void relocateOwner(BlockTableEntry& block, AddressMap& map) {
  block.owner = map.oop(block.owner);
  requireSound(isLoadedObject(block.owner));
}

void requireBodyInBlock(const BlockTableEntry& block) {
  const Extent room = loadedBodyOf(block.owner).room;
  requireSound(room.start == block.data && room.end() <= block.end());
}

// The saved tables lie end to end, and each has one link, which tells its length if another
// follows.
Rows firstFixedTableIn(Rows rows) {
  const auto link = std::ranges::find_if(
      rows, [](const BlockTableEntry& row) { return row.data != 0 && isLink(row); });
  requireSound(link != rows.end());
  if (link->next == nullptr) return rows;
  const std::int32_t length = intValue(link->owner);
  // With the link at row 5, a length of 8 takes rows 0 to 7. A length of 5 would leave the link
  // outside its own table and is refused.
  requireSound(length > link - rows.begin() && length <= std::ssize(rows));
  return rows.first(length);
}

}  // namespace

void rebuildFixedTable(AddressMap& map) {
  if (loaded.fixedData.bytes == 0) {
    initEmptyBlockTable(fixedSpace(), loaded.fixedData.start, spaceSlots.fixed);
    return;
  }
  Rows rest = recordsIn<BlockTableEntry>(loaded.fixedTables);
  requireSound(!rest.empty() && !imageLayout.isType7());
  ChainBuilder chain(fixedSpace(), loaded.fixedData, rest);

  for (Address savedLow = imageLayout.fixedTables.start;;) {
    const Rows rows = firstFixedTableIn(rest);
    BlockTableEntry& link = forEachSavedBlock(rows, savedLow, [&](BlockTableEntry& block) {
      if (block.isFree()) {
        block = {};  // its words were not saved
        return;
      }
      chain.append(block);
      relocateOwner(block, map);
      requireSound(hasFixedBody(block.owner));
      // The body has moved, because free blocks below it were not saved. Its header must point
      // into the block before requireBodyInBlock can look for the body there.
      headerOf(block.owner).dataPtr = block.data + kWordBytes;
      requireBodyInBlock(block);
    });
    requireSound(isLink(link));

    rest = rest.subspan(rows.size());
    if (rest.empty()) return chain.finish(link);
    // The link's next holds the saved address of the following table, by which that table's own
    // links are resolved. It must be read before the row is cleared.
    savedLow = addressOf(link.next);
    link = {};
  }
}

void rebuildLargeTable(AddressMap& map) {
  if (loaded.largeData.bytes == 0) {
    initEmptyBlockTable(largeSpace, loaded.largeData.start, spaceSlots.large);
    return;
  }
  const Rows rows = recordsIn<BlockTableEntry>(loaded.largeTable);
  requireSound(!rows.empty());
  ChainBuilder chain(largeSpace, loaded.largeData, rows);
  chain.finish(forEachSavedBlock(rows, imageLayout.largeTable.start, [&](BlockTableEntry& block) {
    // Free blocks stay in this chain, unlike in fixed space, because their words are part of the
    // saved data.
    chain.append(block);
    if (block.isFree()) return;
    relocateOwner(block, map);
    requireBodyInBlock(block);
  }));
}
