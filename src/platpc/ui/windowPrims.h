// The primitives that make, move, stack, decorate and destroy the image's windows.
#pragma once

void initWindowPrims();
