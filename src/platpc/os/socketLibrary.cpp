#include "platpc/os/socketLibrary.h"

#include "base/text.h"
#include "platpc/os/lateBinding.h"
#include "platpc/os/platform.h"
#include "platpc/os/sockets.h"
#include "platpc/ui/handleRegistry.h"
#include "platpc/ui/windowClasses.h"

namespace {

constexpr int kShutDownBothWays = 2;

template <typename Function>
void lookUp(Function*& entry, const char* name) {
  entry = functionIn<Function>(gblSocketLib.module, name);
}

bool bCreateSocketWindow() {
  if (gblhwndSocket == nullptr) {
    gblhwndSocket =
        CreateWindowExA(0, kHiddenClass, kHiddenClass, 0, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                        GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, gblhInstance, nullptr);
  }
  return gblhwndSocket != nullptr;
}

void unloadSocketLibrary() {
  FreeLibrary(gblSocketLib.module);
  gblSocketLib = {};
}

// Nobody is left to tell of a failure while shutting down, except a debugger.
void outputWSALastError(const char* call, IOResult result) {
  if (result.failed() && profileInt("Console", 0) != 0) {
    OutputDebugStringA(Text::format("%s err: %u", call, result.error).cString());
  }
}

void abandonSocket(Word socket) {
  outputWSALastError("WSAAsyncSelect",
                     callSocketLibrary(gblSocketLib.WSAAsyncSelect, socket, gblhwndSocket, 0, 0));
  outputWSALastError("shutdown",
                     callSocketLibrary(gblSocketLib.shutdown, socket, kShutDownBothWays));
  outputWSALastError("close", closeSocket(socket));
}

}  // namespace

bool loadSocketLibrary() {
  if (gblSocketLib.module != nullptr) return true;
  gblSocketLib.module = LoadLibraryA("WSOCK32.DLL");
  if (gblSocketLib.module == nullptr) return false;

#define LOOK_UP_ENTRY(name) lookUp(gblSocketLib.name, #name);
  FOR_EACH_SOCKET_FUNCTION(LOOK_UP_ENTRY)
#undef LOOK_UP_ENTRY

  if (gblSocketLib.WSAGetLastError != nullptr && gblSocketLib.WSAStartup != nullptr &&
      bCreateSocketWindow() && registerHandle(gblSocketLib.module, HandleKind::library) != 0) {
    return true;
  }
  unloadSocketLibrary();
  return false;
}

void freeSocketLibrary() {
  if (!gblSocketLib.started) return;
  for (const IOBlock* block = pioblockRoot; block != nullptr; block = block->next) {
    if (block->kind == IOKind::socket) abandonSocket(block->handle);
  }
  outputWSALastError("WSACancelAsyncRequest",
                     callSocketLibrary(gblSocketLib.WSACancelAsyncRequest, nullptr));
  outputWSALastError("WSACancelBlockingCall",
                     callSocketLibrary(gblSocketLib.WSACancelBlockingCall));
  DestroyWindow(gblhwndSocket);
}

void sockCleanup() {
  gblhwndSocket = nullptr;
  if (gblSocketLib.module == nullptr) return;
  if (!isWindowsNT()) outputWSALastError("WSACleanup", callSocketLibrary(gblSocketLib.WSACleanup));
  unRegisterHandle(gblSocketLib.module, HandleKind::library);
  unloadSocketLibrary();
}
