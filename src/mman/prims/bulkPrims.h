// Copying, comparing and searching runs of elements.
#pragma once

#include "base/oop.h"

constexpr Word kHighestAsciiCode = 126;

void initBulkPrims();
