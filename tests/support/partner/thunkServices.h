/* What KERNEL32 offers the 32-bit half of a thunk on Windows 95, and under Wine. */
#pragma once

#include <windows.h>

#define EXPORT __declspec(dllexport)

BOOL WINAPI ThunkConnect32(void* data32, const char* nameOfData16, const char* dll16,
                           const char* dll32, HINSTANCE instance, DWORD reason);

/* From a flat address to a 16:16 alias, which must be given back; and from 16:16 to flat. */
DWORD WINAPI MapLS(void* address);
void WINAPI UnMapLS(DWORD alias);
void* WINAPI MapSL(DWORD address);
