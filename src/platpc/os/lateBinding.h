// Functions of DLLs that the program does not import, because they may be missing or because few
// runs need them: loading the shell, the dialogs, sound and networks would be most of a start.
#pragma once

#include <windows.h>

// Both answer null when there is no such function.

template <typename Function>
Function* functionIn(HMODULE library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// The library stays loaded.
template <typename Function>
Function* systemFunction(const char* library, const char* name) {
  return functionIn<Function>(LoadLibraryA(library), name);
}
