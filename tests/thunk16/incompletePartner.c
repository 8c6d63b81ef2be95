/* A thunk partner with only one of its entries. */
#include <windows.h>

__declspec(dllexport) DWORD WINAPI DRUV16LoadLibrary(const char* name) {
  (void)name;
  return 0;
}
