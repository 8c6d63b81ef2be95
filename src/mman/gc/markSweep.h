// The collectors that do all of old space at once. They allocate nothing: the mark stack lies in
// the nMethod zone, whose code they discard, and the lists of weak objects and ephemerons in eden's
// free part. If the mark stack overflows they answer false and have freed nothing.
//
// The running primitive must have committed, and must leave through backToNcode().
#pragma once

#include "base/oop.h"

enum class PermSpace { spared, collected };

// Frees the dead objects and moves nothing.
bool markSweep(PermSpace perm);

// Also moves bodies and entries together, so that old oops change.
bool markSweepAndCompact(PermSpace perm);

// Only slides the bodies of each segment together; frees no object and changes no oop.
bool compact();

// Scavenges where translated code cannot poll, for objects that the engine cannot go on without.
// The image gets no chance to make room there, so this also keeps the reserve that the next
// scavenge needs: once the reserve is eaten into it collects old space, and it grows old space when
// that leaves less free than half of what is in use. Every frame must be complete. Afterwards only
// oops held by roots are good, and translated code may be gone: go on through the glue alone.
void scavengeKeepingReserve();

// How often the image has asked for each, for the memory report.
inline Word numGCs;
inline Word numGlobalGCs;  // compactions that included perm space
inline Word numDataCompactions;
