// The hash tables from a compiled method to its nMethod, chained through the records and keyed by
// the method's identity hash. Every nMethod in the zone is in exactly one chain. A search moves its
// hit to the front, which is the only place where translated code looks for a block.
#pragma once

#include <array>
#include <span>

#include "tran/nmethod.h"

struct NTable {
  std::span<NMethod*> buckets;  // a power of two

  Word mask() const { return buckets.size() - 1; }
  NMethod*& bucketFor(Word hash) const { return buckets[hash & mask()]; }
};

constexpr Word kMostBuckets = 256;

// Blocks of 0, 1, 2 and more arguments, then methods.
extern const std::array<NTable, 5> allVToNTables;

const NTable& blockNTableFor(Word argumentCount);

template <typename Visitor>
void forEachBucket(Visitor visit) {
  for (const NTable& table : allVToNTables) {
    for (NMethod*& head : table.buckets) visit(head);
  }
}

void clearNTable();
void reverseChain(NMethod*& head);

// For records that were freed without being looked for in their chains.
void unchainFreeNMethods();
