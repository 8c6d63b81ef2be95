// Off-screen media, which are bitmaps like the screen (pixmaps) or of one bit (masks); reading the
// pixels of a medium or of the screen into a byte object; and the host's depths and colours.
#pragma once

void initPixmapPrims();
