/*
 * Builds the model graph that the image tests save and load, and compares such a graph with the
 * live heap. SampleBuilder makes a kernel of classes, then samples of many sizes and kinds in each
 * space, links them at random and hangs them all on the scheduler. differenceFromLiveHeap starts
 * at the registry and walks model and heap side by side, so whatever the registry reaches gets
 * compared. Addresses don't matter to it, only the shape, the contents and the spaces.
 */
#include "sampleGraph.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "base/classes.h"
#include "base/spaces.h"

namespace {

class SampleBuilder {
 public:
  // The order matters. All samples exist before their slots are filled, so a slot can refer to any
  // of them, across spaces and in cycles. The registry gets its final length last, because
  // wellKnown reads classes from slots that a short registry no longer has.
  explicit SampleBuilder(const SampleShape& shape) : shape_(shape) {
    addKernel();
    for (const Space space : {Space::perm, Space::old, Space::past}) {
      if (space != Space::perm || shape.hasPermSpace) addSamples(space);
    }
    for (const Oop object : samples_) {
      for (Oop& slot : graph_[object].slots) slot = anyValue();
    }
    addSchedulerOfSamples();
    graph_.registry.resize(shape.registrySlots);
  }

  ObjectGraph take() { return std::move(graph_); }

 private:
  Oop wellKnown(Slot slot) const { return graph_.registry[indexOf(slot)]; }

  Oop addClass(Space space, bool makesBytes = false) {
    const Oop format =
        smallInteger(ClassFormat::kIndexable | (makesBytes ? 0 : ClassFormat::kHoldsOops));
    const Oop made = graph_.addPointers(Oop::none, {Oop::none, Oop::none, format});
    // Each class is its own class, which ends the chain of classes without a metaclass.
    graph_[made].classOop = made;
    graph_[made].space = space;
    return made;
  }

  // Any object will do for most slots, so each gets a class.
  void addKernel() {
    const Space space = shape_.hasPermSpace ? Space::perm : Space::old;
    constexpr Slot kByteClasses[] = {
        Slot::floatClass,         Slot::byteStringClass,    Slot::largePositiveIntegerClass,
        Slot::byteSymbolClass,    Slot::byteArrayClass,     Slot::largeNegativeIntegerClass,
        Slot::twoByteStringClass, Slot::twoByteSymbolClass, Slot::doubleClass};
    for (Word slot = 0; slot < kFixedRegistrySlots; ++slot) {
      graph_.registry.push_back(
          addClass(space, std::ranges::count(kByteClasses, static_cast<Slot>(slot)) != 0));
    }
    // The comparison skips this slot, as it does those of Rt and OldRt.
    graph_.registry[indexOf(Slot::finalizationQueue)] = Oop::none;
  }

  // The scheduler holds the samples after its own two fields: empty run queues, which the loader
  // checks, and no active process.
  void addSchedulerOfSamples() {
    constexpr int kPriorities = 8;
    const Oop scheduler = graph_.registry[indexOf(Slot::scheduler)];
    const auto add = [&](std::vector<Oop> slots) {
      const Oop made = graph_.addPointers(wellKnown(Slot::arrayClass), std::move(slots));
      graph_[made].space = graph_[scheduler].space;
      return made;
    };
    std::vector<Oop> queues;
    for (int priority = 1; priority <= kPriorities; ++priority) queues.push_back(add({{}, {}}));
    std::vector<Oop> fields{add(std::move(queues)), Oop::none};
    // Makes every sample reachable from the registry, so that none is left out of the comparison.
    fields.insert(fields.end(), samples_.begin(), samples_.end());
    graph_[scheduler].slots = std::move(fields);
  }

  GraphObject& addSample(Oop object, Space space) {
    samples_.push_back(object);
    graph_[object].space = space;
    // About half of the samples get the hash 0, the others a random one within the mask.
    graph_[object].hash = random_() % 2 * (random_() & kHashMask);
    return graph_[object];
  }

  GraphObject& addBytes(Slot classSlot, Word size, Space space) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random_());
    return addSample(graph_.addBytes(wellKnown(classSlot), bytes), space);
  }

  GraphObject& addSlots(Oop classOop, Word count, Space space) {
    return addSample(graph_.addPointers(classOop, std::vector<Oop>(count)), space);
  }

  // The sizes lie on both sides of where a size word begins, in type 8 and in type 7.
  void addSamples(Space space) {
    // With slots of 4 bytes, 503 and 504 make 2012 and 2016 bytes, 511 and 512 make 2044 and 2048.
    // The sizes of the strings below lie around the same two bounds.
    for (const Word count : {0, 1, 503, 504, 511, 512}) {
      addSlots(wellKnown(Slot::arrayClass), count, space);
    }
    for (const Word size : {0, 1, 6, 2015, 2016, 2046, 2047}) {
      addBytes(Slot::byteStringClass, size, space);
    }
    for (const Word size : {1025, 3001, 2030}) {
      addBytes(Slot::byteArrayClass, size, space).bodySpace = BodySpace::large;
    }
    for (const Word size : {0, 10, 2500}) {
      if (!shape_.hasFixedBodies) break;
      addBytes(Slot::twoByteStringClass, size, space).bodySpace = BodySpace::fixed;
    }
    addBytes(Slot::floatClass, sizeof(float), space);
    // A registry of 32 slots is cut off before this class, so such a graph gets no double.
    if (indexOf(Slot::doubleClass) < shape_.registrySlots) {
      addBytes(Slot::doubleClass, sizeof(double), space);
    }
    addBytes(Slot::twoByteSymbolClass, 6, space);
    // These two classes are no samples and are reached only through the object's header. They give
    // objects of every space, perm included, a class in past or in old space.
    addSlots(addClass(Space::past), 2, space);
    addSlots(addClass(Space::old), 2, space).isWeak = true;
    for (Word i = 0; i < shape_.extraObjects; ++i) addSlots(wellKnown(Slot::arrayClass), 8, space);
  }

  Oop anyValue() {
    switch (random_() % 8) {
      // The signed shift makes room for the tag and keeps negative numbers among the values.
      case 0: return smallInteger(static_cast<std::int32_t>(random_()) >> kTagBits);
      case 1: return character(random_() & 0xFFFF);
      // Six cases of eight end here, so about three quarters of all slots refer to a sample.
      default: return samples_[random_() % samples_.size()];
    }
  }

  SampleShape shape_;
  ObjectGraph graph_;
  std::vector<Oop> samples_;
  std::mt19937 random_{1};
};

Space spaceOf(Oop object) {
  if (isNew(object)) return Space::past;
  return isPerm(object) ? Space::perm : Space::old;
}

BodySpace bodySpaceOf(Oop object) {
  if (hasLargeBody(object)) return BodySpace::large;
  return hasFixedBody(object) ? BodySpace::fixed : BodySpace::withHeader;
}

// Returns the first aspect that differs, or null. The kind comes first because size and bytes are
// read in a way that suits only one kind.
const char* differenceBetween(const GraphObject& model, Oop object) {
  if (isPointers(object) != model.hasPointers) return "kind";
  if (model.hasPointers && slotCountOf(object) != model.slots.size()) return "size";
  if (!model.hasPointers && textOf(object) != model.bytes) return "bytes";
  if (assignedHashOf(object) != model.hash) return "hash";
  if (hasFlag(object, kIsPersistentClean) != model.isWeak) return "weakness";
  return bodySpaceOf(object) != model.bodySpace ? "body's space" : nullptr;
}

}  // namespace

ObjectGraph sampleGraph(const SampleShape& shape) { return SampleBuilder(shape).take(); }

// Walks with a list of pairs instead of recursion, so long chains of objects cannot exhaust the
// stack. Each pair says that a handle of the graph and an object of the heap should be the same
// thing. Returns an empty string if all pairs hold.
std::string differenceFromLiveHeap(const ObjectGraph& graph,
                                   const std::function<Space(Space)>& spaceNow) {
  std::vector<std::pair<Oop, Oop>> pending;
  for (Word index = 0; index < graph.registry.size(); ++index) {
    const auto slot = static_cast<Slot>(index);
    if (slot != Slot::rt && slot != Slot::oldRt && slot != Slot::finalizationQueue) {
      pending.emplace_back(graph.registry[index], registry(slot));
    }
  }

  std::map<Oop, Oop> matched;
  std::set<Oop> taken;
  while (!pending.empty()) {
    auto [handle, object] = pending.back();
    pending.pop_back();
    // An empty reference in the graph must have become nil in the heap.
    if (handle == Oop::none) handle = graph.registry[indexOf(Slot::nil)];
    if (isImmediate(handle) || matched.contains(handle)) {
      if (object != (isImmediate(handle) ? handle : matched[handle])) return "a wrong reference";
      continue;
    }
    // A handle met for the first time needs an object that no other handle has. If two handles of
    // the graph both led to one object, the second insertion would fail here.
    if (isImmediate(object) || !taken.insert(object).second) return "a wrong reference";
    // Entered before the slots are followed, so that a cycle comes back to a known handle and the
    // walk ends.
    matched[handle] = object;

    const GraphObject& model = graph[handle];
    const char* aspect =
        spaceOf(object) != spaceNow(model.space) ? "space" : differenceBetween(model, object);
    if (aspect != nullptr)
      return std::string(aspect) + " of object " + std::to_string(bits(handle));
    pending.emplace_back(model.classOop, headerOf(object).classOop);
    // The slot counts were found equal above, so every index is valid in the live object too.
    for (Word i = 0; i < model.slots.size(); ++i) {
      pending.emplace_back(model.slots[i], slotAt(object, i));
    }
  }
  return "";
}
