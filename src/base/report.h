// Reports of the engine's own errors. A report goes to the console and into a message box, and its
// code becomes the exit status, so the codes are seen by whoever starts the engine.
//
//   code   20        19..17  16         15..12   11      10..8      7..0
//        | contact | cause | platform | source | errno | severity | message |
//
// A code is the OR of at most one constant from each group below.
#pragma once

#include <source_location>

#include "base/oop.h"
#include "base/text.h"

using ReportCode = Word;
using SourceLocation = std::source_location;

constexpr ReportCode kMessageMask = 0xFF;
constexpr ReportCode kCannotReadImage = 4;
constexpr ReportCode kCannotLoadImage = 5;
constexpr ReportCode kIncompatibleImage = 6;
constexpr ReportCode kNoMemoryForHeap = 7;
constexpr ReportCode kOutOfMemory = 12;
constexpr ReportCode kSpaceNotAllocated = 20;
constexpr ReportCode kUsage = 22;
constexpr ReportCode kMessageIsErrno = 0x800;

constexpr int kSeverityShift = 8;
constexpr ReportCode kSeverityMask = 7 << kSeverityShift;  // none counts as kError
constexpr ReportCode kNote = 1 << kSeverityShift;
constexpr ReportCode kError = 2 << kSeverityShift;
constexpr ReportCode kFatal = 4 << kSeverityShift;

constexpr int kSourceShift = 12;
constexpr ReportCode kSourceMask = 15 << kSourceShift;
constexpr ReportCode kInTranslator = 1 << kSourceShift;
constexpr ReportCode kInStackManager = 2 << kSourceShift;
constexpr ReportCode kInPrimitiveHandler = 3 << kSourceShift;
constexpr ReportCode kInMemoryManager = 4 << kSourceShift;
constexpr ReportCode kInInitialization = 11 << kSourceShift;
constexpr ReportCode kInExternalInterface = 12 << kSourceShift;
constexpr ReportCode kInUnnamedSource = 15 << kSourceShift;

constexpr ReportCode kNamePlatform = 1 << 16;

constexpr int kCauseShift = 17;
constexpr ReportCode kCauseMask = 7 << kCauseShift;
constexpr ReportCode kByUser = 1 << kCauseShift;
constexpr ReportCode kByPlatform = 2 << kCauseShift;
constexpr ReportCode kByEngineBug = 3 << kCauseShift;
constexpr ReportCode kByArbitraryLimit = 4 << kCauseShift;

constexpr ReportCode kContactDistributor = 1 << 20;

// The code of the last report.
inline ReportCode qrtErrorStatus = 0;

// A source file goes by its subsystem and stem: ".../src/mman/image/mmInit.cpp" is "mman/mmInit".
Text moduleName(SourceLocation where);

// Prints and records a report, and exits if the code has kFatal. `message` may be null.
void doReportError(const char* message, ReportCode code,
                   SourceLocation where = SourceLocation::current());

// The same with kFatal added to the code.
[[noreturn]] void reportFatal(const char* message, ReportCode code,
                              SourceLocation where = SourceLocation::current());

// Fatal: an object that the engine cannot do without found no room.
[[noreturn]] void reportAllocFailure(const char* what,
                                     SourceLocation where = SourceLocation::current());

// Fatal: the engine has contradicted itself.
[[noreturn]] void doPanic(SourceLocation where = SourceLocation::current());
