// The default printer as a medium. The image draws on it through ordinary graphics contexts, in
// units of one point, and says where jobs and pages begin and end.
#pragma once

#include <optional>

#include "platpc/gfx/gdi.h"

struct Printer {
  GlobalMemory devMode;
  OwnedDC dc;
};

// Shows no dialog. While a job on the DC spools, window messages are dispatched.
std::optional<Printer> openDefaultPrinter();

// `dataType` may be null.
bool startDocument(HDC dc, const char* name, const char* dataType);

void initNTPrinterPrims();
