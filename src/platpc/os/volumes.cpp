// The primitives on drives and their file systems.
#include <windows.h>
#include <winnetwk.h>

#include <cctype>

#include "platpc/os/files.h"
#include "platpc/os/ioProtocol.h"
#include "platpc/os/lateBinding.h"
#include "platpc/os/platform.h"
#include "platpc/os/stringList.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

constexpr Byte kFirstVersionWithNetworkNames = 4;

// The defaults describe a drive that exists but cannot be read, such as one without a disk.
struct Volume {
  PathBuffer fileSystem{"FAT"};
  DWORD longestComponent = 12;
  DWORD flags = 0;
};

bool hasDrive(int letter) {
  return letter >= 'A' && letter <= 'Z' && (GetLogicalDrives() >> (letter - 'A') & 1) != 0;
}

// Like C:\ or \\server\share\, with the last backslash.
std::optional<Text> volumeRoot(std::string_view fullPath) {
  if (startsWithDrive(fullPath)) return Text::format("%c:\\", fullPath.front());
  if (!isNetworkPath(fullPath)) return std::nullopt;
  const auto serverEnd = fullPath.find('\\', 2);
  if (serverEnd == std::string_view::npos) return std::nullopt;
  const auto share = fullPath.substr(0, fullPath.find('\\', serverEnd + 1));
  return Text::format("%.*s\\", static_cast<int>(share.size()), share.data());
}

std::optional<Volume> volumeOf(Oop pathString) {
  const auto path = platformText(pathString, kPathLimit);
  Text fullPath;
  if (!path || expandPath(*path, fullPath).failed()) return std::nullopt;
  const auto root = volumeRoot(fullPath.cString());
  if (!root) return std::nullopt;
  Volume volume;
  if (GetVolumeInformationA(root->cString(), nullptr, 0, nullptr, &volume.longestComponent,
                            &volume.flags, volume.fileSystem.data(), volume.fileSystem.size())) {
    return volume;
  }
  if (namesMissingDrive(root->cString())) return std::nullopt;
  return Volume{};
}

Oop fileSystem(Oop /*receiver*/, Oop path) {
  const auto volume = volumeOf(path);
  if (!volume) return fail(Failure::badArgument, 1);
  return answerAllocated(STString(volume->fileSystem.data()), 1);
}

Oop fileSystemAttributes(Oop /*receiver*/, Oop path) {
  const auto volume = volumeOf(path);
  if (!volume) return fail(Failure::badArgument, 1);
  const auto has = [flags = volume->flags](DWORD flag) { return booleanOop((flags & flag) != 0); };
  const Oop attributes = newArrayOf({
      STString(volume->fileSystem.data()),
      smallInteger(volume->longestComponent),
      smallInteger(kPathLimit),
      has(FILE_CASE_PRESERVED_NAMES),
      has(FILE_CASE_SENSITIVE_SEARCH),
      has(FILE_UNICODE_ON_DISK),
      has(FILE_PERSISTENT_ACLS),
      has(FILE_FILE_COMPRESSION),
      has(FILE_VOLUME_IS_COMPRESSED),
  });
  return answerAllocated(attributes, 1);
}

// A remote drive goes by its network name.
Text volumeString(char letter) {
  const Text root = Text::format("%c:\\", letter);
  if (winMajorVersion < kFirstVersionWithNetworkNames ||
      GetDriveTypeA(root.cString()) != DRIVE_REMOTE) {
    return root;
  }
  PathBuffer networkName{};
  DWORD size = networkName.size();
  static auto* const getConnection =
      systemFunction<decltype(WNetGetConnectionA)>("mpr.dll", "WNetGetConnectionA");
  if (getConnection == nullptr) return root;
  const DWORD error =
      getConnection(Text::format("%c:", letter).cString(), networkName.data(), &size);
  return error == NO_ERROR ? Text::format("%s\\", networkName.data()) : root;
}

Oop volumeStrings() {
  StringList volumes;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (hasDrive(letter)) volumes.add(volumeString(letter).cString());
  }
  return volumes.asArray();
}

Oop getVolumeStrings(Oop /*receiver*/) { return answerAllocated(volumeStrings(), 0); }

}  // namespace

bool namesMissingDrive(std::string_view path) {
  return startsWithDrive(path) && !hasDrive(std::toupper(static_cast<Byte>(path.front())));
}

void initVolumePrims() {
  addCPrimitives({
      {1620, fileSystem},
      {1621, getVolumeStrings},
      {1622, fileSystemAttributes},
  });
}
