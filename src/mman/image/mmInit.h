// Kernel start-up: from an image file to the image's running process. A step that fails reports why
// and answers false, and the engine then exits with the code of the last report.
#pragma once

#include "base/oop.h"

// Closes the file that was open before, and forgets what its header said of its version.
bool openImageFile(const char* name);

// Reads the header of the open file, and accepts it or not.
bool readImageHeader();

// Harmless if no file is open.
void closeImageFile();

// The two halves of loading: reserve the spaces and read the sections into them; then relocate,
// convert, and set up what the memory manager keeps at run time.
bool initMmBefore();
bool initMmAfter();

void initMmPrims();

// Loads the image whose header was read, registers every primitive and enters the image. Returns
// only if the start failed.
void startKernel();
