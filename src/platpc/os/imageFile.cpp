// The one open image file. A snapshot never writes over the file that it replaces, which may be the
// user's only good image: it writes a draft in the same folder, and a rename puts that in place.
#include <io.h>

#include <algorithm>
#include <string_view>

#include "base/pd.h"
#include "base/text.h"
#include "platpc/os/platform.h"
#include "platpc/ui/herald.h"

namespace {

HANDLE imageFileHandle = INVALID_HANDLE_VALUE;
Text draftName;  // empty when there is no draft

OsError lastError() { return static_cast<OsError>(GetLastError()); }
OsError errorUnless(BOOL succeeded) { return succeeded ? 0 : lastError(); }

OsError openImage(const char* name, DWORD access, DWORD sharing, DWORD creation) {
  imageFileHandle =
      CreateFileA(name, access, sharing, nullptr, creation, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return errorUnless(imageFileHandle != INVALID_HANDLE_VALUE);
}

// Calls create(path) with names beside `name` until one is not taken. The names suit a file system
// that allows eight characters and three.
template <typename Create>
OsError createBeside(std::string_view name, Text& path, Create create) {
  constexpr Word kNames = 0x1000000;
  constexpr Word kAttempts = 1000;
  const int folderLength = static_cast<int>(name.find_last_of("\\/:") + 1);
  OsError error = ERROR_FILE_EXISTS;
  for (Word i = 0; i < kAttempts; ++i) {
    const Word number = (GetCurrentProcessId() * kAttempts + i) % kNames;
    path = Text::format("%.*sZB%06X.TMP", folderLength, name.data(), number);
    error = create(path.cString());
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (error != 0) path = {};
  return error;
}

// Windows lets nobody write to a file with the read-only attribute, nor rename another over it. An
// administrator under Wine may do both, so the attribute is asked for as well.
OsError refusalToReplace(const char* name) {
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  const OsError refusal = openImage(name, GENERIC_WRITE, 0, OPEN_EXISTING);
  pdCloseImage();
  return refusal != ERROR_FILE_NOT_FOUND ? refusal : 0;
}

OsError openDraft(const char* name) {
  // A file that is locked or read-only is not ours to replace, and it is better to learn it now.
  if (const OsError refusal = refusalToReplace(name)) return refusal;
  return createBeside(name, draftName, [](const char* path) {
    return openImage(path, GENERIC_WRITE, 0, CREATE_NEW);
  });
}

// Only Windows NT can rename over a file. Elsewhere the old one steps aside first, and comes back
// if the draft cannot take its name.
OsError replaceWithDraft(const char* name) {
  const char* draft = draftName.cString();
  if (isWindowsNT()) return errorUnless(MoveFileExA(draft, name, MOVEFILE_REPLACE_EXISTING));

  Text aside;
  const OsError notAside = createBeside(
      name, aside, [name](const char* path) { return errorUnless(MoveFileA(name, path)); });
  if (notAside != 0 && notAside != ERROR_FILE_NOT_FOUND) return notAside;
  const OsError error = errorUnless(MoveFileA(draft, name));
  if (notAside == 0 && error == 0) DeleteFileA(aside.cString());
  if (notAside == 0 && error != 0) MoveFileA(aside.cString(), name);
  return error;
}

Word readPiece(std::span<Byte> piece) {
  DWORD count = 0;
  ReadFile(imageFileHandle, piece.data(), piece.size(), &count, nullptr);
  return count;
}

}  // namespace

const OsError kNotInCodePage = ERROR_NO_UNICODE_TRANSLATION;

OsError pdOpenImage(const char* name, ImageAccess access) {
  pdCloseImage();
  if (access == ImageAccess::writing) return openDraft(name);
  const DWORD sharing = profileInt("SnapshotFileShared", FILE_SHARE_READ);
  return openImage(name, GENERIC_READ, sharing, OPEN_EXISTING);
}

std::uint64_t pdImageBytes() {
  DWORD high = 0;
  const DWORD low = GetFileSize(imageFileHandle, &high);
  if (low == INVALID_FILE_SIZE && lastError() != 0) return 0;
  return ULARGE_INTEGER{{low, high}}.QuadPart;
}

OsError pdCloseImage() {
  if (imageFileHandle == INVALID_HANDLE_VALUE) return 0;
  const OsError error = errorUnless(CloseHandle(imageFileHandle));
  imageFileHandle = INVALID_HANDLE_VALUE;
  return error;
}

Word pdRead(std::span<Byte> buffer) {
  if (gblhwndHerald == nullptr) return readPiece(buffer);

  // The logo shows the progress of a long read.
  constexpr Word kPieceBytes = 256 * 1024;
  Word total = 0;
  for (Word offset = 0; offset < buffer.size(); offset += kPieceBytes) {
    SendMessageA(gblhwndHerald, kHeraldProgressMessage, 0, 0);
    total += readPiece(buffer.subspan(offset, std::min(kPieceBytes, buffer.size() - offset)));
  }
  return total;
}

// A disk that fills up takes what fits, and only the next write says why it takes no more.
OsError pdWrite(std::span<const Byte> bytes) {
  while (!bytes.empty()) {
    DWORD count = 0;
    if (!WriteFile(imageFileHandle, bytes.data(), bytes.size(), &count, nullptr)) {
      return lastError() != 0 ? lastError() : kShortWrite;
    }
    if (count == 0) return kShortWrite;
    bytes = bytes.subspan(count);
  }
  return errorUnless(FlushFileBuffers(imageFileHandle));
}

bool pdBlessSnapshot(const char* name, Word expectedBytes, OsError& error) {
  const bool isComplete = bFileSize(draftName.cString(), error) == expectedBytes;
  error = isComplete ? replaceWithDraft(name) : 0;
  if (!isComplete || error != 0) return false;
  draftName = {};
  return true;
}

void pdDiscardSnapshot() {
  pdCloseImage();
  if (*draftName.cString() != '\0') DeleteFileA(draftName.cString());
  draftName = {};
}

std::optional<Word> bFileSize(const char* name, OsError& error) {
  error = 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  if (search == INVALID_HANDLE_VALUE) {
    if (_access(name, 0) != 0) error = lastError();
    return std::nullopt;
  }
  FindClose(search);
  return found.nFileSizeLow;
}
