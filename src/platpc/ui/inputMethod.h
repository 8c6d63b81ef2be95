// Placing the conversion window of a Far-East input method. The image finds these functions in the
// link registry and calls them as it would any C function.
#pragma once

void initNTNLS();
void cleanUpNTNLS();
