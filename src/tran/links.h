// Keeping translated code true while its callees, its literals or the code itself move or go away.
// All of it works through the PC maps. A linked site always calls a record that is in use.
#pragma once

#include "tran/nmethod.h"

// Unlink every send site, or those of one selector.
void invalidateNMethods();
void invalidateLinksTo(Oop selector);

// Adjusts the code for the moves that a compaction has planned.
void relocateLinks(NMethod& nMethod);
