// The entry point of zbnt.exe.
#include <cstdlib>

#include "base/pd.h"
#include "ext/supervisor.h"
#include "platpc/os/commandLine.h"
#include "platpc/os/exit.h"
#include "platpc/os/guard.h"
#include "platpc/os/platform.h"
#include "platpc/ui/windowClasses.h"

namespace {

constexpr int kMessageQueueSize = 20;
constexpr Word kExceptionEventId = 0xFFFF;

bool isFloatingPointException(DWORD code) {
  return code >= EXCEPTION_FLT_DENORMAL_OPERAND && code <= EXCEPTION_FLT_UNDERFLOW;
}

// Sees every exception on the main thread that nothing else has handled.
EXCEPTION_DISPOSITION __cdecl dwExceptionHandler(EXCEPTION_RECORD* record,
                                                 ExceptionRegistration* /*registration*/,
                                                 CONTEXT* context, void* /*dispatcher*/) {
  if (isUnwinding(*record)) return ExceptionContinueSearch;
  if (isWindowsNT()) {
    logErrorInformation(kExceptionEventId, std::as_bytes(std::span(record, 1)));
  } else if (isFloatingPointException(record->ExceptionCode)) {
    constexpr DWORD kPendingExceptions = 0x80FF;  // left set, they would be raised again at once
    context->FloatSave.StatusWord &= ~kPendingExceptions;
    mathErrorFlag = true;
    return ExceptionContinueExecution;
  }
  return ExceptionContinueSearch;
}

[[noreturn]] void qvMain(const char* commandLine) {
  applyCommandLine(commandLine);
  startSupervisor();
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, char* lpCmdLine,
                   int /*showCommand*/) {
  surveyPlatform(hInstance);
  ExceptionRegistration lastResort{exceptionChain(), dwExceptionHandler};
  setExceptionChain(&lastResort);

  SetMessageQueue(kMessageQueueSize);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  if (profileInt("Console", 0) != 0) openConsole();

  if (hPrevInstance != nullptr || bRegisterWinClasses(hInstance)) {
    initFloatingPoint();
    qvMain(lpCmdLine);
  }
  setExceptionChain(lastResort.outer);
  return 0;
}
