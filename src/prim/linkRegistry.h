// The link registry names C functions that lie in the engine itself, so that the image can call
// them as it calls those of a DLL. It only grows.
#pragma once

#include "base/oop.h"

// Keeps the pointer, not the text. Of two equal names the first holds.
void UPRegisterSymbolAndHandle(const char* name, Address handle);

void initLinkRegistryPrimitives();
