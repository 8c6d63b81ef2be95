#include "platpc/ui/messagePump.h"

#include <optional>

#include "base/classes.h"
#include "base/pd.h"
#include "mman/scheduler.h"
#include "mman/storeCheck.h"
#include "platpc/gfx/graphicsState.h"
#include "platpc/os/platform.h"
#include "platpc/os/sockets.h"
#include "platpc/ui/windowClasses.h"
#include "stack/requests.h"

namespace {

constexpr Word kForcedTerminationStatus = 32768;

// All in milliseconds.
constexpr Word kPumpInterval = 40;
constexpr Word kSocketPollInterval = 2;  // the longest a socket's event waits for a busy engine
constexpr Word kYieldInterval = 55;
constexpr Word kLongestWait = 30;
constexpr Word kLongestSocketWait = 47;
constexpr Word kTimerQuantum = 15;
constexpr Word kWin32sTimerQuantum = 55;
constexpr Word kForever = 0xFFFFFFFF;

std::optional<Uptime> timerNextValue;  // empty while the alarm is not armed
Uptime syncMillisecond = 0;            // no pumping before this
Uptime nextSocketPoll = 0;
Uptime lastYieldTime = 0;

int timeShareValue = 1;  // so many requests to yield make one real yield
int timeShareCount = 0;

// What the callback process is to do when it next calls letCallbacksHappen().
enum class Wait { yield, block, poll };

Wait waitEventType = Wait::poll;
bool goingToShareCPU = false;  // a wait has been handed over and not yet performed
bool callbackSemSignalled = false;

Uptime uptime() {
  static Uptime total = 0;
  total += pdMillisecondClock() - static_cast<Word>(total);
  return total;
}

bool yieldIsDue(Uptime now) { return lastYieldTime + kYieldInterval <= now; }

void forceWindowEventPoll() {
  syncMillisecond = 0;
  setRequest(Request::windowMessages);
}

bool dispatchOneMessage() {
  MSG message;
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) return false;
  TranslateMessage(&message);
  DispatchMessageA(&message);
  return true;
}

// Stops at an empty queue, and after a message that was not for one of the image's windows.
void pollEvents() {
  Word before = 0;
  do {
    before = eventFlag;
    dispatchOneMessage();
  } while (eventFlag != before);
}

void yieldCPU() {
  if (++timeShareCount >= timeShareValue) {
    timeShareCount = 0;
    if (gblcapsSystem.hasSemaphores) {
      Sleep(0);
    } else {
      MSG message;  // Win32s runs other programs only while we look for messages
      PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
  }
  lastYieldTime = uptime();
  forceWindowEventPoll();
}

bool messageIsWaiting() {
  MSG message;
  return PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD) != 0;
}

// A Windows timer fires in whole quanta, and waking late would be worse than not sleeping.
// WaitMessage() wakes only for a message that came after the queue was last looked at, so one
// that is waiting already, which the last pump did not reach, ends the wait before it starts.
void sleepForTimeOrEvent(Word milliseconds, Word quantum) {
  const Word rounded = milliseconds / quantum * quantum;
  const UINT_PTR timer = rounded == 0 ? 0 : SetTimer(nullptr, 0, rounded, nullptr);
  if (timer == 0) {
    yieldCPU();
    return;
  }
  NBAPINeedMessageToWakeUp = true;  // before looking, so that a thread's message cannot slip by
  if (!messageIsWaiting()) {
    WaitMessage();
    lastYieldTime = uptime();
  }
  KillTimer(nullptr, timer);
}

void platBlockUntilEvent() {
  Word wait = bSocketsAlive() ? kLongestSocketWait : kForever;
  if (timerNextValue) wait = std::clamp<Uptime>(*timerNextValue - uptime(), 0, wait);
  if (gblcapsSystem.hasSemaphores) {
    sleepForTimeOrEvent(std::min(wait, kLongestWait), kTimerQuantum);
  } else {
    sleepForTimeOrEvent(wait, kWin32sTimerQuantum);
  }
  forceWindowEventPoll();
}

// The image may have put anything into the slot.
bool hasCallbackSemaphore() {
  if (callbackSemaphoreX == Slot::none) return false;
  const Oop semaphore = registry(callbackSemaphoreX);
  return isKindOf(semaphore, registry(Slot::semaphoreClass)) &&
         hasSlots(semaphore, SemaphoreField::count);
}

// A socket's events are served between two pumps as well, or a burst of connections would overflow
// the listener's backlog meanwhile. Window input keeps its own pace; and in the callback process's
// stead nothing is dispatched, as that could run a callback where none is expected. Without its
// window, the filter would take any window's messages.
void pollSocketEvents(Uptime now) {
  nextSocketPoll = now + kSocketPollInterval;
  if (gblhwndSocket == nullptr || !bSocketsAlive() || hasCallbackSemaphore()) return;
  MSG message;
  while (PeekMessageA(&message, gblhwndSocket, kSocketMessage, kSocketMessage,
                      PM_REMOVE | PM_NOYIELD)) {
    DispatchMessageA(&message);
  }
}

void handToCallbackProcess(Wait wait) {
  waitEventType = wait;
  goingToShareCPU = true;
  if (callbackSemSignalled) return;
  callbackSemSignalled = true;
  asynchSignal(registry(callbackSemaphoreX));
}

void pumpHere(Uptime now) {
  pollEvents();
  if (eventFlag != 0) {
    forceWindowEventPoll();
    eventFlag = 0;
  }
  if (yieldIsDue(now)) yieldCPU();
}

// Every yield and every idle wait is followed by a poll.
void pumpInCallbackProcess(Uptime now) {
  if (goingToShareCPU) return;
  if (waitEventType == Wait::poll && yieldIsDue(now)) {
    handToCallbackProcess(Wait::yield);
  } else {
    eventFlag = 0;
    handToCallbackProcess(Wait::poll);
  }
}

}  // namespace

void initTimeSharing() { timeShareValue = profileInt("Background", 1); }

void processDummyEvents() {
  while (dispatchOneMessage()) {
  }
}

void pdSignalAtMilliseconds(Word when) {
  timerNextValue = when == 0 ? std::nullopt : std::optional(alarmTime(uptime(), when));
}

void pdTerminateTimer() { timerNextValue.reset(); }

void pdSynchronizeInput() {
  clearRequest(Request::windowMessages);
  const Uptime now = uptime();
  if (timerNextValue && *timerNextValue <= now) {
    setRequest(Request::timer);
    ++eventFlag;
  }
  if (now >= nextSocketPoll) pollSocketEvents(now);
  if (now < syncMillisecond) return;

  syncMillisecond = now + kPumpInterval;
  flushWindowCachedDC();
  if (forceTermination) pdExit(kForcedTerminationStatus);
  if (hasCallbackSemaphore()) {
    pumpInCallbackProcess(now);
  } else {
    pumpHere(now);
  }
}

void pdBlockUntilEvent() {
  if (hasCallbackSemaphore()) {
    handToCallbackProcess(Wait::block);
  } else {
    platBlockUntilEvent();
  }
}

void letCallbacksHappen() {
  callbackSemSignalled = false;
  goingToShareCPU = false;
  if (hasCallbackSemaphore()) {
    storeSlot(registry(callbackSemaphoreX), SemaphoreField::excessSignals, smallInteger(0));
  }
  switch (waitEventType) {
    case Wait::yield: yieldCPU(); break;
    case Wait::block: platBlockUntilEvent(); break;
    case Wait::poll: pollEvents(); break;
  }
}
