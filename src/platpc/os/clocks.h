// The clocks behind pdMillisecondClock() and pdSecondClock().
#pragma once

#include <windows.h>

#include "base/oop.h"

// Seconds since 1 January 1901. NT keeps universal time, which is made local first.
Word FileToSmalltalkTime(const FILETIME& time);
