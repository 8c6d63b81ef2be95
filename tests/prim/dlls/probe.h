/* A DLL as its author would write it, against include/ alone. */
#pragma once

#include "qv.h"
#include "up.h"

extern const qvFunctions* qv;
extern const upFunctions* up;

#define INVALID ((stOop)8) /* aligned, but below every space */

stOop checkValues(stOop self, stOop floatKin, stOop wideCharacter, stOop eAcute);
stOop checkAllocation(stOop self);
stOop checkElements(stOop self, stOop readOnly, stOop context);
stOop checkCopies(stOop self);
stOop testsPassed(stOop self);
stOop wellKnownClasses(stOop self);
