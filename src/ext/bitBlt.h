// BitBlt on bitmaps of one bit per pixel that the image keeps in byte objects. A row is `raster`
// whole words, and the first pixel of each byte is its most significant bit:
//
//   pixel   0 ..  7   8 .. 15  16 .. 23  24 .. 31  32 ..
//         | byte 0  | byte 1  | byte 2  | byte 3  | byte 4 ...
//
// So a word must be read big-endian before it is shifted, but not before it is merely combined.
#pragma once

void initBitBltPrimitives();
