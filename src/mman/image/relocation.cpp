#include "mman/image/relocation.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/classes.h"
#include "base/report.h"
#include "mman/image/addressMap.h"
#include "mman/image/savedBlocks.h"
#include "mman/registrySlots.h"
#include "mman/space/bodies.h"
#include "mman/space/mmOldSpace.h"
#include "mman/space/oopStack.h"
#include "mman/space/permSpace.h"

namespace {

// One bit for each word of the loaded sections: whether something has been found to lie there.
// Were two things to share a word, changing one would undo the checks on the other.
class Occupancy {
 public:
  Occupancy() {
    // Untouched pages of a large calloc cost nothing, so a load without a walk does not pay.
    const Address end = std::max(loaded.oldData.end(), loaded.fixedData.end());
    const Word cells = (end - base_) / kWordBytes / kCellBits + 1;
    cells_.reset(static_cast<Word*>(std::calloc(cells, sizeof(Word))));
    if (cells_ == nullptr) reportAllocFailure("map of the image");
  }

  void claim(Extent room) {
    const Word first = (room.start - base_) / kWordBytes;
    Word* cell = cells_.get() + first / kCellBits;
    Word skipped = first % kCellBits;
    for (Word left = room.bytes / kWordBytes; left != 0; ++cell, skipped = 0) {
      const Word count = std::min(left, kCellBits - skipped);
      const Word mask = (count < kCellBits ? (Word{1} << count) - 1 : ~Word{0}) << skipped;
      requireSound((*cell & mask) == 0);
      *cell |= mask;
      left -= count;
    }
  }

  // Whether every word of the room has been claimed.
  bool isTiled(Extent room) const {
    const Word first = (room.start - base_) / kWordBytes;
    const Word end = first + room.bytes / kWordBytes;
    for (Word at = first; at != end; ++at) {
      const Word cell = cells_.get()[at / kCellBits];
      if (at % kCellBits == 0 && end - at >= kCellBits) {
        if (cell != ~Word{0}) return false;
        at += kCellBits - 1;
      } else if ((cell >> at % kCellBits & 1) == 0) {
        return false;
      }
    }
    return true;
  }

 private:
  static constexpr Word kCellBits = 32;

  Address base_ = loaded.past.start;
  std::unique_ptr<Word, decltype(&std::free)> cells_{nullptr, std::free};
};

class Relocator {
 public:
  // Where anything has moved, perm space is walked too, even if it lies where it was saved: only
  // the walk checks every reference, and one damaged word there would reach the collectors.
  explicit Relocator(bool walkEverything) : walks_(walkEverything || map_.hasAnythingMoved()) {}

  void run() {
    permSpaceSwizzled = map_.hasPermMoved();
    rebuildFixedTable(map_);
    relocateOldFreeBlocks();
    relocatePermFreeBlocks();
    if (walks_) {
      relocateOldSpace();
      relocatePastSpace();
      relocatePermSpace();
      checkPastReferences();
    } else {
      adoptFreeEntries();
    }

    adoptRegistry();
    relocateRt();
    relocateOldRt();
    if (walks_) checkShapes();
    checkFinalizationQueue();
    checkScheduler();
    rebuildLargeTable(map_);
  }

 private:
  // ---- Objects ----

  // Every reference names an object, never a free entry or a place between headers, so that no
  // collector follows a stray word. No object of a file is in the midst of being moved. Bodies and
  // free blocks must tile old data, so that compaction finds an owner or a hole wherever it steps.
  void relocateObject(Oop object) {
    OtEntry& header = headerOf(object);
    requireSound((header.flags & kIsForwarded) == 0);
    header.classOop = map_.oop(header.classOop);
    requireReference(header.classOop);
    header.dataPtr = map_.dataPtrOf(object);
    const LoadedBody body = loadedBodyOf(object);
    occupancy_.claim(body.room);
    if (!hasFlag(object, kHasPtrs)) return;
    requireSound(body.bytes % kWordBytes == 0);
    for (Word& word : body.words()) {
      const Oop oop = map_.oop(asOop(word));
      if (!isImmediate(oop)) requireReference(oop);
      word = bits(oop);
    }
  }

  // Past space has no table, so whether a reference into it names a header is known only once it
  // has been walked.
  void requireReference(Oop oop) {
    requireSound(isLoadedObject(oop));
    if (loaded.past.holds(bits(oop))) pastReferences_.push_back(oop);
  }

  void checkPastReferences() {
    for (const Oop oop : pastReferences_) {
      requireSound(pastHeaders_[(bits(oop) - loaded.past.start) / kWordBytes]);
    }
    pastReferences_ = {};
  }

  // Once all have their bodies: each class has the fields of one, and an object has the kind that
  // its class gives it, and room for its named fields, which translated code reads without looking.
  void checkShapes() {
    const auto checkShape = [](Oop object) {
      const Oop classOop = headerOf(object).classOop;
      requireSound(hasLoadedSlots(classOop, ClassField::count));
      const Oop format = asOop(loadedBodyOf(classOop).words()[ClassField::format]);
      if (!isSmallInteger(format)) return;
      const ClassFormat shape{bits(format) >> kTagBits};
      if (!hasFlag(object, kHasPtrs)) {
        requireSound(shape.isIndexable() ? !shape.holdsOops() : shape.namedFields() == 0);
        return;
      }
      requireSound(loadedBodyOf(object).bytes >= shape.namedFields() * kWordBytes);
    };
    const auto checkTable = [&](Extent table) {
      for (const OtEntry& entry : recordsIn<OtEntry>(table)) {
        if (entry.classOop != Oop::none) checkShape(oopOf(entry));
      }
    };
    checkTable(loaded.oldTables);
    checkTable(loaded.permTable);
    for (Oop at = asOop(loaded.past.start); bits(at) < loaded.past.end();) {
      if (headerOf(at).classOop != Oop::none) checkShape(at);
      at = nextLoadedPastHeader(at);
    }
    requireSound(occupancy_.isTiled(loaded.oldData));
  }

  void relocateOldSpace() {
    for (OtEntry& entry : recordsIn<OtEntry>(loaded.oldTables)) {
      if (entry.classOop != Oop::none) {
        relocateObject(oopOf(entry));
        continue;
      }
      entry = {oldSpaceSegs.freeOtHead, Oop::none, 0};
      oldSpaceSegs.freeOtHead = addressOf(&entry);
      ++oldSpaceSegs.freeOtCount;
    }
  }

  void relocatePastSpace() {
    pastHeaders_.resize(loaded.past.bytes / kWordBytes);
    for (Oop at = asOop(loaded.past.start); bits(at) < loaded.past.end();) {
      requireSound(isLoadedHeader(at));
      occupancy_.claim({bits(at), kHeaderBytes});
      const bool isFiller = headerOf(at).classOop == Oop::none;
      if (!isFiller) relocateObject(at);
      pastHeaders_[(bits(at) - loaded.past.start) / kWordBytes] = !isFiller;

      const Address behind = bits(at) + kHeaderBytes;
      const bool canSkip = !isFiller && loadedBodyOf(at).room.start != behind;
      at = nextLoadedPastHeader(at);
      if (canSkip && bits(at) != behind) occupancy_.claim({behind, kWordBytes});
    }
  }

  void relocatePermSpace() {
    for (const OtEntry& entry : recordsIn<OtEntry>(loaded.permTable)) {
      // A free entry cannot be here. In type 7 it is the conversion that says so.
      if (entry.classOop != Oop::none || !imageLayout.isType7()) relocateObject(oopOf(entry));
    }
  }

  // ---- Free lists ----

  // Answers the new head. A list that runs in a circle claims some block twice.
  template <typename Relocate, typename Visit>
  Address relocateFreeBlocks(Address savedHead, Extent data, Relocate relocate, Visit visit) {
    FreeBlock head{.link = savedHead, .size = 0};
    for (FreeBlock* before = &head; before->next() != 0;) {
      const Address saved = before->next();
      const Address at = relocate(saved);
      requireSound(at % kWordBytes == 0 && data.holds(at));
      FreeBlock& block = freeBlockAt(at);
      const Word slotsLeft = (data.end() - at) / kWordBytes;
      requireSound(slotsLeft > 1 || (block.link & FreeBlock::kSingleSlot) != 0);
      requireSound(block.slots() <= slotsLeft &&
                   (block.slots() > 1 || (block.link & FreeBlock::kSingleSlot) != 0));
      occupancy_.claim({at, block.slots() * kWordBytes});
      visit(saved, block);
      before->setNext(at);
      before = &block;
    }
    return head.next();
  }

  // The counts are taken afresh, because the allocator's search relies on them.
  void relocateOldFreeBlocks() {
    const Address savedRover = imageLayout.rover & ~FreeBlock::kSingleSlot;
    oldSpaceSegs.freeDataHead = relocateFreeBlocks(
        imageLayout.freeDataHead, loaded.oldData, [this](Address at) { return map_.oldData(at); },
        [=](Address saved, const FreeBlock& block) {
          if (saved == savedRover) oldSpaceSegs.rover = addressOf(&block);
          ++oldSpaceSegs.freeBlocks;
          oldSpaceSegs.freeSlots += block.slots();
        });
  }

  // An image that was saved with perm space absorbed has these blocks in its old data.
  void relocatePermFreeBlocks() {
    permSpaceSegs.freeDataHead = relocateFreeBlocks(
        imageLayout.permFreeDataHead, permSpaceExists ? loaded.permData : loaded.oldData,
        [this](Address at) { return permSpaceExists ? map_.permData(at) : map_.oldData(at); },
        [](Address, const FreeBlock&) {});
    if (!permSpaceExists) absorbPermFreeList();
  }

  // Start-up takes a few entries of the list, so that much of it is checked.
  static void adoptFreeEntries() {
    constexpr Word kCheckedEntries = 64;
    oldSpaceSegs.freeOtHead = imageLayout.freeOtHead;
    oldSpaceSegs.freeOtCount = imageLayout.freeOtCount;
    std::array<Oop, kCheckedEntries> seen{};
    Oop entry = asOop(imageLayout.freeOtHead);
    for (Word i = 0; i < kCheckedEntries && entry != Oop::none; ++i) {
      requireSound(isEntryOf(loaded.oldTables, entry) && headerOf(entry).classOop == Oop::none &&
                   std::ranges::find(seen, entry) == seen.end());
      seen[i] = entry;
      entry = asOop(headerOf(entry).dataPtr);
    }
  }

  // ---- The engine's own objects ----

  // The body of an old or perm object that the engine keeps a table in.
  LoadedBody reachTable(Oop table, Word pointerFlag) {
    requireSound(isLoadedEntry(table) && headerOf(table).classOop != Oop::none);
    if (!walks_) relocateObject(table);
    const LoadedBody body = loadedBodyOf(table);
    requireSound((headerOf(table).flags & kHasPtrs) == pointerFlag &&
                 body.section != &loaded.largeData && body.section != &loaded.fixedData);
    return body;
  }

  void adoptRegistry() {
    sysOopRegistryOop = map_.oop(imageLayout.registry);
    const std::span<Word> slots = reachTable(sysOopRegistryOop, kHasPtrs).words();
    requireSound(slots.size() >= kOldestRegistrySlots);
    updateSysOopRegistryPtrs();
    requireSound(isLoadedEntry(nilOop()));

    // The slots beyond those that the saving engine had fixed were its own. Storing nil takes no
    // store check, because the registry refers to nil already.
    const Word savedFixedSlots =
        imageLayout.prevFirstFreeSlotX != 0 ? imageLayout.prevFirstFreeSlotX : kOldestRegistrySlots;
    const Word kept = std::min({savedFixedSlots, kFixedRegistrySlots, slots.size()});
    std::ranges::fill(slots.subspan(kept), bits(nilOop()));
    for (const Word word : slots.first(kept)) {
      requireSound(isImmediate(asOop(word)) || isLoadedObject(asOop(word)));
    }
    // The engine makes instances of these without looking.
    for (const Slot slot : kClassSlots) {
      const Oop classOop = loadedRegistrySlot(slot);
      requireSound(classOop == Oop::none || hasLoadedSlots(classOop, ClassField::count));
    }
  }

  Oop relocatedEntry(Oop saved) {
    const Oop entry = map_.oop(saved);
    requireSound(isLoadedEntry(entry) && headerOf(entry).classOop != Oop::none);
    return entry;
  }

  void relocateRt() {
    const std::span<Word> words = reachTable(loadedRegistrySlot(Slot::rt), kNoPtrs).words();
    for (Word& entry : std::span(words.begin(), std::ranges::find(words, 0)))
      entry = bits(relocatedEntry(asOop(entry)));
  }

  void relocateOldRt() {
    const Oop handle = loadedRegistrySlot(Slot::oldRt);
    if (handle == Oop::none) return;
    Oop before = Oop::none;
    bool areSparesPassed = false;
    Oop at = handle;
    do {
      requireSound(at != registry(Slot::rt) &&
                   reachTable(at, kNoPtrs).bytes == sizeof(OopStackSeg));
      OopStackSeg& segment = oopStackSeg(at);
      segment.next = map_.oop(segment.next);
      segment.previous = map_.oop(segment.previous);
      requireSound(segment.count <= OopStackSeg::kCapacity);
      if (at != handle) {
        areSparesPassed = areSparesPassed || segment.count != 0;
        requireSound(segment.previous == before &&
                     segment.count == (areSparesPassed ? OopStackSeg::kCapacity : 0));
      }
      for (Oop& entry : std::span(segment.entries).first(segment.count)) {
        entry = relocatedEntry(entry);
      }
      before = at;
      at = segment.next;
    } while (at != handle);
    requireSound(oopStackSeg(handle).previous == before);
  }

  static bool hasLoadedSlots(Oop oop, Word count) {
    return isLoadedObject(oop) && hasFlag(oop, kHasPtrs) &&
           loadedBodyOf(oop).bytes >= count * kWordBytes;
  }

  // Start-up reads the queue and the format of its class, or makes a queue of one of these classes.
  static void checkFinalizationQueue() {
    const Oop queue = loadedRegistrySlot(Slot::finalizationQueue);
    Oop queueClass = loadedRegistrySlot(Slot::weakArrayClass);
    if (queueClass == Oop::none) queueClass = registry(Slot::arrayClass);
    if (queue != Oop::none) {
      requireSound(isLoadedEntry(queue) && hasLoadedSlots(queue, 0));
      queueClass = headerOf(queue).classOop;
    }
    requireSound(hasLoadedSlots(queueClass, ClassField::count));
  }

  // Start-up and every process switch run the scheduler's queues, and index them by priority,
  // without looking. A process on a queue is runnable; the lists of semaphores are not checked.
  static void checkScheduler() {
    const Oop scheduler = loadedRegistrySlot(Slot::scheduler);
    requireSound(scheduler != Oop::none && hasLoadedSlots(scheduler, SchedulerField::count));
    const std::span<Word> fields = loadedBodyOf(scheduler).words();
    const Oop queues = asOop(fields[SchedulerField::processLists]);
    requireSound(hasLoadedSlots(queues, 0));
    const Word priorities = loadedBodyOf(queues).words().size();
    const auto field = [](Oop object, Word index) {
      return asOop(loadedBodyOf(object).words()[index]);
    };
    const auto isProcess = [&](Oop process) {
      if (!hasLoadedSlots(process, ProcessField::count)) return false;
      const Oop priority = field(process, ProcessField::priority);
      return isSmallInteger(priority) && intValue(priority) >= 1 &&
             static_cast<Word>(intValue(priority)) <= priorities;
    };

    // No list can be longer than the count of headers, so one that is runs in a circle.
    const Word headers =
        (loaded.oldTables.bytes + loaded.permTable.bytes + loaded.past.bytes) / kHeaderBytes;
    for (Word index = 0; index < priorities; ++index) {
      const Oop queue = field(queues, index);
      requireSound(hasLoadedSlots(queue, ListField::count));
      Word left = headers;
      for (Oop process = field(queue, ListField::firstLink); !isNil(process);
           process = field(process, ProcessField::nextLink)) {
        requireSound(isProcess(process) && left-- != 0);
      }
    }
    const Oop active = asOop(fields[SchedulerField::activeProcess]);
    requireSound(isNil(active) || isProcess(active));
  }

  AddressMap map_;
  Occupancy occupancy_;
  bool walks_;
  std::vector<bool> pastHeaders_;  // by word
  std::vector<Oop> pastReferences_;
};

}  // namespace

void updatePtrs(bool walkEverything) { Relocator(walkEverything).run(); }
