/*
 * Rewrites one half of each old-space map entry, in place, as a segment's end and the sum of the
 * gaps below it, then finds addresses by binary search on those ends.
 */
#include "mman/image/addressMap.h"

namespace {

std::span<OldSpaceMapEntry> oldSpaceMap() {
  return recordsIn<OldSpaceMapEntry>(loaded.oldSpaceMap);
}

// What each half of a map entry is rewritten into, in place.
struct SandbarEntry {
  Address end;
  Word sandbar;
};

SandbarEntry& rewritten(Extent& extent) { return reinterpret_cast<SandbarEntry&>(extent); }

}  // namespace

Sandbars::Sandbars(Extent OldSpaceMapEntry::*part, Extent all) : part_(part) {
  if (oldSpaceMap().empty()) return;
  const Extent first = oldSpaceMap().front().*part;
  requireSound(first.start == all.start);
  firstEnd_ = first.end();

  lastEnd_ = all.start;
  Word sandbar = 0;
  for (OldSpaceMapEntry& entry : oldSpaceMap()) {
    const Extent saved = entry.*part;
    requireSound(saved.start >= lastEnd_ && saved.end() >= saved.start &&
                 (saved.start | saved.bytes) % kWordBytes == 0);
    // With segments at 0x1000 to 0x2000 and 0x3000 to 0x4000, the sandbars are 0 and 0x1000, and
    // the check after the loop wants 0x3000 as the end.
    sandbar += saved.start - lastEnd_;
    lastEnd_ = saved.end();
    rewritten(entry.*part) = {lastEnd_, sandbar};
  }
  requireSound(lastEnd_ - sandbar == all.end());
}

void Sandbars::find(Address address) {
  const auto endOf = [this](OldSpaceMapEntry& entry) { return rewritten(entry.*part_).end; };
  const auto map = oldSpaceMap();
  const auto entry = std::ranges::upper_bound(map, address, {}, endOf);
  if (entry == map.end()) {
    recent_ = {};
    recentSandbar_ = 0;
    return;
  }
  // at() answers for addresses below the first end itself, so there is an entry before this one.
  const Address start = endOf(entry[-1]);
  recent_ = {start, endOf(*entry) - start};
  recentSandbar_ = rewritten((*entry).*part_).sandbar;
}
