#include "platpc/os/exit.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/pd.h"
#include "platpc/os/platform.h"
#include "platpc/ui/herald.h"
#include "platpc/ui/inputMethod.h"

void openConsole() {
  static bool consoleActive = false;
  if (consoleActive) return;
  consoleActive = true;

  constexpr COORD kScreenSize = {80, 42};
  constexpr WORD kBlackOnWhite =
      BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE | BACKGROUND_INTENSITY;
  AllocConsole();
  if (HANDLE screen = GetStdHandle(STD_OUTPUT_HANDLE); screen != INVALID_HANDLE_VALUE) {
    SetConsoleScreenBufferSize(screen, kScreenSize);
    SetConsoleTextAttribute(screen, kBlackOnWhite);
  }
  // A GUI program starts with streams that lead nowhere, unless its parent has redirected them.
  for (std::FILE* stream : {stdout, stderr}) {
    if (_fileno(stream) < 0) std::freopen("CONOUT$", "w", stream);
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void logErrorInformation(Word eventId, std::span<const std::byte> data) {
  HANDLE source = RegisterEventSourceA(nullptr, AppName.data());
  if (source == nullptr) return;
  ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, eventId, nullptr, 0, data.size(), nullptr,
               const_cast<std::byte*>(data.data()));
  DeregisterEventSource(source);
}

namespace {

// A report that no box could show, which the event log then carries.
std::array<char, 1024> unshownReport{};

// A box needs room for its window, its heap and its thread's work, and under Wine for the display's
// own buffers too. In an address space that is used up, making one can end the process with another
// status, or leave it waiting on a box that never shows. Room in a few pieces says that it can be
// made.
bool hasRoomForBox() {
  constexpr SIZE_T kPieceBytes = 1 << 20;
  std::array<void*, 16> pieces{};
  bool roomy = true;
  for (void*& piece : pieces) {
    piece = VirtualAlloc(nullptr, kPieceBytes, MEM_RESERVE, PAGE_NOACCESS);
    if (piece == nullptr) {
      roomy = false;
      break;
    }
  }
  for (void* piece : pieces) {
    if (piece != nullptr) VirtualFree(piece, 0, MEM_RELEASE);
  }
  return roomy;
}

// The report has gone to standard output already, which may lead nowhere.
void reportWithoutBox(const char* text) {
  std::snprintf(unshownReport.data(), unshownReport.size(), "%s", text);
  if (_fileno(stdout) >= 0 && GetStdHandle(STD_OUTPUT_HANDLE) != nullptr) return;
  openConsole();
  std::printf("%s\n", text);
}

}  // namespace

void pdExit(Word status) {
  const std::span<const char> unshown(unshownReport.data(), std::strlen(unshownReport.data()));
  if (status != 0) logErrorInformation(status, std::as_bytes(unshown));
  cleanUpNTNLS();
  std::exit(static_cast<int>(status));
}

void pdInvokeDebugger() { DebugBreak(); }

void pdPrint(Channel channel, bool newline, const char* text) {
  const char* lineEnd = newline ? " \n" : "";
  if (channel == Channel::console) {
    std::printf("%s%s", text, lineEnd);
    std::fflush(stdout);  // a box may follow, and wait
    return;
  }
  std::array<char, 1024> shown;
  std::snprintf(shown.data(), shown.size(), "%s%s", text, lineEnd);
  if (!hasRoomForBox()) {
    reportWithoutBox(shown.data());
    return;
  }
  dismissHerald();  // it would hide the box
  MessageBoxA(nullptr, shown.data(), "Smalltalk Error", MB_OK);
}

const char* pdErrorString(int errorNumber) { return std::strerror(errorNumber); }

std::FILE* pdDebugLog(DebugStream stream) {
  openConsole();
  return stream == DebugStream::standardError ? stderr : stdout;
}
