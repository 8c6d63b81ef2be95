/*
 * Compares the heap with its model by walking both in step from the root array, pairing each
 * object number with the one address at which it is met. Before the walk, the strongly reachable
 * set is worked out from the model alone; it settles which emptied weak slots and fired ephemerons
 * are permitted, and these are written into the model as they are found. The walk also refreshes
 * the recorded addresses, so a comparison has to follow a collection before they are used again.
 */
#include "mman/gc/model.h"

#include "mman/space/loadedHeap.h"

namespace {

// Stands in a weak slot for the image's dead-slot value.
constexpr Id kReclaimed = kMinSmallInteger;
// Id 0 already means nil, so the SmallInteger 0 needs a number of its own.
constexpr Id kZero = kMinSmallInteger + 1;

bool isEphemeron(const ModelObject& object) {
  return object.weakBit && object.contents.shape == Shape::pair;
}

// A weakArray is weak whatever its bit says, and a mixed object only from index 2, after its two
// named fields. A pair has no weak slots here; stronglyReachable deals with its key.
bool isWeakSlot(const ModelObject& object, Word index) {
  const Shape shape = object.contents.shape;
  if (shape == Shape::weakArray) return true;
  return object.weakBit && (shape == Shape::array || (shape == Shape::mixed && index >= 2));
}

std::string about(Id id, const std::string& fault) {
  return fault.empty() ? "" : "object " + std::to_string(id) + ": " + fault;
}

}  // namespace

Oop classFor(Shape shape) {
  const Oop arrayClass = registry(Slot::arrayClass);
  switch (shape) {
    case Shape::bytes: return registry(Slot::byteArrayClass);
    case Shape::array: return arrayClass;
    case Shape::weakArray: return registry(Slot::weakArrayClass);
    case Shape::mixed: return classWordOf(slotAt(arrayClass, ClassField::methodDictionary));
    case Shape::pair: return registry(Slot::pointClass);
    case Shape::classCopy: return classWordOf(arrayClass);
  }
  return Oop::none;
}

Model::Model() {
  add({.shape = Shape::array, .slots = std::vector<Id>(kRootCount)}, roots(), false);
}

Oop Model::oopOf(Id id) const {
  if (id == kReclaimed) return registry(Slot::deadWeakSlot);
  if (id == kZero) return smallInteger(0);
  if (id <= 0) return id == 0 ? nilOop() : smallInteger(id);
  return objects_.at(id).oop;
}

Id Model::add(const Contents& contents, Oop oop, bool weakBit) {
  objects_[++lastId_] = {contents, weakBit, getObjHash(oop), oop};
  ids_.push_back(lastId_);
  return lastId_;
}

std::set<Id> Model::stronglyReachable(Ephemerons ephemerons) const {
  std::set<Id> reached;
  std::vector<Id> pending;
  std::vector<Id> waiting;
  const auto reach = [&](Id id) {
    if (id > 0 && reached.insert(id).second) pending.push_back(id);
  };
  const auto trace = [&](Id id) {
    const ModelObject& object = objects_.at(id);
    const std::vector<Id>& slots = object.contents.slots;
    // An ephemeron whose key has not been reached holds on to neither its class nor its slots yet.
    // A nil or SmallInteger key never makes it wait.
    if (ephemerons == Ephemerons::needKey && isEphemeron(object) && slots[0] > 0 &&
        !reached.contains(slots[0])) {
      return false;
    }
    reach(object.contents.ownClass);
    for (Word index = 0; index < slots.size(); ++index) {
      if (!isWeakSlot(object, index)) reach(slots[index]);
    }
    return true;
  };

  // The waiting ephemerons are tried again whenever pending runs dry, and the loop ends when that
  // reaches nothing new. With 5 holding key 6 and value 7, and 8 holding key 7, reaching 6 lets 5
  // reach 7, which in turn releases 8.
  for (reach(kRoots); !pending.empty(); std::erase_if(waiting, trace)) {
    while (!pending.empty()) {
      const Id id = pending.back();
      pending.pop_back();
      if (!trace(id)) waiting.push_back(id);
    }
  }
  return reached;
}

std::string Model::reach(Id id, Oop oop) {
  if (id <= 0) return oop == oopOf(id) ? "" : "a slot has changed";
  if (isImmediate(oop)) return "a reference has become an immediate";
  const auto [entry, isFirst] = found_.emplace(id, oop);
  if (!isFirst) return entry->second == oop ? "" : "one object has become two";
  ids_.push_back(id);
  return foundOops_.insert(oop).second ? "" : "two objects have become one";
}

std::string Model::compareSlot(ModelObject& object, Word index, Oop actual) {
  Id& expected = object.contents.slots[index];
  const Id dead = object.contents.shape == Shape::weakArray ? kZero : kReclaimed;
  // Only a slot that held an object can be cleared. A referent outside reachable_ may be lost but
  // need not be, so a slot still intact goes on to reach.
  if (expected > 0 && isWeakSlot(object, index) && actual == oopOf(dead)) {
    if (reachable_.contains(expected)) return "a weak slot lost a live referent";
    expected = dead;
    ++clearedSlots;
  }
  return reach(expected, actual);
}

std::string Model::compareObject(Id id, Oop oop) {
  ModelObject& object = objects_.at(id);
  const Contents& contents = object.contents;
  object.oop = oop;
  if (assignedHashOf(oop) != object.hash) return "the identity hash has changed";
  if (contents.ownClass != 0) {
    if (std::string fault = reach(contents.ownClass, classWordOf(oop)); !fault.empty())
      return fault;
  } else if (classWordOf(oop) != classFor(contents.shape)) {
    return "the class has changed";
  }

  if (hasFlag(oop, kIsPersistentClean) != object.weakBit) {
    if (!isEphemeron(object)) return "the weak bit has changed";
    const Id key = contents.slots[0];
    if (key <= 0 || reachable_.contains(key)) return "an ephemeron with a live key has fired";
    // Without the bit the pair counts as strong from here on, and the slot loop below still
    // expects its key in place.
    object.weakBit = false;
    ++firedEphemerons;
  }

  if (contents.shape == Shape::classCopy)
    return isPointers(oop) ? "" : "a class has lost its slots";
  if (contents.shape == Shape::bytes) {
    return isBytes(oop) && textOf(oop) == contents.bytes ? "" : "the bytes have changed";
  }
  if (!isPointers(oop) || slotCountOf(oop) != contents.slots.size()) return "the size has changed";
  for (Word index = 0; index < contents.slots.size(); ++index) {
    if (std::string fault = compareSlot(object, index, slotAt(oop, index)); !fault.empty()) {
      return fault;
    }
  }
  return "";
}

// An ephemeron that fires keeps its key, so in the end every surviving ephemeron is strong.
std::string Model::findOverdueLoss(const std::set<Id>& reachableBefore) {
  const std::set<Id> live = stronglyReachable(Ephemerons::strong);
  for (const Id id : ids_) {
    const ModelObject& object = objects_.at(id);
    if (!live.contains(id)) return about(id, "a weak slot has kept it");
    // The bit is still set, so this one has not fired, although it was reachable itself and its
    // key was not.
    if (isEphemeron(object) && reachableBefore.contains(id)) {
      const Id key = object.contents.slots[0];
      if (key > 0 && !reachableBefore.contains(key)) return about(id, "it should have fired");
    }
  }
  return "";
}

std::string Model::compareWithHeap(bool afterCompleteCollection) {
  reachable_ = stronglyReachable(Ephemerons::needKey);
  found_.clear();
  foundOops_.clear();
  ids_.clear();
  reach(kRoots, roots());
  // compareObject appends to ids_ through reach, so the loop goes by index and rereads the size;
  // an iterator would not survive the growth.
  for (Word next = 0; next < ids_.size(); ++next) {
    const Id id = ids_[next];
    if (std::string fault = compareObject(id, found_.at(id)); !fault.empty())
      return about(id, fault);
  }
  std::erase_if(objects_, [&](const auto& entry) { return !found_.contains(entry.first); });
  return afterCompleteCollection ? findOverdueLoss(reachable_) : "";
}
