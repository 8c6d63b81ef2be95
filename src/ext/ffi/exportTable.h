// The export table: an Array of the image in which objects that C refers to lie, each followed by
// its use count. C knows such an object by the number of its slot, counted from 1.
#pragma once

#include "base/oop.h"

// nil when there is no such slot.
Oop exportTableAt(Word index);

// Lowers the use count, and lets the object go with its last use.
void exportTableReleaseAt(Word index);

void initExportTablePrimitives();
