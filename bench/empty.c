// The least that a program with windows does: it loads the window manager and registers a class.
#include <windows.h>

int main(void) {
  const WNDCLASSA windowClass = {.lpfnWndProc = DefWindowProcA, .lpszClassName = "Empty"};
  return RegisterClassA(&windowClass) == 0;
}
