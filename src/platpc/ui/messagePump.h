// The engine has no message loop of its own: translated code runs until a poll, and this module
// then pumps messages, looks at the alarm and shares the processor. Its main entries are in pd.h.
#pragma once

#include <algorithm>
#include <atomic>

#include "base/oop.h"

// Counts the messages that reach the image's windows and the sockets' events; pumping goes on for
// as long as it changes, and after it has changed looks again at the next poll.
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

// Milliseconds since start-up. Unlike the image's 32-bit clock it never wraps.
using Uptime = std::int64_t;

// When an alarm set for the 32-bit time `when` is due. The clock shows that value every 49 days:
// the nearest such moment is meant, unless it lies before start-up.
constexpr Uptime alarmTime(Uptime now, Word when) {
  const Uptime nearest = now + static_cast<std::int32_t>(when - static_cast<Word>(now));
  return nearest < 0 ? Uptime{when} : std::max(nearest, now);
}
