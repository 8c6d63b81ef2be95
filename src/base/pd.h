// All that the portable engine asks of the platform; src/platpc answers it on Windows. Everything
// here runs on the main thread unless it says otherwise.
#pragma once

#include <cstdio>

#include "base/oop.h"
#include "base/options.h"

// ---- Exit and reports ----

[[noreturn]] void pdExit(Word status);
void pdInvokeDebugger();

enum class Channel { messageBox, console };

void pdPrint(Channel channel, bool newline, const char* text);
const char* pdErrorString(int errorNumber);

enum class DebugStream { standardError, standardOutput };

// Opens the console if need be.
std::FILE* pdDebugLog(DebugStream stream);

// ---- Address space ----

// ---- The image file ----

// ---- Clocks, the alarm and idling ----

void pdInitTime();
Word pdMillisecondClock();  // since pdInitTime; wraps
Word pdSecondClock();       // since 1 January 1901

// Arms the one alarm, which raises Request::timer when it is due.
void pdSignalAtMilliseconds(Word when);
void pdTerminateTimer();

// Pumps window messages and looks at the alarm, at its own pace.
void pdSynchronizeInput();

// Waits until something may have happened that could ready a process.
void pdBlockUntilEvent();

// ---- The display ----

void pdHerald(const char* text);
void pdReportVersion(const VersionBytes& engine, const VersionBytes& signature,
                     const VersionBytes& thumbprint);

// The name of the platform's encoding, and its table from bytes to character codes.
struct StringEncoding {
  const char* name;
  std::array<std::uint16_t, 256>* characterMap;
};

StringEncoding pdStringEncoding(bool unicodeRequested);

void pdTerminateSelection();
bool pdTerminateWindow();

// ---- Files and sockets ----

// ---- Calls to and from C ----

// ---- Libraries ----
