#include "platpc/os/commandLine.h"

#include "platpc/os/platform.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/pd.h"
#include "ext/optionParsing.h"
#include "ext/supervisor.h"
#include "platpc/os/lateBinding.h"

namespace {

constexpr UINT kCommandLineResource = 330;
constexpr Byte kFirstVersionWithDesktop = 4;

// Existing shortcuts may rely on the cut at 255 characters.
std::array<char, 256> commandLine;
std::array<const char*, 32> argumentWords;
std::array<char, MAX_PATH + sizeof ".IM"> DefaultImageName;
PathBuffer fullImageName;

void splitCommandLine(const char* line) {
  lstrcpynA(commandLine.data(), line, commandLine.size());
  if (commandLine[0] == '\0') {
    LoadStringA(gblhInstance, kCommandLineResource, commandLine.data(), commandLine.size());
  }
  argumentWords[0] = ExeName.data();
  std::size_t count = 1;
  if (commandLine[0] == '\0') {
    std::snprintf(DefaultImageName.data(), DefaultImageName.size(), "%s.IM", AppName.data());
    argumentWords[count++] = DefaultImageName.data();
  } else {
    count += parseCommandLine(commandLine.data(), std::span(argumentWords).subspan(1));
  }
  argList = std::span(argumentWords).first(count);
}

// Copies the name that follows the prefix. It always fits: the whole command line would.
bool takeFileOption(const char* option, std::string_view prefix, PathBuffer& name) {
  static_assert(sizeof commandLine <= sizeof name);
  if (_strnicmp(option, prefix.data(), prefix.size()) != 0) return false;
  lstrcpynA(name.data(), option + prefix.size(), name.size());
  return true;
}

// `option` is the word without its dash. Answers whether it took `next` for its value.
bool applyOption(const char* option, const char* next) {
  if (*option == 'V' || *option == 'v') {
    reportVersionOnly = true;
  } else if (_stricmp(option, "NOLOGO") == 0) {
    noLogoScreen = logoBitmap[0] == '\0';
  } else if (takeFileOption(option, "LOGO:", logoBitmap)) {
    noLogoScreen = false;
  } else if (!takeFileOption(option, "SOUND:", logoSound)) {
    const bool hasOwnValue = std::strlen(option) > 1;
    setOption(*option != '\0' ? *option : ' ', hasOwnValue ? option + 1 : next);
    return !hasOwnValue;
  }
  return false;
}

bool isDesktopFolder(const PathBuffer& folder) {
  if (winMajorVersion < kFirstVersionWithDesktop) return false;
  auto* const locate = systemFunction<decltype(SHGetSpecialFolderLocation)>(
      "shell32.dll", "SHGetSpecialFolderLocation");
  auto* const pathOf =
      systemFunction<decltype(SHGetPathFromIDListA)>("shell32.dll", "SHGetPathFromIDListA");
  LPITEMIDLIST location = nullptr;
  PathBuffer desktop{};
  return locate != nullptr && pathOf != nullptr &&
         SUCCEEDED(locate(nullptr, CSIDL_DESKTOPDIRECTORY, &location)) &&
         pathOf(location, desktop.data()) && lstrcmpiA(desktop.data(), folder.data()) == 0;
}

// An engine started from a shortcut on the desktop works in the image's folder. Answers a name for
// the image that is still good afterwards.
const char* verifyCurrentDirectory(const char* imageName) {
  if (!_fullpath(fullImageName.data(), imageName, fullImageName.size())) return imageName;
  PathBuffer folder = fullImageName;
  constexpr std::size_t kRootLength = sizeof "C:\\" - 1;
  folder[std::max(std::string_view(folder.data()).rfind('\\'), kRootLength)] = '\0';
  PathBuffer current{};
  GetCurrentDirectoryA(current.size(), current.data());
  // The cheap test comes first: the other loads the shell.
  if (lstrcmpiA(folder.data(), current.data()) == 0 || !isDesktopFolder(current)) return imageName;
  SetCurrentDirectoryA(folder.data());
  return fullImageName.data();
}

}  // namespace

std::size_t parseCommandLine(char* line, std::span<const char*> words) {
  std::size_t count = 0;
  while (count < words.size()) {
    line += std::strspn(line, " ");
    if (*line == '\0') break;
    if (*line == '/') *line = '-';
    const char terminator = *line == '\'' || *line == '"' ? *line++ : ' ';
    words[count++] = line;
    // A word's first character belongs to it even if it is the closing quote.
    line = *line != '\0' ? std::strchr(line + 1, terminator) : nullptr;
    if (line == nullptr) break;
    *line++ = '\0';
  }
  return count;
}

void applyCommandLine(const char* line) {
  splitCommandLine(line);
  for (std::size_t i = 1; i < argList.size(); ++i) {
    const char* word = argList[i];
    if (*word == '-') {
      if (applyOption(word + 1, i + 1 < argList.size() ? argList[i + 1] : "")) ++i;
    } else if (loadImageHeader(word)) {
      if (reportVersionOnly) {
        pdReportVersion(vmId, viSig, vmThumb);
        std::exit(1);
      }
      setOption('=', verifyCurrentDirectory(word));
      return;
    }
  }
}
