// What the image has open: files, sockets and directory searches. Each is an IOBlock outside the
// heap, which the image names by a key in a ByteArray of four bytes. Keys are not used again, and
// every run starts its own sequence, so a handle that was closed, made up, or saved in an image
// names nothing.
//
// The Semaphores that wait for a socket lie in an Array in the registry, the IOSemRegistry, where
// the collectors see them.
#pragma once

#include <windows.h>

#include "base/oop.h"

// What a call to Windows or WinSock came to.
struct IOResult {
  Word value = 0;
  int error = 0;

  bool failed() const { return error != 0; }
};

// One direction of a socket.
struct IOSem {
  Word slot = 0;      // in the IOSemRegistry; 0 is no slot
  bool armed = true;  // the next event has not come yet
};

enum class IOKind { socket, file, search };

struct IOBlock {
  IOBlock* next = nullptr;
  Word key = 0;
  IOKind kind = IOKind::file;
  Word handle = 0;          // of the file, the socket or the search
  bool append = false;      // a file whose every write first moves to its end
  bool readOnly = false;    // a file with nothing to flush
  bool peerClosed = false;  // a socket that will get no further read event
  IOSem readSem;
  IOSem writeSem;

  HANDLE windowsHandle() const { return pointerAt<void>(handle); }
};

// All blocks, newest first.
inline IOBlock* pioblockRoot = nullptr;

// The newest block that passes the test, or null.
template <typename Test>
IOBlock* findIOBlock(Test passes) {
  IOBlock* block = pioblockRoot;
  while (block != nullptr && !passes(*block)) block = block->next;
  return block;
}

// If this finds no memory, nothing can be opened.
void bInitIOSemRegistry();

// Null when there is no memory. Neither of these opens or closes the handle.
IOBlock* initIOBlock(IOKind kind, Word handle);
void freeIOBlock(IOBlock* block);

// A new block and the ByteArray that names it; neither when there is no memory.
struct NewIOBlock {
  IOBlock* block = nullptr;
  Oop name = Oop::none;
};

NewIOBlock newNamedIOBlock(IOKind kind, Word handle);

// Whether any oop has room for a key.
bool canNameIOBlock(Oop oop);
void nameIOBlock(Oop name, const IOBlock& block);

// Null unless the oop names a block that is open.
IOBlock* ioBlockNamed(Oop name);

// Signals the Semaphore (or nil) at once and answers true if the event has come; else parks it.
bool awaitIOSem(const IOSem& sem, Oop semaphore);

// The event has come: disarms, and signals what is parked.
void signalIOSem(IOSem& sem);
