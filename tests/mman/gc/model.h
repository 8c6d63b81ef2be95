// What the heap should hold, kept in plain containers beside it. The model knows nothing of spaces
// or addresses; it only knows what a collector may and must do to weak slots and ephemerons.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/oop.h"

// The number of an object; 0 stands for nil, and a negative number for that SmallInteger.
using Id = int;

enum class Shape {
  bytes,
  array,
  weakArray,
  mixed,      // two named fields and indexed slots
  pair,       // two named fields
  classCopy,  // a copy of the class Array, young enough to move; its slots are not modelled
};

// What a become exchanges.
struct Contents {
  Shape shape{};
  Id ownClass = 0;  // a classCopy, in place of the class Array
  std::vector<Id> slots{};
  std::string bytes{};
};

struct ModelObject {
  Contents contents;
  bool weakBit = false;
  Word hash = 0;
  Oop oop = Oop::none;  // as of the last comparison
};

Oop classFor(Shape shape);

class Model {
 public:
  static constexpr Id kRoots = 1;

  Model();

  ModelObject& operator[](Id id) { return objects_.at(id); }
  Oop oopOf(Id id) const;
  Id add(const Contents& contents, Oop oop, bool weakBit);

  // All objects that can be got at, through weak slots too.
  const std::vector<Id>& ids() const { return ids_; }

  // Walks model and heap side by side, takes over the losses that a collector was entitled to
  // cause, and answers the first difference. After a complete collection, every loss that was due
  // must have happened.
  std::string compareWithHeap(bool afterCompleteCollection);

  Word clearedSlots = 0;
  Word firedEphemerons = 0;

 private:
  enum class Ephemerons { strong, needKey };

  std::set<Id> stronglyReachable(Ephemerons ephemerons) const;
  std::string compareObject(Id id, Oop oop);
  std::string compareSlot(ModelObject& object, Word index, Oop actual);
  std::string reach(Id id, Oop oop);
  std::string findOverdueLoss(const std::set<Id>& reachableBefore);

  std::map<Id, ModelObject> objects_;
  std::vector<Id> ids_;
  Id lastId_ = 0;

  // During a comparison.
  std::set<Id> reachable_;
  std::map<Id, Oop> found_;
  std::set<Oop> foundOops_;
};
