// The image's clocks, its one timer, and the semaphore for changes of a child process's status.
#pragma once

void initTime();
void initTimePrimitives();
void initSignalPrimitives();
