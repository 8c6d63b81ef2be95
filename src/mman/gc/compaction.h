// Compacting old space, in place and in time that is linear in its size.
//
// Entries move first: live ones from the end of the tables into the holes at the start, each
// leaving its new oop behind. Every reference is redirected before any body moves, because moving
// bodies overwrites the vacated entries.
//
// To move bodies, each is threaded: its first word is exchanged with the data pointer of its header
// and then holds that header's address. Dead bodies and free blocks start with a skip word instead,
// so that a data area can be walked from end to end.
#pragma once

#include "mman/gc/markSweep.h"

// After a mark: drops the unmarked objects, compacts the rest and unmarks them. Dead objects must
// have left the remembered tables and new space already.
void sweepAndCompactOldSpace(PermSpace perm);

// Slides the bodies of each segment together over its free blocks.
void compactOldSpace();
