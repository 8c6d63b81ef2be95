// The primitives through which the image looks at its memory and manages it, one group to a file.
#pragma once

void initDebugPrims();
void initScavengePrims();
void initEnumerationPrims();
void initResourcePrims();
void initOldSpacePrims();
void initGarbagePrims();

// Serves Request::lowSpace.
void lowSpaceResponse();
