// Become exchanges the identities of two objects by exchanging what their headers hold, so no
// reference has to be found. The identity hash, the marks, the remembered flags and weakness stay
// with the header. A body that would not suit its new header is first copied to a space that does.
#pragma once

#include "base/oop.h"

// False, with nothing exchanged, for an immediate or a context, or when a copy finds no room.
bool tryBecome(Oop first, Oop second);

void initBecomePrims();
