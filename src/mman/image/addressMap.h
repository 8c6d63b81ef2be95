// From the addresses of the engine that saved the image to ours. Each section moves by an offset of
// its own. Old segments that lay apart are loaded as one, so an old address also drops by its
// sandbar: the sum of the gaps between the segments below it.
#pragma once

#include "mman/image/loadedObjects.h"

// How far a section has moved, modulo 2^32.
inline Word offsetOf(Extent saved, Extent now) { return now.start - saved.start; }

// The sandbars of old data, or those of the old object tables.
class Sandbars {
 public:
  // Checks that the old-space map agrees with the header.
  Sandbars(Extent OldSpaceMapEntry::*part, Extent all);

  // The sandbar of a saved address; 0 for one above every segment.
  Word at(Address address) {
    if (address < firstEnd_) return 0;
    if (!recent_.holds(address)) find(address);
    return recentSandbar_;
  }

  Address lastEnd() const { return lastEnd_; }

 private:
  void find(Address address);

  Extent OldSpaceMapEntry::*part_;
  Address firstEnd_ = ~Address{0};
  Address lastEnd_ = ~Address{0};
  Extent recent_{};  // most references stay within a segment, or go to the first
  Word recentSandbar_ = 0;
};

class AddressMap {
 public:
  // Immediates stay as they are. The answer is not checked: whoever follows it does that.
  Oop oop(Oop saved) {
    const Address at = bits(saved);
    if ((at & kTagMask) != 0) return saved;
    if (at < newSpaceEnd_) return asOop(at + pastOffset_);
    if (!oldSpace_.holds(at)) return asOop(at + permOtOffset_);
    return asOop(at + otOffset_ - otSandbars_.at(at));
  }

  Address oldData(Address saved) {
    requireSound(saved < dataSandbars_.lastEnd());
    return saved + oldDataOffset_ - dataSandbars_.at(saved);
  }

  Address permData(Address saved) const { return saved + permDataOffset_; }

  // The data pointer that an object should have. That of a fixed body is set from its block.
  Address dataPtrOf(Oop object) {
    const Address saved = headerOf(object).dataPtr;
    const Word code = sizeCodeOf(object);
    if (code == 0) return 0;
    if (imageLayout.isType7()) {
      if (imageLayout.largeData.holds(saved)) return saved + largeOffset_;
    } else if (code > kSizeWordCode) {
      return code == kLargeSpaceCode ? saved + largeOffset_ : saved;
    }
    if (loaded.past.holds(bits(object))) return saved + pastOffset_;
    const bool isPermBody = loaded.permTable.holds(bits(object)) && !oldSpace_.holds(saved);
    return isPermBody ? permData(saved) : oldData(saved);
  }

  bool hasPermMoved() const { return permOtOffset_ != 0 || permDataOffset_ != 0; }

  bool hasAnythingMoved() const {
    return hasPermMoved() || largeOffset_ != 0 || pastOffset_ != 0 || otOffset_ != 0 ||
           oldDataOffset_ != 0 || imageLayout.furtherOldSegments != 0;
  }

 private:
  // Perm space lay below old space, except in older images, where it could lie above.
  static Extent savedOldSpace() {
    const Address start = imageLayout.oldData.start;
    const Address perm = imageLayout.permData.start;
    return {start, (perm > start ? perm : ~Address{0}) - start};
  }

  Address newSpaceEnd_ = imageLayout.isType7()
                             ? imageLayout.largeData.start
                             : std::min(imageLayout.largeData.start, imageLayout.permData.start);
  Extent oldSpace_ = savedOldSpace();

  Word pastOffset_ = offsetOf(imageLayout.past, loaded.past);
  Word largeOffset_ = offsetOf(imageLayout.largeData, loaded.largeData);
  Word permDataOffset_ = offsetOf(imageLayout.permData, loaded.permData);
  Word permOtOffset_ = offsetOf(imageLayout.permTable, loaded.permTable);
  Word oldDataOffset_ = offsetOf(imageLayout.oldData, loaded.oldData);
  Word otOffset_ = offsetOf(imageLayout.oldTables, loaded.oldTables);

  Sandbars dataSandbars_{&OldSpaceMapEntry::data, imageLayout.oldData};
  Sandbars otSandbars_{&OldSpaceMapEntry::table, imageLayout.oldTables};
};
