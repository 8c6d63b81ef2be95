// Collects platform strings, however many there turn out to be, into an Array. It holds oops, so it
// must not live across a commit; and it has a destructor, so no primitive may fail while it lives.
#pragma once

#include <string_view>
#include <vector>

#include "ext/primUtils.h"
#include "mman/allocation.h"
#include "mman/storeCheck.h"

struct StringList {
  std::vector<Oop> strings;

  void add(std::string_view text) { strings.push_back(STString(text)); }

  // Oop::none if there was no room for it or for any of the strings.
  Oop asArray() const {
    const Oop array = allocVSObj(registry(Slot::arrayClass), strings.size());
    if (array == Oop::none) return array;
    for (Word index = 0; index < strings.size(); ++index) {
      if (strings[index] == Oop::none) return Oop::none;
      storeSlot(array, index, strings[index]);
    }
    return array;
  }
};
