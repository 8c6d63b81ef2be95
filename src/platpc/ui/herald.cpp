#include "platpc/ui/herald.h"

#include <mmsystem.h>

#include <string>

#include "base/pd.h"
#include "base/text.h"
#include "platpc/os/lateBinding.h"
#include "platpc/os/platform.h"
#include "platpc/ui/cursors.h"
#include "platpc/ui/packedBitmap.h"
#include "platpc/ui/windowClasses.h"

namespace {

constexpr const char* kHeraldClass = "PXSTH";
constexpr int kLogoResource = 127;
constexpr std::size_t kMaxHeraldLength = 512;
constexpr LONG kTextMargin = 20;  // around the text of a window without a picture

struct Logo {
  Buffer<Byte> fileBytes;
  std::optional<PackedBitmap> picture;
  Owned<HPALETTE> palette;
  LONG textHeight = 0;
};

std::string gHerald;
Logo logo;

void setHeraldText(std::string_view text) {
  for (const char c : text) {
    if (gHerald.size() >= kMaxHeraldLength) return;
    if (c == '\n') gHerald += '\r';
    gHerald += c;
  }
}

// ---- The picture ----

std::optional<PackedBitmap> ReadResourceBitmap() {
  HRSRC resource = FindResourceA(gblhInstance, MAKEINTRESOURCEA(kLogoResource), RT_BITMAP);
  if (resource == nullptr) return std::nullopt;
  const auto* bytes = static_cast<const Byte*>(LockResource(LoadResource(gblhInstance, resource)));
  if (bytes == nullptr) return std::nullopt;
  return parseBitmapResource({bytes, SizeofResource(gblhInstance, resource)});
}

// OpenFile also looks beside the program, in the Windows folders and along the path.
std::optional<PackedBitmap> ReadBitmapFromFile() {
  OFSTRUCT found;
  const HFILE file = OpenFile(logoBitmap.data(), &found, OF_READ);
  if (file == HFILE_ERROR) {
    const std::string remark = std::string("\nBitmap: ") + logoBitmap.data() + " not found";
    if (gHerald.size() + remark.size() <= kMaxHeraldLength) gHerald += remark;
    return std::nullopt;
  }
  const AtExit closing([=] { _lclose(file); });
  const LONG size = _llseek(file, 0, FILE_END);
  BITMAPFILEHEADER header;
  if (size < static_cast<LONG>(sizeof header) || _llseek(file, 0, FILE_BEGIN) != 0 ||
      _lread(file, &header, sizeof header) != sizeof header) {
    return std::nullopt;
  }
  logo.fileBytes = Buffer<Byte>(size - sizeof header);
  const auto rest = logo.fileBytes.span();
  if (_lread(file, rest.data(), rest.size()) != rest.size()) return std::nullopt;
  return parseBitmapFile(header, rest);
}

// ---- The window ----

UINT textFormat() { return logo.picture ? DT_CENTER | DT_WORDBREAK : DT_CENTER; }

// Measures the text, and answers the size of the client area.
SIZE layOut(HWND window) {
  RECT text = rectAt({}, logo.picture ? logo.picture->size() : SIZE{});
  logo.textHeight =
      DrawTextA(WindowDC(window), gHerald.c_str(), -1, &text, textFormat() | DT_CALCRECT);
  const SIZE above =
      logo.picture ? logo.picture->size() : SIZE{sizeOf(text).cx + kTextMargin, kTextMargin};
  return {above.cx, above.cy + logo.textHeight};
}

void onCreate(HWND window) {
  logo.picture = logoBitmap.front() != '\0' ? ReadBitmapFromFile() : ReadResourceBitmap();
  if (logo.picture) logo.palette = MakeDIBPalette(*logo.picture);
  SetCursor(workingCursor());

  const SIZE client = layOut(window);
  const LONG frameX = GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXDLGFRAME);
  const LONG frameY = GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYDLGFRAME);
  const SIZE size = {client.cx + 2 * frameX, client.cy + 2 * frameY};
  const SIZE screen = screenSize();
  MoveWindow(window, (screen.cx - size.cx - frameX) / 2, (screen.cy - size.cy - frameX) / 2,
             size.cx, size.cy, FALSE);
  ShowWindow(window, SW_SHOW);
  if (logoSound.front() == '\0') return;
  if (auto* play = systemFunction<decltype(sndPlaySoundA)>("winmm.dll", "sndPlaySoundA")) {
    play(logoSound.data(), SND_ASYNC | SND_NODEFAULT);
  }
}

void paint(HWND window, HDC dc) {
  RECT text = rectAt({}, clientSize(window));
  text.top = text.bottom - logo.textHeight;
  if (logo.picture) {
    const RealizedPalette palette(dc, logo.palette.get());
    const SIZE size = logo.picture->size();
    SetDIBitsToDevice(dc, 0, 0, size.cx, size.cy, 0, 0, 0, size.cy, logo.picture->pixels,
                      logo.picture->info, DIB_RGB_COLORS);
  } else {
    text.top /= 2;
  }
  DrawTextA(dc, gHerald.c_str(), -1, &text, textFormat());
}

// Nobody pumps messages while the image loads, so the picture is drawn as soon as the window is
// erased.
LRESULT CALLBACK heraldWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: onCreate(window); break;
    case WM_ACTIVATE: return 0;
    case WM_DESTROY:
      gblhwndHerald = nullptr;
      logo = {};
      return 0;
    case WM_ERASEBKGND:
      DefWindowProcA(window, message, wParam, lParam);
      paint(window, pointerAt<HDC__>(wParam));
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT painting;
      paint(window, BeginPaint(window, &painting));
      EndPaint(window, &painting);
      return TRUE;
    }
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void defaultFromProfile(PathBuffer& path, const char* key) {
  if (path.front() == '\0') GetProfileStringA(AppName.data(), key, "", path.data(), path.size());
}

}  // namespace

void pdHerald(const char* text) {
  setHeraldText(text);
  if (noLogoScreen) return;
  defaultFromProfile(logoBitmap, "LogoBitmap");
  defaultFromProfile(logoSound, "LogoSound");

  WNDCLASSA description{};
  description.style = CS_VREDRAW | CS_HREDRAW | CS_BYTEALIGNCLIENT;
  description.lpfnWndProc = heraldWndProc;
  description.hInstance = gblhInstance;
  description.hCursor = workingCursor();
  description.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  description.lpszClassName = kHeraldClass;
  RegisterClassA(&description);
  gblhwndHerald =
      CreateWindowExA(WS_EX_DLGMODALFRAME, kHeraldClass, kDefaultWindowTitle, WS_POPUP | WS_VISIBLE,
                      0, 0, 0, 0, nullptr, nullptr, gblhInstance, nullptr);
}

void dismissHerald() {
  if (gblhwndHerald == nullptr) return;
  DestroyWindow(gblhwndHerald);
  UnregisterClassA(kHeraldClass, gblhInstance);
}

void pdReportVersion(const VersionBytes& engine, const VersionBytes& signature,
                     const VersionBytes& thumbprint) {
  const Text text = Text::format(
      "VM %1.1i:%1.1i:%1.1i:%1.1i\nVI %1.1i/%1.1i/%1.1i/%1.1i %1.1i-%1.1i-%1.1i-%1.1i", engine[0],
      engine[1], engine[2], engine[3], signature[0], signature[1], signature[2], signature[3],
      thumbprint[0], thumbprint[1], thumbprint[2], thumbprint[3]);
  MessageBoxA(nullptr, text.cString(), "Release identification codes", MB_OK);
}
