#include "platpc/os/platform.h"

#include <cfloat>
#include <cstdlib>

namespace {

constexpr UINT kAppNameResource = 325;
constexpr UINT kWin32sFileHandles = 120;

void getWinPlatformId() {
  constexpr DWORD kNotWindowsNT = 0x80000000;
  constexpr Byte kWindows95Version = 4;
  const DWORD version = GetVersion();
  winMajorVersion = LOBYTE(version);
  winMinorVersion = HIBYTE(LOWORD(version));
  if ((version & kNotWindowsNT) == 0) {
    winPlatformId = WinPlatform::windowsNT;
  } else {
    winPlatformId =
        winMajorVersion < kWindows95Version ? WinPlatform::win32s : WinPlatform::windows95;
  }
}

void initProgramNames() {
  if (GetModuleFileNameA(nullptr, ExeName.data(), ExeName.size() - 1) == 0) ExeName = {"ZBNT"};
  if (LoadStringA(gblhInstance, kAppNameResource, AppName.data(), AppName.size()) == 0) {
    _splitpath(ExeName.data(), nullptr, nullptr, AppName.data(), nullptr);
  }
}

void initProgramCapabilities() {
  if (isWin32s()) SetHandleCount(kWin32sFileHandles);

  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
  gblcapsSystem.hasSemaphores = semaphore != nullptr;
  if (semaphore != nullptr) CloseHandle(semaphore);

  constexpr Word kGigabyte = 1 << 30;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  gblcapsSystem.hasLargeAddressSpace = addressOf(system.lpMaximumApplicationAddress) -
                                           addressOf(system.lpMinimumApplicationAddress) >
                                       kGigabyte;
}

}  // namespace

void surveyPlatform(HINSTANCE instance) {
  gblhInstance = instance;
  getWinPlatformId();
  initProgramNames();
  initProgramCapabilities();
}

void initFloatingPoint() { _controlfp(_MCW_EM | _PC_53 | _RC_NEAR, ~0U); }
