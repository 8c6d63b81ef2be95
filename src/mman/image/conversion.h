// Images that this engine could not have written: those of a big-endian machine, and those of the
// older type 7. Both are converted after relocation, and are saved in the present form.
#pragma once

// Reading reversed the bytes of every word, which is right only for oops and Floats. This puts the
// bytes of all other byte objects in order.
void fixUpNonPtrData();

// Gives type-7 objects the present size codes, and the size words that go with them. Bodies that
// have no room for one move, so old space must have its headroom. A perm object may get a body in
// old space, and is not remembered for it here. False if there is no room.
bool convertImageFormat();
