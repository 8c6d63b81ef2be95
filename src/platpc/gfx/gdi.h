// Scope guards for what Windows lends or makes, so that every way out of a function gives it back.
// A guard lives in a function that returns; the primitive answers or fails outside it.
//
// Declare an object before the DC that it is selected into, and a selection after both: Windows
// does not delete an object that is still selected.
#pragma once

#include <windows.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

// unique_ptr over a handle type, given the function that frees it.
template <auto free>
struct Freeing {
  void operator()(auto* handle) const { free(handle); }
};

template <typename Handle, auto free>
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<Handle>, Freeing<free>>;

template <typename Handle>
using Owned = OwnedHandle<Handle, DeleteObject>;

using OwnedDC = OwnedHandle<HDC, DeleteDC>;
using OwnedWindow = OwnedHandle<HWND, DestroyWindow>;
using GlobalMemory = OwnedHandle<HGLOBAL, GlobalFree>;

// Someone else frees it from now on: the handle registry, a window or the clipboard.
void handOver(auto& owner) { [[maybe_unused]] const auto* handle = owner.release(); }

// Calls a function at the end of the scope.
template <typename Action>
class AtExit {
 public:
  explicit AtExit(Action action) : action(action) {}
  AtExit(const AtExit&) = delete;
  ~AtExit() { action(); }

 private:
  Action action;
};

// The contents of global memory. False for a bad handle.
template <typename T>
class Locked {
 public:
  explicit Locked(HGLOBAL memory) : memory(memory), contents(static_cast<T*>(GlobalLock(memory))) {}
  Locked(const Locked&) = delete;
  ~Locked() {
    if (contents != nullptr) GlobalUnlock(memory);
  }

  explicit operator bool() const { return contents != nullptr; }
  T* get() const { return contents; }
  T* operator->() const { return contents; }

 private:
  HGLOBAL memory;
  T* contents;
};

// The DC of a window's client area, or of the screen.
class WindowDC {
 public:
  explicit WindowDC(HWND window = nullptr) : window(window), dc(GetDC(window)) {}
  WindowDC(const WindowDC&) = delete;
  ~WindowDC() {
    if (dc != nullptr) ReleaseDC(window, dc);
  }

  operator HDC() const { return dc; }

 private:
  HWND window;
  HDC dc;
};

// A pen, brush, font or bitmap in a DC. False if Windows refused it.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : dc(dc), previous(SelectObject(dc, object)) {}
  Selected(const Selected&) = delete;
  ~Selected() {
    if (previous != nullptr) SelectObject(dc, previous);
  }

  explicit operator bool() const { return previous != nullptr; }

 private:
  HDC dc;
  HGDIOBJ previous;
};

// A palette selected and realised in a DC. Does nothing for a null palette.
class RealizedPalette {
 public:
  RealizedPalette(HDC dc, HPALETTE palette) : dc(dc) {
    if (palette == nullptr) return;
    previous = SelectPalette(dc, palette, FALSE);
    changed = RealizePalette(dc);
  }
  RealizedPalette(const RealizedPalette&) = delete;
  ~RealizedPalette() {
    if (previous != nullptr) SelectPalette(dc, previous, TRUE);
  }

  bool changedEntries() const { return changed != 0 && changed != GDI_ERROR; }

 private:
  HDC dc;
  HPALETTE previous = nullptr;
  UINT changed = 0;
};

// A new bitmap like the one behind `model`, in a memory DC of its own.
class ScratchBitmap {
 public:
  ScratchBitmap(HDC model, SIZE size, HPALETTE palette)
      : bitmap(CreateCompatibleBitmap(model, size.cx, size.cy)),
        dc(CreateCompatibleDC(model)),
        selection(dc.get(), bitmap.get()),
        realized(dc.get(), palette) {}

  bool exists() const { return static_cast<bool>(selection); }
  operator HDC() const { return dc.get(); }

  // The bitmap can be used elsewhere once this object is gone.
  Owned<HBITMAP> take() { return std::move(bitmap); }

 private:
  Owned<HBITMAP> bitmap;
  OwnedDC dc;
  Selected selection;
  RealizedPalette realized;
};

// Zeroed memory whose size the image or a file chooses, and which may therefore not be had.
template <typename T>
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t count)
      : elements(new (std::nothrow) T[count]()), count(elements ? count : 0) {}

  explicit operator bool() const { return elements != nullptr; }
  T* data() const { return elements.get(); }
  std::size_t size() const { return count; }
  std::span<T> span() const { return {data(), count}; }

 private:
  std::unique_ptr<T[]> elements;
  std::size_t count = 0;
};

// ---- Geometry ----

constexpr POINT operator+(POINT a, POINT b) { return {a.x + b.x, a.y + b.y}; }
constexpr POINT operator-(POINT a, POINT b) { return {a.x - b.x, a.y - b.y}; }
constexpr bool operator==(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

constexpr RECT rectAt(POINT origin, SIZE size) {
  return {origin.x, origin.y, origin.x + size.cx, origin.y + size.cy};
}
constexpr POINT originOf(const RECT& rect) { return {rect.left, rect.top}; }
constexpr SIZE sizeOf(const RECT& rect) { return {rect.right - rect.left, rect.bottom - rect.top}; }

// For Polyline.
constexpr std::array<POINT, 5> outlineOf(const RECT& r) {
  return {
      {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, originOf(r)}};
}

constexpr LONG floorMod(LONG value, LONG divisor) { return (value % divisor + divisor) % divisor; }

// Windows 95 and Win32s draw with 16-bit coordinates.
constexpr LONG kMaxExtent = 0xFFFF;

constexpr bool fits16Bits(LONG value) { return value >= INT16_MIN && value <= INT16_MAX; }
constexpr bool fits16Bits(POINT point) { return fits16Bits(point.x) && fits16Bits(point.y); }
constexpr bool fits16Bits(SIZE size) {
  return size.cx >= 0 && size.cx <= kMaxExtent && size.cy >= 0 && size.cy <= kMaxExtent;
}

inline SIZE screenSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

inline SIZE clientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return sizeOf(client);
}

// In screen coordinates.
inline RECT clientArea(HWND window) {
  POINT origin{};
  ClientToScreen(window, &origin);
  return rectAt(origin, clientSize(window));
}

// ---- Bitmaps ----

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Raster operations that Windows has no name for.
constexpr DWORD kRopKeepWhereSourceIsBlack = 0x220326;   // destination AND NOT source
constexpr DWORD kRopPaintWhereSourceIsWhite = 0xE20746;  // the brush there, the rest unchanged
constexpr DWORD kRopPaintWhereSourceIsBlack = 0xB8074A;

inline bool blit(HDC target, const RECT& area, HDC source, POINT from, DWORD rop = SRCCOPY) {
  const SIZE size = sizeOf(area);
  return BitBlt(target, area.left, area.top, size.cx, size.cy, source, from.x, from.y, rop);
}

// A new bitmap with the area's pixels, or null.
inline Owned<HBITMAP> copyOfArea(HDC source, const RECT& area, HPALETTE palette) {
  const RealizedPalette realized(source, palette);
  ScratchBitmap copy(source, sizeOf(area), palette);
  if (!copy.exists() || !blit(copy, rectAt({}, sizeOf(area)), source, originOf(area))) return {};
  return copy.take();
}

// The colours that the 0-bits and the 1-bits of a monochrome source take in this DC.
inline void setMonochromeColors(HDC dc, COLORREF zeros = kBlack, COLORREF ones = kWhite) {
  SetTextColor(dc, zeros);
  SetBkColor(dc, ones);
}

// All zeros if the handle is not a bitmap.
inline BITMAP formatOf(HBITMAP bitmap) {
  BITMAP format{};
  if (GetObjectA(bitmap, sizeof format, &format) != sizeof format) return {};
  return format;
}

// A row of a device-independent bitmap is padded to 32 bits.
constexpr DWORD dibRowBytes(DWORD width, DWORD bitsPerPixel) {
  return (width * bitsPerPixel + 31) / 32 * 4;
}

// The image keeps the top row first, and a device-independent bitmap the bottom row.
inline void reverseRows(std::span<BYTE> pixels, DWORD rowBytes) {
  BYTE* top = pixels.data();
  for (BYTE* end = top + pixels.size(); top + rowBytes < end; top += rowBytes, end -= rowBytes) {
    std::swap_ranges(top, top + rowBytes, end - rowBytes);
  }
}

// A BITMAPINFO with room for a full colour table: RGBQUADs, or WORDs that index the DC's palette.
template <typename Color>
struct DibInfo {
  DibInfo(SIZE size, int bitsPerPixel) {
    constexpr LONG kPixelsPerMetre = 1000;
    header.biSize = sizeof header;
    header.biWidth = size.cx;
    header.biHeight = size.cy;
    header.biPlanes = 1;
    header.biBitCount = bitsPerPixel;
    header.biCompression = BI_RGB;
    header.biSizeImage = dibRowBytes(size.cx, bitsPerPixel) * size.cy;
    header.biXPelsPerMeter = header.biYPelsPerMeter = kPixelsPerMetre;
  }

  operator BITMAPINFO*() { return reinterpret_cast<BITMAPINFO*>(this); }

  BITMAPINFOHEADER header{};
  std::array<Color, 256 * sizeof(RGBQUAD) / sizeof(Color)> colors{};
};
