// Shapes that follow the pointer. They are drawn straight on the screen by inverting, so drawing
// one twice removes it. A drag is a loop inside one primitive: until the chosen button changes, no
// Smalltalk code runs, no timer fires and no event is delivered.
#pragma once

void initNTAnimationPrims();
