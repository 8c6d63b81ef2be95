// The primitives with which the image reads and writes C memory: raw bytes, strings, and typed
// values at an address, at an index or at a member of a struct. A bad address fails the primitive.
#pragma once

void initCSupportPrimitives();
