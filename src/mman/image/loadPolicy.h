// Moving the line between perm and old objects as an image is loaded. No object moves: a whole
// segment changes sides. The remembered tables and the headroom must exist.
#pragma once

// The loaded segment of an image without perm space becomes perm space, and the headroom all of old
// space. False if OldRt cannot take the objects that belong in it.
bool loadOldIntoPerm();

// Every perm object becomes an old one, whether or not it was saved as one.
void loadPermIntoOld();
