#include "platpc/os/clocks.h"

#include <bit>

#include "base/pd.h"
#include "platpc/os/platform.h"

namespace {

constexpr std::int64_t kTocksPerSecond = 10'000'000;
constexpr std::int64_t kMillisecondsPerSecond = 1000;

// With fewer counts to the millisecond, dividing by a whole number would make the clock drift.
constexpr std::int64_t kCoarsestDivisor = 128;

bool hiresTimerPresent = false;
std::int64_t hiresClockDivisor;  // counts to the millisecond
std::int64_t hiresClockStart;
Word timerInitValue;

std::int64_t tocksOf(const FILETIME& time) { return std::bit_cast<std::int64_t>(time); }

std::int64_t tocksFrom1601to1901() {
  constexpr SYSTEMTIME kEpoch = {1901, 1, 2, 1, 0, 0, 0, 0};
  FILETIME time{};
  SystemTimeToFileTime(&kEpoch, &time);
  return tocksOf(time);
}

std::int64_t performanceCounter() {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

bool hasSystemTimeAsFileTime() {
  return winMajorVersion > 3 || (winMajorVersion == 3 && winMinorVersion >= 51);
}

}  // namespace

void pdInitTime() {
  LARGE_INTEGER frequency{};
  if (QueryPerformanceFrequency(&frequency)) {
    hiresClockDivisor = frequency.QuadPart / kMillisecondsPerSecond;
    hiresTimerPresent = hiresClockDivisor > kCoarsestDivisor;
  }
  if (hiresTimerPresent) {
    hiresClockStart = performanceCounter();
  } else {
    timerInitValue = GetTickCount();
  }
}

Word pdMillisecondClock() {
  if (!hiresTimerPresent) return GetTickCount() - timerInitValue;
  return static_cast<Word>((performanceCounter() - hiresClockStart) / hiresClockDivisor);
}

Word pdSecondClock() {
  FILETIME now{};
  if (hasSystemTimeAsFileTime()) {
    GetSystemTimeAsFileTime(&now);
  } else {
    SYSTEMTIME calendar;
    GetSystemTime(&calendar);
    SystemTimeToFileTime(&calendar, &now);
  }
  return FileToSmalltalkTime(now);
}

Word FileToSmalltalkTime(const FILETIME& time) {
  FILETIME local = time;
  if (isWindowsNT()) FileTimeToLocalFileTime(&time, &local);
  return static_cast<Word>((tocksOf(local) - tocksFrom1601to1901()) / kTocksPerSecond);
}
