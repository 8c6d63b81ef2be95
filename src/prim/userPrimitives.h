// The primitive handler's start-up, and primitives that a DLL adds at run time.
#pragma once

#include "base/oop.h"

// Registers the numeric primitives, fills the tables that DLLs are given, and starts threaded
// call-out and the link registry.
void initPrimitives();

// False, and nothing is registered, for a number or an argument count out of range or a null
// function. A number that is taken already is taken over.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
bool _UPaddPrimitive(Word number, Address function, int argumentCount);
