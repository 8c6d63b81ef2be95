// WinSock, loaded by name when the image first asks for it, so that the engine also starts on a
// machine without networking. Any of its functions may be missing.
#pragma once

#include <winsock.h>

#include "platpc/os/ioBlocks.h"

// clang-format off
#define FOR_EACH_SOCKET_FUNCTION(DO)                                                              \
  DO(WSAGetLastError) DO(WSAStartup) DO(WSACleanup) DO(WSAAsyncSelect)                            \
  DO(WSACancelAsyncRequest) DO(WSACancelBlockingCall)                                             \
  DO(socket) DO(closesocket) DO(shutdown) DO(bind) DO(listen) DO(accept) DO(connect)              \
  DO(recv) DO(recvfrom) DO(send) DO(sendto)                                                       \
  DO(ioctlsocket) DO(getsockopt) DO(setsockopt) DO(getsockname) DO(getpeername)                   \
  DO(gethostname) DO(gethostbyname) DO(gethostbyaddr) DO(getprotobyname) DO(getprotobynumber)     \
  DO(getservbyname) DO(getservbyport)
// clang-format on

struct SocketLibrary {
  HMODULE module;
  bool started;

#define DECLARE_ENTRY(name) decltype(&::name) name;  // NOLINT(bugprone-macro-parentheses)
  FOR_EACH_SOCKET_FUNCTION(DECLARE_ENTRY)
#undef DECLARE_ENTRY
};

inline SocketLibrary gblSocketLib;

// The error number for a call without the library, or without its function.
constexpr int kSocketsUnavailable = 13;

// Loads the library and makes the socket window, unless that has been done.
bool loadSocketLibrary();

// Calls a function that answers SOCKET_ERROR or INVALID_SOCKET for failure.
template <typename Function, typename... Arguments>
IOResult callSocketLibrary(Function function, Arguments... arguments) {
  if (function == nullptr) return {.error = kSocketsUnavailable};
  const auto value = static_cast<Word>(function(arguments...));
  if (value == INVALID_SOCKET) return {.error = gblSocketLib.WSAGetLastError()};
  return {value};
}

void initNameLookupPrims();
