// The portable half of start-up and the way out. The platform hands over the options, and then
// startSupervisor() loads the image and runs it.
#pragma once

#include "base/registry.h"

// Allocated anew at every start.
inline Slot timerSemaphoreX = Slot::none;
inline Slot inputSemaphoreX = Slot::none;

// The image's herald if it has one, else the engine's own name and release.
const char* heraldText();

// Opens the file and reads its header, or reports why not.
bool loadImageHeader(const char* name);

[[noreturn]] void startSupervisor();

// Registers the primitives of the external interface and of the platform, and starts input and
// time.
void initSuper();

// Releases what the image holds of the platform, and exits.
[[noreturn]] void vmExit(Word status);
