/* A stand-in for ZBFT32.DLL, the 32-bit half of the flat thunk, which is not part of the system. It
 * connects to the real ZBFT16.DLL and calls its routines, which is enough to test the engine under
 * Wine. */
#include <stddef.h>
#include <string.h>
#include <windows.h>
#include <wownt32.h>

#include "thunkServices.h"

enum Routine {
  freeCbThunk,
  allocCbThunk,
  callCdecl,
  callPascal,
  xlate1632,
  xlate3216,
  free16,
  alloc16,
  getProcAddress16,
  freeLibrary16,
  loadLibrary16
};

/* ThunkConnect32 fills in the routine table, and writes two stubs that we do not use. */
static struct ThunkData {
  char signature[4];
  DWORD checksum;
  const DWORD* routines;
  DWORD reserved[4];
  DWORD stubOffsets[2];
  BYTE stubs[2][32];
} thunkData = {
    .signature = "LS01",
    .stubOffsets = {offsetof(struct ThunkData, stubs[0]), offsetof(struct ThunkData, stubs[1])}};

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  (void)reserved;
  return ThunkConnect32(&thunkData, "zb_ThunkData16", "ZBFT16.DLL", "ZBFT32.DLL", instance, reason);
}

/* `stack` holds the arguments as a Pascal caller leaves them: the last one first. */
static DWORD call16(enum Routine routine, void* stack, DWORD bytes) {
  DWORD result = 0;
  WOWCallback16Ex(thunkData.routines[routine], WCB16_PASCAL, bytes, stack, &result);
  return result;
}

static DWORD call16With(enum Routine routine, DWORD argument) {
  return call16(routine, &argument, sizeof argument);
}

/* The same for arguments of which the first `pointers` are flat addresses. */
static DWORD call16Mapping(enum Routine routine, DWORD* stack, DWORD bytes, int pointers) {
  for (int i = 0; i < pointers; ++i) stack[i] = MapLS((void*)stack[i]);
  const DWORD result = call16(routine, stack, bytes);
  for (int i = 0; i < pointers; ++i) UnMapLS(stack[i]);
  return result;
}

/* ---- Libraries ---- */

EXPORT DWORD WINAPI DRUV16LoadLibrary(const char* name) {
  DWORD stack[] = {(DWORD)name};
  const WORD module = call16Mapping(loadLibrary16, stack, sizeof stack, 1);
  return module > HINSTANCE_ERROR ? module : 0;
}

EXPORT BOOL WINAPI DRUV16FreeLibrary(DWORD module) {
  return LOWORD(call16(freeLibrary16, &module, sizeof(WORD)));
}

/* MapLS leaves an ordinal as it is. */
EXPORT DWORD WINAPI DRUV16GetProcAddress(DWORD module, const char* nameOrOrdinal) {
  DWORD stack[] = {(DWORD)nameOrOrdinal, module};
  return call16Mapping(getProcAddress16, stack, sizeof(DWORD) + sizeof(WORD), 1);
}

/* ---- Memory ---- */

EXPORT void* WINAPI DRUV16Xlate1632(DWORD address) { return MapSL(call16With(xlate1632, address)); }

EXPORT DWORD WINAPI DRUV16Xlate3216(void* address) { return call16With(xlate3216, MapLS(address)); }

EXPORT void* WINAPI DRUV16Alloc(DWORD bytes) { return MapSL(call16With(alloc16, bytes)); }

/* The alias must reach the handle that lies before the block. */
EXPORT void WINAPI DRUV16Free(BYTE* block) {
  const DWORD start = MapLS(block - sizeof(DWORD));
  call16With(free16, start + sizeof(DWORD));
  UnMapLS(start);
}

/* ---- Calls ---- */

enum { structResult = 13, noResult = 14 };

struct Descriptor {
  DWORD function, unused, argumentBytes, structBytes, fixUpCount, resultCode, alsoUnused[2];
  DWORD* fixUps[64];
  BYTE arguments[];
};

static size_t widthOfResult(DWORD code) {
  switch (code) {
    case 1:
    case 4: return 1;
    case 5: return 2;
    case 8: return 8;
    case noResult: return 0;
    default: return 4;
  }
}

EXPORT void WINAPI DRUV16InitCall(struct Descriptor* call) { memset(call, 0, sizeof *call); }

EXPORT void WINAPI DRUV16CallFar(BOOL isPascal, struct Descriptor* call, void* result) {
  DWORD aliases[ARRAYSIZE(call->fixUps)];
  for (DWORD i = 0; i < call->fixUpCount; ++i) {
    *call->fixUps[i] = aliases[i] = MapLS((void*)*call->fixUps[i]);
  }
  DWORD call16[] = {call->function, call->argumentBytes, call->structBytes, call->resultCode};
  DWORD value[2] = {0};
  DWORD stack[] = {(DWORD)value, (DWORD)call->arguments, (DWORD)call16};
  call16Mapping(isPascal ? callPascal : callCdecl, stack, sizeof stack, 3);
  for (DWORD i = 0; i < call->fixUpCount; ++i) UnMapLS(aliases[i]);

  if (call->resultCode == structResult && call->structBytes > sizeof(DWORD)) {
    value[0] = (DWORD)(call->arguments + call->argumentBytes);
  }
  memcpy(result, value, widthOfResult(call->resultCode));
}

/* ---- Callbacks ---- */

typedef int(WINAPI* CallbackEntry)(void* block, void* frame, DWORD frame16, DWORD* result);

static CallbackEntry engineEntry;

EXPORT void WINAPI DRUV16InitCallback(CallbackEntry entry) { engineEntry = entry; }

EXPORT DWORD WINAPI FTCallbackDispatch(void* block, void* frame, DWORD frame16) {
  DWORD result = 0;
  return engineEntry(block, frame, frame16, &result) == 0 ? result : (DWORD)-1;
}

EXPORT void* WINAPI DRUV16AllocCbThunk(DWORD bytes, DWORD* memoryHandle, DWORD* data16,
                                       DWORD* code16, DWORD* callbackEntry16) {
  DWORD stack[] = {(DWORD)callbackEntry16, (DWORD)code16, (DWORD)data16, (DWORD)memoryHandle,
                   bytes};
  return MapSL(call16Mapping(allocCbThunk, stack, sizeof stack, 4));
}

EXPORT void WINAPI DRUV16FreeCbThunk(DWORD block) { call16With(freeCbThunk, block); }
