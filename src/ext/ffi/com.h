// COM in both directions. The image calls an outside object through a method that names an index in
// the object's function table. For its own objects it has the engine build such a table, in which
// every function sends a message:
//
//   | m | m addresses of code | entry | entry | ...
//       ^ the function table
//
//   entry:  | table | flags | code | selector | n | n + 1 kinds, padded | extra words |
//                                  ^ ComEntry
//
// The first kind is the result's, and the second the interface pointer's. A pointer kind has two
// extra words and a struct three, in the order of ComParameter.
#pragma once

#include <span>

#include "ext/ffi/cTypeKind.h"

// What lies just before the code of an entry.
struct ComEntryPrefix {
  Address table;
  Word flags;
};

// Its objects are named by their export indices.
struct ComEntry {
  Word selectorIndex;
  Word argumentCount;
};

struct ComParameter {
  CTypeKind kind;
  Word classIndex = 0;  // of the pointer object or composite to make
  Word typeIndex = 0;
  Word structSize = 0;
};

// Reads the result of an entry, and then its arguments.
class ComParameters {
 public:
  explicit ComParameters(const ComEntry& entry);

  ComParameter next();

  // Once all have been read, this is where the entry ends.
  Address position() const { return addressOf(extraWords_); }

 private:
  const CTypeKind* kinds_;
  const Word* extraWords_;
};

void initCOMPrimitives();
