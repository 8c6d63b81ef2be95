// What the image asks of its surroundings: the engine's version, the platform's string encoding,
// the table of failure codes, and the ways out.
#pragma once

void initEnvironmentPrimitives();
void initLeavePrimitives();
