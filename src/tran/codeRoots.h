// What the memory manager needs of translated code: setting up the nMethod zone, redirecting the
// references that code holds, and throwing all code away when old objects move.
#pragma once

#include <span>

#include "base/oop.h"

// The smallest zone that the option Z may ask for. The method cache and the permanent part take
// 31 KB of it; the test tables in their cramped image run in 56K and not in 48K; and the rest lets
// the permanent part grow by 2 KB for each primitive sub-table that a DLL's primitives open.
constexpr Word kSmallestNMethodZoneBytes = 64 << 10;

bool initNMethods(Address zone, Word bytes);
void initTranAfter();

// Hands over every reference from code or the method cache into new space. `update` redirects it,
// or answers false when its object has died.
void nmEnumerateNewRefs(bool (*update)(Oop& reference));

// Lends the zone as scratch memory, which destroys the code; reInitNMethods() must follow.
std::span<Word> scratchNmzBounds();

// Forgets all translated code. No frame may be live.
void reInitNMethods();
