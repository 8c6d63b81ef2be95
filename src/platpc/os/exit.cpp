#include "platpc/os/exit.h"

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

void pdExit(Word status) {
  if (status != 0) logErrorInformation(status);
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
  dismissHerald();  // it would hide the box
  std::array<char, 1024> shown;
  std::snprintf(shown.data(), shown.size(), "%s%s", text, lineEnd);
  MessageBoxA(nullptr, shown.data(), "Smalltalk Error", MB_OK);
}

const char* pdErrorString(int errorNumber) { return std::strerror(errorNumber); }

std::FILE* pdDebugLog(DebugStream stream) {
  openConsole();
  return stream == DebugStream::standardError ? stderr : stdout;
}
