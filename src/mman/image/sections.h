// The first half of loading: laying out each space and reading its sections into it. The words then
// have our byte order, but the addresses in them are still those of the engine that saved them.
//
// The spaces must be set up in the order in which they are declared here, which is that of the
// file. Each answers false when its read comes back short.
#pragma once

#include <optional>

#include "mman/image/imageFormat.h"

// The header of the image that was loaded, with its words in our byte order.
inline ImageHeader imageLayout;

// Where the sections have been put.
struct LoadedSections {
  Extent permData;
  Extent permTable;
  Extent past;
  Extent largeData;
  Extent largeTable;
  Extent fixedData;
  Extent fixedTables;
  Extent oldData;
  Extent oldSpaceMap;  // in the gap of the loaded segment, so good until something is allocated
  Extent oldTables;
};

inline LoadedSections loaded;

template <typename Record>
std::span<Record> recordsIn(Extent extent) {
  return {pointerAt<Record>(extent.start), extent.bytes / sizeof(Record)};
}

// The sections whose failures are reported alike.
enum class SectionGroup { perm, caches, old };

struct UnsoundSection {
  SectionGroup group;
  std::uint64_t missingBytes;  // by which the file falls short of the header; 0 if it does not
};

// The first section that the header cannot be right about: it does not hold whole records, has an
// impossible address, or runs past the end of the file.
std::optional<UnsoundSection> firstUnsoundSection(std::uint64_t fileBytes);

bool initPermSpace(Address start);
bool initNewSpace(Address start);
bool initLargeSpace(Address start);

// These two start with the record of their segment.
bool initFixedSpace(Address start);
bool initOldSpace(Address start);
