// The saved tables of large and fixed space, made to describe the spaces as they were loaded.
#pragma once

#include "mman/image/addressMap.h"

// All saved segments become one, with the bodies packed at its bottom. This gives their owners
// their data pointers, so it comes before anything else looks at a body.
void rebuildFixedTable(AddressMap& map);

// The blocks keep their places. Their owners must have been relocated.
void rebuildLargeTable(AddressMap& map);
