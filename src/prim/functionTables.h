// The two tables of functions that every DLL is given. Their types are those that DLLs compile
// against, so the compiler checks each slot's function, and its place, against include/.
#pragma once

#include "base/oop.h"

#define TESSARON_OOP Oop
#include "qv.h"
#include "up.h"

// Filled once, before any DLL is loaded.
inline qvFunctions QVFuncPtrs;
inline upFunctions UPFuncPtrs;

void initQVprotocol();
void initUPprotocol();
