// Sockets over WinSock 1.1. Every socket is non-blocking: a call that would wait fails with
// WSAEWOULDBLOCK, and the image parks a Semaphore in the socket's IOBlock. WinSock posts the
// socket's events to a hidden window, whose procedure hands them to sockWSAEvent().
#pragma once

#include <windows.h>

#include <span>

#include "platpc/os/ioBlocks.h"

// ---- For the hidden window and the idle loop ----

inline HWND gblhwndSocket = nullptr;

void sockWSAEvent(WPARAM socket, LPARAM eventAndError);

// Unloads WinSock; the socket window's destruction calls it.
void sockCleanup();

// Closes every socket and destroys the socket window.
void freeSocketLibrary();

bool bSocketsAlive();

// ---- For the file primitives, which also serve sockets ----

IOResult bDoSockRecvFunc(IOBlock& block, std::span<Byte> buffer);
IOResult bDoSockSendFunc(IOBlock& block, std::span<Byte> buffer);
IOResult closeSocket(Word socket);

void initSocketPrims();
