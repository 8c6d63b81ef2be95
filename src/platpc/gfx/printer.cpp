#include "platpc/gfx/printer.h"

#include <commdlg.h>

#include <cstring>

#include "ext/primUtils.h"
#include "mman/boxing.h"
#include "platpc/gfx/fonts.h"
#include "platpc/gfx/graphicsState.h"
#include "platpc/gfx/images.h"
#include "platpc/gfx/palette.h"
#include "platpc/os/lateBinding.h"
#include "platpc/os/platform.h"
#include "platpc/ui/messagePump.h"
#include "tran/primitiveTable.h"

namespace {

constexpr Word kMaxJobName = 64;

struct PrinterRecord : HandleRecord {
  HGLOBAL devMode;
};

static_assert(sizeof(PrinterRecord) == 24);

BOOL CALLBACK PrinterAbortProc(HDC /*dc*/, int error) {
  processDummyEvents();
  return error == 0;
}

// The record of a printer that this run opened and has not closed. Takes any oop.
std::optional<PrinterRecord> printerOf(Oop object) {
  if (!hasHostHandle(object, sizeof(PrinterRecord))) return std::nullopt;
  const auto record = recordIn<PrinterRecord>(object);
  if (!isLive(record.key, record.dc, HandleKind::printerDC) ||
      !isRegistered(record.devMode, HandleKind::globalMemory)) {
    return std::nullopt;
  }
  return record;
}

// Answers ask(printer), which is Oop::none for a failure.
template <typename Ask>
Oop askPrinter(Oop receiver, int argumentCount, Ask ask) {
  const auto printer = printerOf(receiver);
  return answerOrFail(printer ? ask(*printer) : Oop::none, argumentCount);
}

// Answers the receiver if tell(printer) succeeds.
template <typename Tell>
Oop tellPrinter(Oop receiver, int argumentCount, Tell tell) {
  const auto printer = printerOf(receiver);
  return answerIf(printer && tell(*printer), receiver, argumentCount);
}

SIZE sizeInPixels(HDC dc) { return {GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)}; }

// Some systems forget the mapping with every page.
bool bInitCoordinateSystem(HDC dc) {
  const SIZE pixels = sizeInPixels(dc);
  return SetMapMode(dc, MM_ANISOTROPIC) != 0 && applyScale(dc, 1, 1) &&
         SetViewportExtEx(dc, pixels.cx, pixels.cy, nullptr);
}

// ---- Opening and closing ----

void unRegisterPrinter(const PrinterRecord& record) {
  unRegisterHandle(record.dc, HandleKind::printerDC);
  unRegisterHandle(record.devMode, HandleKind::globalMemory);
}

Oop newPrinter() {
  auto printer = openDefaultPrinter();
  if (!printer || !bInitCoordinateSystem(printer->dc.get())) return Oop::none;
  if (const Locked<DEVMODEA> settings{printer->devMode.get()}) settings->dmTTOption = DMTT_BITMAP;

  PrinterRecord record = {
      {kNoKey, nullptr, SurfaceKind::color, MediumKind::printer, printer->dc.get()},
      printer->devMode.get()};
  if (registerHandle(record.devMode, HandleKind::globalMemory) != kNoKey) {
    record.key = registerHandle(record.dc, HandleKind::printerDC);
  }
  const Oop object = record.key != kNoKey ? recordObject(record) : Oop::none;
  if (object == Oop::none) {
    unRegisterPrinter(record);
  } else {
    handOver(printer->dc);
    handOver(printer->devMode);
  }
  return object;
}

Oop primNewPrinter(Oop /*receiver*/) { return answerOrFail(newPrinter(), 0); }

Oop primClosePrinter(Oop receiver) {
  return tellPrinter(receiver, 0, [](const PrinterRecord& printer) {
    unRegisterPrinter(printer);
    DeleteDC(printer.dc);
    GlobalFree(printer.devMode);
    return true;
  });
}

// ---- Questions ----

Oop dimensionsOf(const PrinterRecord& printer) {
  const SIZE pixels = sizeInPixels(printer.dc);
  const SIZE points = sizeInPoints(printer.dc);
  const SIZE millimetres = {GetDeviceCaps(printer.dc, HORZSIZE),
                            GetDeviceCaps(printer.dc, VERTSIZE)};
  if (points.cx <= 0 || points.cy <= 0) return Oop::none;
  const auto perInch = [](LONG dots, LONG length) {
    return smallInteger(dots * kMillimetresInTenInches / length / 10);
  };
  const auto perPoint = [](LONG dots, LONG length) {
    return realObject(static_cast<float>(dots) / length);
  };
  return newArrayOf({smallInteger(pixels.cx), smallInteger(pixels.cy),
                     perInch(pixels.cx, millimetres.cx), perInch(pixels.cy, millimetres.cy),
                     perPoint(pixels.cx, points.cx), perPoint(pixels.cy, points.cy),
                     smallInteger(GetDeviceCaps(printer.dc, BITSPIXEL)),
                     booleanOop(millimetres.cx >= millimetres.cy)});
}

Oop primGetPrinterDimensions(Oop receiver) { return askPrinter(receiver, 0, dimensionsOf); }

Oop primPrinterName(Oop receiver) {
  return askPrinter(receiver, 0, [](const PrinterRecord& printer) {
    const Locked<DEVMODEA> settings(printer.devMode);
    if (!settings) return Oop::none;
    const auto* name = reinterpret_cast<const char*>(settings->dmDeviceName);
    return STStringWithSize(name, strnlen(name, CCHDEVICENAME));
  });
}

Oop primColorPrinterDepthAndBitsPerPixel(Oop receiver) {
  return askPrinter(receiver, 0, [](const PrinterRecord& printer) {
    const int bits = GetDeviceCaps(printer.dc, BITSPIXEL) * GetDeviceCaps(printer.dc, PLANES);
    return newIntegerArray({bits, bits});
  });
}

Oop primCoveragePrinterDepthAndBitsPerPixel(Oop receiver) {
  return askPrinter(receiver, 0, [](const PrinterRecord&) { return newIntegerArray({1, 1}); });
}

// ---- Fonts ----

Oop primListPrinterFonts(Oop receiver) {
  return askPrinter(receiver, 0, [](const PrinterRecord& printer) {
    return listFonts(FontDevice::printer, printer.dc);
  });
}

Oop primOpenPrinterFont(Oop receiver, Oop key) {
  return askPrinter(receiver, 1, [=](const PrinterRecord& printer) {
    return openFontWithWidths(FontDevice::printer, printer.dc, key);
  });
}

Oop primCreatePrinterFont(Oop receiver, Oop key) {
  const auto printer = printerOf(receiver);
  const Oop answer = printer ? openFontOnly(FontDevice::printer, printer->dc, key) : Oop::none;
  return answer != Oop::none ? answerServingRequests(answer) : fail(Failure::general, 1);
}

// ---- Paper ----

// A driver reads only the fields that dmFields names.
template <typename Change>
bool changeSettings(const PrinterRecord& printer, DWORD fields, Change change) {
  const Locked<DEVMODEA> settings(printer.devMode);
  if (!settings) return false;
  change(*settings.get());
  settings->dmFields |= fields;
  return ResetDCA(printer.dc, settings.get()) != nullptr;
}

// In tenths of a millimetre.
Oop primChangePrinterExtent(Oop receiver, Oop extent) {
  const auto paper = pointOf(extent);
  if (!paper || !fits16Bits(*paper)) return fail(Failure::general, 1);
  return tellPrinter(receiver, 1, [size = *paper](const PrinterRecord& printer) {
    return changeSettings(printer, DM_PAPERWIDTH | DM_PAPERLENGTH, [=](DEVMODEA& settings) {
      settings.dmPaperWidth = size.x;
      settings.dmPaperLength = size.y;
    });
  });
}

Oop primSetLandscape(Oop receiver, Oop landscape) {
  if (!isBoolean(landscape)) return fail(Failure::general, 1);
  const auto turn = [=](DEVMODEA& settings) {
    settings.dmOrientation = landscape == trueOop() ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  };
  return tellPrinter(receiver, 1, [=](const PrinterRecord& printer) {
    return changeSettings(printer, DM_ORIENTATION, turn) && bInitCoordinateSystem(printer.dc);
  });
}

Oop setNoClipping(Oop receiver, Oop flag) {
  if (!isBoolean(flag)) return fail(Failure::general, 1);
  NoClippingOnWin32s = flag == trueOop() && isWin32s();
  return receiver;
}

// ---- Jobs and pages ----

Oop primBeginPrintJob(Oop receiver, Oop jobName) {
  std::array<char, kMaxJobName + 1> name{};
  if (!copyToCString(jobName, name)) return fail(Failure::general, 1);
  return tellPrinter(receiver, 1, [&](const PrinterRecord& printer) {
    return startDocument(printer.dc, name.data(), nullptr);
  });
}

bool newFrame(HDC dc) { return Escape(dc, NEWFRAME, 0, nullptr, nullptr) > 0; }

Oop primNewPage(Oop receiver) {
  return tellPrinter(receiver, 0, [](const PrinterRecord& printer) {
    return newFrame(printer.dc) && bInitCoordinateSystem(printer.dc);
  });
}

Oop primSendToPrinter(Oop receiver) {
  return tellPrinter(receiver, 0, [](const PrinterRecord& printer) {
    return newFrame(printer.dc) && EndDoc(printer.dc) > 0;
  });
}

void replacePageRegion(HRGN region) {
  if (hPageRgn != nullptr) DeleteObject(hPageRgn);
  hPageRgn = region;
}

Oop primStartPage(Oop receiver) {
  return tellPrinter(receiver, 0, [](const PrinterRecord& printer) {
    if (!bInitCoordinateSystem(printer.dc) || StartPage(printer.dc) <= 0) return false;
    const RECT page = rectAt({}, sizeInPixels(printer.dc));
    if (isWin32s()) replacePageRegion(CreateRectRgnIndirect(&page));
    return true;
  });
}

Oop primEndPage(Oop receiver) {
  return tellPrinter(receiver, 0, [](const PrinterRecord& printer) {
    replacePageRegion(nullptr);
    return EndPage(printer.dc) > 0;
  });
}

Oop primSendJobToPrinter(Oop receiver) {
  return tellPrinter(receiver, 0,
                     [](const PrinterRecord& printer) { return EndDoc(printer.dc) > 0; });
}

// The data begins with a 16-bit count of the bytes after it, and that is what the driver reads.
Oop primPrinterEscape(Oop receiver, Oop data) {
  if (!isBytes(data) || byteSizeOf(data) < sizeof(WORD) ||
      *bodyOf<WORD>(data) > byteSizeOf(data) - sizeof(WORD)) {
    return fail(Failure::general, 1);
  }
  return tellPrinter(receiver, 1, [=](const PrinterRecord& printer) {
    return Escape(printer.dc, PASSTHROUGH, byteSizeOf(data), bodyOf<char>(data), nullptr) > 0;
  });
}

// ---- Images ----

RGBQUAD quadOf(COLORREF color) { return {GetBValue(color), GetGValue(color), GetRValue(color), 0}; }

// A colour of 0 for the 0-bits stands for the paper's.
bool bSTImageToDC(Oop gc, Oop imageObject, Oop point, COLORREF ones, COLORREF zeros) {
  const auto transform = transformOf(gc);
  const auto medium = transform ? mediumOf(slotAt(gc, GcField::medium)) : std::nullopt;
  const auto image = imageOf(imageObject);
  const auto origin = pointOf(point);
  if (!transform || !medium || !image || !origin) return false;
  if (!applyScale(medium->dc, transform->scaleX, transform->scaleY)) return false;
  if (image->pixels.empty()) return true;

  DibInfo<RGBQUAD> dib(image->paddedSize(), image->depth);
  if (image->isMonochrome()) {
    dib.colors = {quadOf(zeros != 0 ? zeros : kWhite), quadOf(ones)};
  } else {
    std::ranges::transform(gblpaletteSystem.logPalette.entries, dib.colors.begin(),
                           [](PALETTEENTRY e) {
                             return RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
                           });
  }
  const POINT at = *origin + transform->offset;
  const int rows = withRowsReversed(*image, [&, dc = medium->dc, &picture = *image] {
    const auto [width, height] = picture.size;
    return StretchDIBits(dc, at.x, at.y, width, height, 0, 0, width, height, picture.pixels.data(),
                         dib, DIB_RGB_COLORS, SRCCOPY);
  });
  return rows > 0;
}

Oop primPrintImage(Oop gc, Oop image, Oop point) {
  return answerIf(bSTImageToDC(gc, image, point, kBlack, kWhite), gc, 2);
}

Oop primPrintMonoImage(Oop gc, Oop image, Oop colorForOnes, Oop colorForZeros, Oop point) {
  const auto ones = colorValueOf(colorForOnes);
  const auto zeros = colorValueOf(colorForZeros);
  if (!ones || !zeros) return fail(Failure::general, 4);
  const bool printed =
      bSTImageToDC(gc, image, point, colorRefOf(*ones, false), colorRefOf(*zeros, false));
  return answerIf(printed, gc, 4);
}

}  // namespace

std::optional<Printer> openDefaultPrinter() {
  PRINTDLGA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.Flags = PD_RETURNDC | PD_RETURNDEFAULT;
  static auto* const printDlg = systemFunction<decltype(PrintDlgA)>("comdlg32.dll", "PrintDlgA");
  if (printDlg == nullptr || !printDlg(&dialog)) return std::nullopt;
  const GlobalMemory names(dialog.hDevNames);
  Printer printer = {GlobalMemory(dialog.hDevMode), OwnedDC(dialog.hDC)};
  if (!printer.devMode || !printer.dc || SetAbortProc(dialog.hDC, PrinterAbortProc) <= 0) {
    return std::nullopt;
  }
  return printer;
}

bool startDocument(HDC dc, const char* name, const char* dataType) {
  const DOCINFOA document = {sizeof document, name, nullptr, dataType, 0};
  return StartDocA(dc, &document) > 0;
}

void initNTPrinterPrims() {
  addCPrimitives({
      {1200, primNewPrinter},
      {1201, primListPrinterFonts},
      {1202, primOpenPrinterFont},
      {1203, primClosePrinter},
      {1204, primGetPrinterDimensions},
      {1205, primPrinterName},
      {1206, primColorPrinterDepthAndBitsPerPixel},
      {1207, primCoveragePrinterDepthAndBitsPerPixel},
      {1208, primChangePrinterExtent},
      {1209, primSetLandscape},
      {1210, primBeginPrintJob},
      {1211, primSendToPrinter},
      {1212, primNewPage},
      {1213, primPrinterEscape},
      {1214, primCreatePrinterFont},
      {1215, setNoClipping},
      {1216, primStartPage},
      {1217, primEndPage},
      {1218, primSendJobToPrinter},
      {1233, primPrintImage},
      {1234, primPrintMonoImage},
  });
}
