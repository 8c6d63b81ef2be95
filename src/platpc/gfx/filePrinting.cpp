#include "platpc/gfx/filePrinting.h"

#include <cstdio>
#include <string>
#include <utility>

#include "platpc/gfx/printer.h"
#include "platpc/os/platform.h"

namespace {

using File = OwnedHandle<std::FILE*, std::fclose>;

constexpr std::size_t kMaxTextLine = 1024;
constexpr std::size_t kMaxPostScriptLine = 1022;

// Both in lines.
constexpr int kTopMargin = 3;
constexpr int kMargins = 7;

// With its newline, unless it is longer than `limit` or the file ends; empty at the end.
std::string readLine(std::FILE* file, std::size_t limit) {
  std::string line;
  while (line.size() != limit && !line.ends_with('\n')) {
    const int c = std::getc(file);
    if (c == EOF) break;
    line += static_cast<char>(c);
  }
  return line;
}

// What a job that went wrong has spooled so far is not printed.
bool endDocument(HDC dc, bool isComplete) {
  if (isComplete) return EndDoc(dc) > 0;
  AbortDoc(dc);
  return false;
}

// Starts a page only when there is something to put on it.
class LinePrinter {
 public:
  explicit LinePrinter(HDC dc) : dc(dc) {
    TEXTMETRICA metrics{};
    POINT paper{};
    GetTextMetricsA(dc, &metrics);
    Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &paper);
    lineHeight = std::max(metrics.tmHeight + metrics.tmExternalLeading, 1L);
    linesPerPage = std::max(paper.y / lineHeight - kMargins, 1L);
  }

  bool print(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.starts_with('\f')) {
      line.remove_prefix(1);
      if (!openPage() || !closePage()) return false;
      if (line.empty()) return true;
    }
    if (!openPage()) return false;
    TabbedTextOutA(dc, 0, (kTopMargin + lines) * lineHeight, line.data(), line.size(), 0, nullptr,
                   0);
    return ++lines < linesPerPage || closePage();
  }

  bool closePage() {
    lines = 0;
    return !std::exchange(pageIsOpen, false) || EndPage(dc) > 0;
  }

 private:
  bool openPage() { return std::exchange(pageIsOpen, true) || StartPage(dc) > 0; }

  HDC dc;
  LONG lineHeight;
  LONG linesPerPage;
  LONG lines = 0;
  bool pageIsOpen = false;
};

bool printLines(HDC dc, std::FILE* file) {
  LinePrinter printer(dc);
  for (std::string line; !(line = readLine(file, kMaxTextLine)).empty();) {
    if (!printer.print(line)) return false;
  }
  return std::ferror(file) == 0 && printer.closePage();
}

bool passThrough(HDC dc, std::string_view text) {
  std::string block = {static_cast<char>(LOBYTE(text.size())),
                       static_cast<char>(HIBYTE(text.size()))};
  block += text;
  return Escape(dc, PASSTHROUGH, block.size(), block.data(), nullptr) > 0;
}

// The driver has set up its own coordinates, which the file does not expect.
bool passLinesThrough(HDC dc, std::FILE* file) {
  if (!passThrough(dc, "initgraphics\n")) return false;
  for (std::string line; !(line = readLine(file, kMaxPostScriptLine)).empty();) {
    if (!passThrough(dc, line)) return false;
  }
  return std::ferror(file) == 0;
}

bool understandsPostScript(HDC dc) {
  const int escape = PASSTHROUGH;
  const auto* query = reinterpret_cast<const char*>(&escape);
  return Escape(dc, QUERYESCSUPPORT, sizeof escape, query, nullptr) > 0;
}

}  // namespace

bool PrintTextFile(const char* path) {
  const File file(std::fopen(path, "r"));
  const auto printer = file ? openDefaultPrinter() : std::nullopt;
  if (!printer) return false;
  HDC dc = printer->dc.get();
  return startDocument(dc, "PRINTER OUTPUT", nullptr) &&
         endDocument(dc, printLines(dc, file.get()));
}

bool PrintPostScriptFile(const char* path) {
  const File file(std::fopen(path, "rb"));
  const auto printer = file ? openDefaultPrinter() : std::nullopt;
  if (!printer) return false;
  HDC dc = printer->dc.get();
  return understandsPostScript(dc) &&
         startDocument(dc, "POSTSCRIPT OUTPUT", isWindows95() ? "RAW" : nullptr) &&
         endDocument(dc, passLinesThrough(dc, file.get()));
}
