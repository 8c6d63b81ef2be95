// Registering the display's primitives, opening the display, and closing it at exit.
#include "base/pd.h"
#include "platpc/gfx/drawing.h"
#include "platpc/gfx/fonts.h"
#include "platpc/gfx/graphicsState.h"
#include "platpc/gfx/images.h"
#include "platpc/gfx/palette.h"
#include "platpc/gfx/pixmaps.h"
#include "platpc/gfx/printer.h"
#include "platpc/os/errorNames.h"
#include "platpc/os/sockets.h"
#include "platpc/ui/clipboard.h"
#include "platpc/ui/cursors.h"
#include "platpc/ui/handleRegistry.h"
#include "platpc/ui/keysAndButtons.h"
#include "platpc/ui/messagePump.h"
#include "platpc/ui/rubberBand.h"
#include "platpc/ui/windowPrims.h"

namespace {

void initNTCanvasPrims() {
  initWindowPrims();
  initPixmapPrims();
  initClipboardPrims();
  initPixmapRegistry();
}

}  // namespace

void initWindowPrimitives() {
  readColorProfile();
  initNTGCPrims();
  initNTImagePrims();
  initNTFontPrims();
  initNTCanvasPrims();
  initNTColorPrims();
  initNTAnimationPrims();
  initNTCursPrims();
  initNTPrinterPrims();
  initOSErrorCodePrims();
}

// Windows has one display, so its handle means nothing.
Word pdInitWindow(const char* displayName) {
  countMouseButtons();
  initTimeSharing();
  InitPalette();
  InitScreen();
  return addressOf(displayName);
}

bool pdTerminateWindow() {
  freeSocketLibrary();
  flushWindowCachedDC();
  if (!bFreeHandleRegistry()) return false;
  if (hdcGlobal != nullptr) DeleteDC(hdcGlobal);
  TermPalette();
  return true;
}

void pdRingBell() {
  constexpr UINT kPlainBeep = 1;
  MessageBeep(kPlainBeep);
}
