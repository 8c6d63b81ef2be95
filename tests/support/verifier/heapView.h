// A heap as the verifier sees it, whether it is this process's or lies in a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mman/image/imageFormat.h"

struct HeapView {
  // Where the bytes of a stretch of the heap's addresses are to be found.
  struct Mapping {
    Extent extent;
    const Byte* bytes;
  };

  struct Segment {
    Extent data;
    Extent table;
  };

  struct BlockSpace {
    Extent table;
    Word sizeCode;
    std::optional<Word> freeSlots;
  };

  std::vector<Mapping> memory;

  std::vector<Extent> newRegions;
  Segment perm{};
  std::vector<Segment> oldSegments;
  std::vector<BlockSpace> blockSpaces;

  Address freeOtHead = 0;
  Word freeOtCount = 0;
  Address freeDataHead = 0;
  Address rover = 0;  // 0 for the head
  Word freeBlocks = 0;
  Word freeSlots = 0;
  Address permFreeDataHead = 0;

  Oop registry = Oop::none;
  std::optional<Word> rtCount;  // without it, Rt ends at its first zero
  Oop oldRt = Oop::none;        // without it, the registry's

  bool isFile = false;
  bool isPermAbsorbed = false;
  bool isCollecting = false;             // old objects may be marked
  Address nextObjToSweep = ~Address{0};  // an unmarked entry at or above it is dead
};

std::string verify(const HeapView& heap);
