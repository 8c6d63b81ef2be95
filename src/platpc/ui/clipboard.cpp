#include "platpc/ui/clipboard.h"

#include <cstring>

#include "base/pd.h"
#include "platpc/gfx/graphicsState.h"
#include "platpc/gfx/palette.h"
#include "tran/primitiveTable.h"

namespace {

Buffer<char> clipboardBytes;

// False while another program has it open.
class OpenedClipboard {
 public:
  OpenedClipboard() = default;
  OpenedClipboard(const OpenedClipboard&) = delete;
  ~OpenedClipboard() {
    if (isOpen) CloseClipboard();
  }

  explicit operator bool() const { return isOpen; }

 private:
  bool isOpen = OpenClipboard(nullptr) != FALSE;
};

bool giveToClipboard(UINT format, auto data) {
  if (!data || SetClipboardData(format, data.get()) == nullptr) return false;
  handOver(data);
  return true;
}

Owned<HBITMAP> copyOf(HBITMAP bitmap) {
  const BITMAP format = formatOf(bitmap);
  const SourceBitmap source(bitmap);
  if (!source.exists()) return nullptr;
  return copyOfArea(source, {0, 0, format.bmWidth, format.bmHeight}, systemPalette());
}

Owned<HBITMAP> clipboardBitmap() {
  if (!IsClipboardFormatAvailable(CF_BITMAP)) return nullptr;
  const OpenedClipboard clipboard;
  return clipboard ? copyOf(static_cast<HBITMAP>(GetClipboardData(CF_BITMAP))) : nullptr;
}

Oop pixmapFromClipboard() {
  const Oop answer = newArrayOf({nilOop(), nilOop(), nilOop(), nilOop(), nilOop()});
  Owned<HBITMAP> copy = clipboardBitmap();
  if (answer == Oop::none || !copy) return Oop::none;
  const BITMAP format = formatOf(copy.get());
  const Oop record = adoptBitmap(std::move(copy), MediumKind::pixmap);
  if (record == Oop::none) return Oop::none;
  storeSlot(answer, MediumField::handleRecord, record);
  storeSlot(answer, MediumField::width, smallInteger(format.bmWidth));
  storeSlot(answer, MediumField::height, smallInteger(format.bmHeight));
  return answer;
}

Oop primPixmapFromClipboard(Oop screen) {
  if (!hasHostHandle(screen)) return fail(Failure::general, 0);
  return answerOrFail(pixmapFromClipboard(), 0);
}

// On a palette display the pixels mean nothing without the palette.
bool pixmapToClipboard(HBITMAP bitmap) {
  Owned<HBITMAP> copy = copyOf(bitmap);
  if (!copy) return false;
  const BITMAP format = formatOf(bitmap);
  const bool needsPalette = format.bmPlanes * format.bmBitsPixel > 1 && systemPalette() != nullptr;
  const OpenedClipboard clipboard;
  return clipboard && EmptyClipboard() && giveToClipboard(CF_BITMAP, std::move(copy)) &&
         (!needsPalette || giveToClipboard(CF_PALETTE, gblpaletteSystem.logPalette.create()));
}

Oop primPixmapToClipboard(Oop receiver) {
  const auto pixmap = bGetMask(receiver);
  if (!pixmap || classFormat(objectClass(receiver)).namedFields() < MediumField::count) {
    return fail(Failure::general, 0);
  }
  return answerIf(pixmapToClipboard(pixmap->bitmap), receiver, 0);
}

}  // namespace

std::string_view pdGetSelection() {
  if (!IsClipboardFormatAvailable(CF_TEXT)) return {};
  const OpenedClipboard clipboard;
  if (!clipboard) return {};
  HGLOBAL memory = GetClipboardData(CF_TEXT);
  const Locked<char> text(memory);
  if (!text) return {};
  const std::size_t length = strnlen(text.get(), GlobalSize(memory));
  if (length == 0) return {};
  clipboardBytes = Buffer<char>(length);
  std::copy_n(text.get(), clipboardBytes.size(), clipboardBytes.data());
  return {clipboardBytes.data(), clipboardBytes.size()};
}

void pdGetSelectionDone() { clipboardBytes = {}; }

bool pdSetSelection(std::string_view text) {
  GlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1));
  if (const Locked<char> copy{memory.get()}) {
    std::ranges::copy(text, copy.get());
  } else {
    return false;
  }
  const OpenedClipboard clipboard;
  return clipboard && EmptyClipboard() && giveToClipboard(CF_TEXT, std::move(memory));
}

void initClipboardPrims() {
  addCPrimitives({{905, primPixmapFromClipboard}, {776, primPixmapToClipboard}});
}
