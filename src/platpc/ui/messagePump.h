// The engine has no message loop of its own: translated code runs until a poll, and this module
// then pumps messages, looks at the alarm and shares the processor. Its main entries are in pd.h.
#pragma once

#include <atomic>

#include "base/oop.h"

// Counts the messages that reach the image's windows; pumping goes on for as long as it changes.
inline Word eventFlag = 0;

// The user has confirmed that the engine is to end without asking the image.
inline bool forceTermination = false;

// Set before the main thread waits for a message. A thread with work for it clears this and posts
// it a thread message.
inline std::atomic<bool> NBAPINeedMessageToWakeUp = false;

// Dispatches every message that is waiting.
void processDummyEvents();

// Reads how often a busy engine gives up the processor.
void initTimeSharing();
