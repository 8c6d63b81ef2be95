// The generation scavenger, the only collector that runs by itself. It copies what is live in eden
// and past space to future space, tenures some of it to old space, and exchanges the two survivor
// spaces. Its roots are the frames and Rt.
//
// A copied object has kIsForwarded set, and its data pointer is the oop of the copy. Every frame
// must be complete, and afterwards only oops held by roots are good.
#pragma once

#include "base/object.h"

// The survivors that may stay in past space, unless the image says otherwise.
constexpr Word kDefaultTenureThreshold = 6400;

// When past space holds more slots than this, those copied first are tenured.
inline Word badTimesThreshold;

inline Word numScavenges;
inline bool scavengeInProgress;

void initScavenger();

// The ordinary scavenge.
void scavengeNewSpace();

// These answer false, having done nothing, when old space might be too full to take all of new
// space. They keep what weak objects and ephemerons refer to.
bool flushEden();
bool scavengeTenuringEveryone();
bool scavengeTenuringInstancesOf(Oop classOop);
bool scavengeTenuringOwnersOf(Oop oop);
bool scavengeTenuringTheseObjs(Oop first, Oop second);

// Tenures every survivor, and answers whether new space is then empty.
bool flushNewSpace();

// For scavengeStacks(): takes any oop and answers where its object is from now on. It may be asked
// about the same object, or about its copy, any number of times.
Oop forwardRoot(Oop oop);
