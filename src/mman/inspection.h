// Looking at words that may or may not be objects, for argument checks and debug output.
#pragma once

#include <string_view>

#include "base/oop.h"

// Whether a word points into the used part of new space or into an object table.
bool couldBeObject(Oop oop);

// Whether an object's data pointer lies in some space of the object memory.
bool hasPlausibleBody(Oop object);

// The engine does not otherwise know how an image names its classes; initDebugPrims() works it out
// from the class Array.

// The class of which an object is the metaclass, or Oop::none.
Oop soleInstanceOf(Oop object);

// Empty if the object is no class with a name.
std::string_view nameOfClass(Oop classOop);
