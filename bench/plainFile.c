// plainFile FILE COPY: reads a file into fresh memory, writes and flushes a copy of it, and prints
// the milliseconds that each took.
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const DWORD start = GetTickCount();
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
  DWORD size = GetFileSize(file, NULL);
  void* memory = VirtualAlloc(NULL, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!ReadFile(file, memory, size, &size, NULL)) return 1;
  const DWORD read = GetTickCount();
  HANDLE copy = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (!WriteFile(copy, memory, size, &size, NULL) || !FlushFileBuffers(copy)) return 1;
  printf("%lu %lu\n", read - start, GetTickCount() - read);
  return 0;
}
