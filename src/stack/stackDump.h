// Checks and printers of the stack zone. They trust nothing that they read, because they are wanted
// when something has gone wrong. Only the dump has a caller; a debugger reaches the others through
// the table _CheckFunctions.
#pragma once

#include "base/oop.h"

// Appends the bytes of `text`, unless it is none, and the whole sender chain to "stack.txt".
void dumpAllToFileWithString(bool brief, Oop text);
