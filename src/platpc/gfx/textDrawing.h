// The primitives that draw text with a graphics context's font and paint, from a point on the
// baseline. They differ only in how they turn the image's characters into the font's codes.
#pragma once

void initTextDrawingPrims();
