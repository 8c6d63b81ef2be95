// The second half of loading: every saved address becomes one of ours.
//
// A walk over a space also checks it: each class is a header, and each body lies in its section and
// shares no word with another body or a free block. What lies where it was saved is not walked; of
// that, only the objects that start-up itself reaches are checked.
#pragma once

// Whether perm space had to be changed, which primitive 407 tells the image.
inline bool permSpaceSwizzled = false;

// Relocates the objects, the free lists, the block tables, the registry and the entries of the
// remembered tables, and sets sysOopRegistry. `walkEverything` is for a load that will go on to
// look at every object. A damaged image is a fatal report.
void updatePtrs(bool walkEverything);
