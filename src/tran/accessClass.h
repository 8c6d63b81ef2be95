// Lets a primitive accept instances of the image's own subclasses and look-alikes.
#pragma once

#include "base/oop.h"

enum class Access { size = 0, read = 1, write = 2, readAndWrite = 3 };

// Array, ByteString or ByteArray, if the object's class has the same size primitive as that class
// and the same primitives for the access wanted; else Oop::none.
Oop basicAccessClass(Oop object, Access wanted);
