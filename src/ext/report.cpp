#include "base/report.h"

#include <array>
#include <string_view>

#include "base/options.h"
#include "base/pd.h"
#include "ext/supervisor.h"

namespace {

constexpr const char* platformNameShort = "Win32 ";

constexpr std::array<const char*, 16> errorInMessage = {nullptr,
                                                        "Translator ",
                                                        "Stack manager ",
                                                        "Primitive handler ",
                                                        "Memory manager ",
                                                        "Cursor manager ",
                                                        "Display manager ",
                                                        "File manager ",
                                                        "Window manager ",
                                                        "Timer controller ",
                                                        "Input handler ",
                                                        "Initialization code ",
                                                        "External interface "};

constexpr std::array<const char*, 8> errorFaultMessage = {
    nullptr, "the user ", "the platform ", "a virtual machine bug ", "an arbitrary limit "};

const char* errorSevMessage(ReportCode severity) {
  switch (severity) {
    case kNote: return "Note: ";
    case 0:
    case kError: return "Error: ";
    case kFatal: return "Fatal error: ";
    default: return "";
  }
}

const char* errorString(ReportCode code) {
  if ((code & kMessageIsErrno) != 0) return pdErrorString(code & kMessageMask);
  switch (code & kMessageMask) {
    case 0: return "No error.";
    case 3: return "Unable to open the image file.";
    case kCannotReadImage: return "Unable to read the image file.";
    case kCannotLoadImage: return "Can't load image.";
    case kIncompatibleImage: return "Your image file is not compatible with the virtual machine.";
    case kNoMemoryForHeap: return "Insufficient memory to allocate heap.";
    case 8: return "Warning: running low on oops.";
    case 9: return "Warning: running low on code space.";
    case 10: return "No entries left in the remembered table.";
    case 11: return "No space left in the list of marked objects.";
    case kOutOfMemory: return "Out of memory.";
    case kSpaceNotAllocated: return "Space could not be allocated.";
    case 21: return "An internal inconsistency occurred.";
    case kUsage: return "usage: virtualMachineFilename [options] imageFilename.";
    case 23: return "Character buffer overflow.";
    case 24: return "Inappropriate type of object.";
    case 29: return "No such system call.";
    default: return "unknown error";
  }
}

void printBoth(bool newline, const char* text) {
  pdPrint(Channel::console, newline, text);
  pdPrint(Channel::messageBox, newline, text);
}

void printSourceAndCause(ReportCode code) {
  if ((code & (kSourceMask | kCauseMask)) == 0) return;
  Text text;
  if (const char* source = errorInMessage[(code & kSourceMask) >> kSourceShift]) {
    text.append("... in %s%s", (code & kNamePlatform) != 0 ? platformNameShort : "", source);
  }
  if (const char* cause = errorFaultMessage[(code & kCauseMask) >> kCauseShift]) {
    text.append(" caused by %s", cause);
  }
  text.append(".");
  pdPrint(Channel::console, true, text.cString());
}

void printReport(const char* message, ReportCode code, SourceLocation where) {
  const ReportCode cause = code & kCauseMask;
  const bool verbose =
      hasOption(Option::verboseReports) || cause == kByPlatform || cause == kByEngineBug;
  if ((code & kSeverityMask) == kNote && !verbose) return;

  Text text = Text::format("%s %s", heraldText(), errorSevMessage(code & kSeverityMask));
  if (message != nullptr) text.append("%s\n", message);
  // The odd causes, the user's and the engine's own faults, share the bit that omits the position.
  if ((code & kByUser) == 0) text.append("%s %u\n", moduleName(where).cString(), where.line());
  const bool hasText = (code & kMessageMask) != 0;
  if (hasText) text.append("%s", errorString(code));
  printBoth(hasText, text.cString());

  if (verbose) printSourceAndCause(code);
  if ((code & kContactDistributor) != 0) printBoth(true, "Please, contact your distributor.");
}

}  // namespace

Text moduleName(SourceLocation where) {
  constexpr std::string_view kSourceRoot = "src/";
  std::string_view path = where.file_name();
  if (const auto root = path.rfind(kSourceRoot); root != std::string_view::npos) {
    path.remove_prefix(root + kSourceRoot.size());
  }
  const std::string_view subsystem = path.substr(0, path.find('/') + 1);
  path.remove_prefix(path.rfind('/') + 1);
  const std::string_view stem = path.substr(0, path.find('.'));
  return Text::format("%.*s%.*s", static_cast<int>(subsystem.size()), subsystem.data(),
                      static_cast<int>(stem.size()), stem.data());
}

void doReportError(const char* message, ReportCode code, SourceLocation where) {
  if ((code & kFatal) != 0) reportFatal(message, code, where);
  qrtErrorStatus = code;
  printReport(message, code, where);
}

void reportFatal(const char* message, ReportCode code, SourceLocation where) {
  qrtErrorStatus = code | kFatal;
  printReport(message, qrtErrorStatus, where);
  vmExit(qrtErrorStatus);
}

void reportAllocFailure(const char* what, SourceLocation where) {
  Text text = Text::format("Allocation failure ");
  if (what != nullptr && *what != '\0') {
    text.append("for %s", what);
  } else {
    text.append("in module %s, line %u", moduleName(where).cString(), where.line());
  }
  reportFatal(text.cString(), kInStackManager | kByArbitraryLimit, where);
}

void doPanic(SourceLocation where) {
  const Text text = Text::format("in file %s, line %u", moduleName(where).cString(), where.line());
  reportFatal(text.cString(), kByEngineBug, where);
}
