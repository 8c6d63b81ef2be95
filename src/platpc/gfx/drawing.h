// The primitives that draw lines and shapes with a graphics context, and copy between two. Those
// that can also print are registered a second time, for the image's printer contexts.
#pragma once

void initNTGCPrims();
