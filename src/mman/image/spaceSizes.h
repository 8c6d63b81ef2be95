// How big each space is. An image asks for its sizes as factors of the defaults; the factors may be
// changed at run time, and then hold for the next start from a snapshot.
#pragma once

#include <array>

#include "mman/image/imageFormat.h"

// Both in the order of SizedSpace.
constexpr std::array<Word, SizedSpace::count> kDefaultSpaceBytes = {204800, 40960,  204800,
                                                                    41120,  524288, 1048576};
inline SizeFactors sizeFactors;

// The sizes that this run was started with.
struct SpaceSlots {
  Word nMethodZone;
  Word stackZone;
  Word survivor;  // each of the two
  Word eden;
  Word newSpace;  // the three together, with the gaps between them
  Word perm;
  Word large;
  Word fixed;
  Word old;       // the loaded segment, with its record
  Word headroom;  // what the second segment should have beyond the scavenger's reserve
};

inline SpaceSlots spaceSlots;

// Sets spaceSlots and totalInitialAllocBytes. False if the spaces cannot fit in an address space.
bool setSizesInSlots(const ImageHeader& header);
