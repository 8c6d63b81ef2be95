#include "platpc/ui/inputMethod.h"

#include <bit>
#include <optional>

#include "base/pd.h"
#include "platpc/gfx/gdi.h"
#include "platpc/os/lateBinding.h"
#include "prim/linkRegistry.h"

namespace {

// Windows 3.1's interface, which later headers no longer describe.
struct ImeStruct {
  UINT fnc;
  WPARAM wParam;
  UINT wCount;
  UINT dchSource;
  UINT dchDest;
  LPARAM lParam1;
  LPARAM lParam2;
  LPARAM lParam3;
};

static_assert(sizeof(ImeStruct) == 32);

constexpr UINT kSetConversionWindow = 8;
constexpr UINT kSetConversionFont = 25;

constexpr WPARAM kDefaultPlace = 0;
constexpr WPARAM kInRectangle = 1;
constexpr WPARAM kAtWindowPoint = 2;

struct ConversionArea {
  LPARAM p0;
  LPARAM p1;
};

HMODULE hIMEModule = nullptr;
LRESULT(WINAPI* sendIMEMessage)(HWND, HGLOBAL) = nullptr;
HGLOBAL hIME = nullptr;
std::optional<ConversionArea> area;

LRESULT send(HWND window, UINT function, WPARAM mode, LPARAM spot = 0, ConversionArea limits = {}) {
  if (sendIMEMessage == nullptr) return 0;
  if (hIME == nullptr) hIME = GlobalAlloc(GMEM_MOVEABLE | GMEM_LOWER, sizeof(ImeStruct));
  const Locked<ImeStruct> message(hIME);
  if (!message) return 0;
  *message.get() = {function, mode, 0, 0, 0, spot, limits.p0, limits.p1};
  return sendIMEMessage(window, hIME);
}

LRESULT imeSetSpot(HWND window, int x, int y) {
  const WPARAM mode = area ? kAtWindowPoint | kInRectangle : kAtWindowPoint;
  return send(window, kSetConversionWindow, mode, MAKELPARAM(x, y),
              area.value_or(ConversionArea{}));
}

LRESULT imeSetRoot() {
  area.reset();
  if (send(nullptr, kSetConversionWindow, kDefaultPlace) == 0) return 0;
  return send(nullptr, kSetConversionFont, 0);
}

void imeSetArea(int x0, int y0, int x1, int y1) { area = {MAKELPARAM(x0, y0), MAKELPARAM(x1, y1)}; }

// Images call this, but the conversion window keeps the system's font.
void imeSetFont(HFONT /*font*/) {}

void initIMEFuncs() {
  hIMEModule = LoadLibraryA("user32");
  if (hIMEModule == nullptr) return;
  sendIMEMessage =
      functionIn<std::remove_pointer_t<decltype(sendIMEMessage)>>(hIMEModule, "SendIMEMessageExA");
}

}  // namespace

void initNTNLS() {
  initIMEFuncs();
  UPRegisterSymbolAndHandle("imeSetSpot", reinterpret_cast<Address>(imeSetSpot));
  UPRegisterSymbolAndHandle("imeSetRoot", reinterpret_cast<Address>(imeSetRoot));
  UPRegisterSymbolAndHandle("imeSetArea", reinterpret_cast<Address>(imeSetArea));
  UPRegisterSymbolAndHandle("imeSetFont", reinterpret_cast<Address>(imeSetFont));
}

void cleanUpNTNLS() {
  if (hIMEModule != nullptr) FreeLibrary(hIMEModule);
  hIMEModule = nullptr;
  sendIMEMessage = nullptr;
}

void UPInitInternalLinkRegistry() { initNTNLS(); }
