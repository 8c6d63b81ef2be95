/* A stand-in for ZBUT32.DLL, the partner on Win32s. Wine has no universal thunks to build it on, so
 * it passes the common entries on to the flat-thunk stand-in (see ZBUT32.def) and adds the two that
 * only Win32s has. */
#include <string.h>
#include <windows.h>

#include "thunkServices.h"

void* WINAPI DRUV16AllocCbThunk(DWORD bytes, DWORD* memoryHandle, DWORD* data16, DWORD* code16,
                                DWORD* callbackEntry16);
void WINAPI DRUV16FreeCbThunk(DWORD block);

enum { codeBytes = 20, callTargetOffset = 12 };

/* The engine's memory cannot be executed, so 16-bit code runs a copy of the callback's code. */
struct Copy {
  BYTE code[codeBytes];
  DWORD keptByThe16BitSide[2];
  HGLOBAL memory;
  DWORD data16;
};

EXPORT BOOL WINAPI DRUV16AllocCB(HGLOBAL memory, DWORD* data16, DWORD* code16) {
  DWORD handle, copy16, callbackEntry16;
  struct Copy* copy = DRUV16AllocCbThunk(sizeof *copy, &handle, &copy16, code16, &callbackEntry16);
  if (copy == NULL) return FALSE;
  BYTE* block = GlobalLock(memory);
  memcpy(block + callTargetOffset, &callbackEntry16, sizeof callbackEntry16);
  memcpy(copy->code, block, codeBytes);
  copy->memory = memory;
  copy->data16 = *data16 = MapLS(block);
  GlobalUnlock(memory);
  return TRUE;
}

EXPORT HGLOBAL WINAPI DRUV16FreeCB(DWORD code16) {
  const struct Copy copy = *(struct Copy*)MapSL(code16);
  UnMapLS(copy.data16);
  DRUV16FreeCbThunk(code16);
  return copy.memory;
}
