// Every Windows object made on the image's behalf is entered here. The registry gives it a small
// key, tells our windows from other programs', keeps a stale handle from being freed, and releases
// at exit whatever is left. Keys are never reused within a run.
//
// The entries live in a ByteArray on the object heap, so registerHandle() may allocate.
#pragma once

#include "base/oop.h"

enum class HandleKind : Word {
  bitmap = 0x10000,
  cursor = 0x20000,
  icon = 0x40000,
  palette = 0x80000,
  library = 0x100000,
  font = 0x200000,
  windowBrush = 0x400000,  // entered under the window's handle
  window = 0x800000,
  library16 = 0x1000000,
  printerDC = 0x2000000,
  globalMemory = 0x4000000,
};

using HandleKey = Word;

constexpr HandleKey kNoKey = 0;

void initPixmapRegistry();

// kNoKey when the registry is full and cannot grow.
HandleKey registerHandle(void* handle, HandleKind kind);

void unRegisterHandle(void* handle, HandleKind kind);

// kNoKey, and null, when there is no such entry.
HandleKey iKeyOfHandle(void* handle, HandleKind kind);
void* iHandleOfKey(HandleKey key, HandleKind kind);

inline bool isRegistered(void* handle, HandleKind kind) {
  return iKeyOfHandle(handle, kind) != kNoKey;
}

// Releases everything that is still registered; false if there never was a registry.
bool bFreeHandleRegistry();
