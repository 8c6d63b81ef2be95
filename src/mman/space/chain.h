// Lists of records that are linked through their `next` and `prev` fields: the segments of old and
// fixed space, and the blocks of a block table.
#pragma once

#include "base/oop.h"

// The records from `first` on, for a range-based loop. The loop must not unlink the record it is
// at.
template <typename Record>
struct Chain {
  struct Iterator {
    Record* at;

    Record& operator*() const { return *at; }
    void operator++() { at = at->next; }
    bool operator==(const Iterator&) const = default;
  };

  Record* first;

  Iterator begin() const { return {first}; }
  Iterator end() const { return {nullptr}; }

  Word length() const {
    Word count = 0;
    for (const Record* record = first; record != nullptr; record = record->next) ++count;
    return count;
  }
};

// Links a segment into a list that is kept in ascending address order.
template <typename List, typename Segment>
void linkInAddressOrder(List& list, Segment& segment) {
  segment.prev = nullptr;
  segment.next = list.first;
  while (segment.next != nullptr && addressOf(segment.next) < addressOf(&segment)) {
    segment.prev = segment.next;
    segment.next = segment.next->next;
  }
  (segment.prev != nullptr ? segment.prev->next : list.first) = &segment;
  (segment.next != nullptr ? segment.next->prev : list.last) = &segment;
}
