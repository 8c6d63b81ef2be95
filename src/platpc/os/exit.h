// The console and the event log, where the engine tells of trouble.
#pragma once

#include <cstddef>
#include <span>

#include "base/oop.h"

// Once open, the console stays open.
void openConsole();

void logErrorInformation(Word eventId, std::span<const std::byte> data = {});
