// The thunk partner: a 32-bit DLL, not ours, through which Windows 95 (ZBFT32) and Win32s (ZBUT32)
// reach 16-bit code. It is bound once, at start-up. On Windows NT, or when it is not installed,
// every entry stays null, and a partner may lack any one of them: test an entry before calling it.
#pragma once

#include <windows.h>

#include "base/oop.h"

// A 16:16 address: a selector in the high half and an offset in the low half.
using FarAddress = Word;

struct FarCallDescriptor;

// Answers the 16-bit module, or 0.
inline Word(WINAPI* DRUV16LoadLibrary)(const char* name);
inline BOOL(WINAPI* DRUV16FreeLibrary)(Word module);
inline FarAddress(WINAPI* DRUV16GetProcAddress)(Word module, const char* nameOrOrdinal);

inline void(WINAPI* DRUV16InitCall)(FarCallDescriptor* descriptor);
inline void(WINAPI* DRUV16CallFar)(BOOL isPascal, FarCallDescriptor* descriptor, void* result);

// Answers 0 for what is no address.
inline Address(WINAPI* DRUV16Xlate1632)(FarAddress address);

// Fixed 16-bit memory, known by its flat address.
inline Address(WINAPI* DRUV16Alloc)(Word bytes);
inline void(WINAPI* DRUV16Free)(Address block);

// ---- Windows 95 only ----

inline FarAddress(WINAPI* DRUV16Xlate3216)(Address address);

// A zero-filled block of fixed 16-bit memory with a code alias; null when there is none.
inline void*(WINAPI* DRUV16AllocCbThunk)(Word bytes, Word* memoryHandle, FarAddress* data16,
                                         FarAddress* code16, FarAddress* callbackEntry16);
inline void(WINAPI* DRUV16FreeCbThunk)(FarAddress code16);

// ---- Win32s only ----

// Makes global memory that holds a callback callable from 16-bit code, and undoes that.
inline BOOL(WINAPI* DRUV16AllocCB)(HGLOBAL memory, FarAddress* data16, FarAddress* code16);
inline HGLOBAL(WINAPI* DRUV16FreeCB)(FarAddress code16);

void bindThunkPartner();
