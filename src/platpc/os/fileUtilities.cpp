// The primitives on a file or directory that is named by a path object.
#include <io.h>

#include <array>

#include "base/pd.h"
#include "ext/primUtils.h"
#include "mman/boxing.h"
#include "platpc/gfx/filePrinting.h"
#include "platpc/os/clocks.h"
#include "platpc/os/files.h"
#include "platpc/os/ioProtocol.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

constexpr int kIOPrintingFailed = -1;

bool exists(const Text& path) { return _access(path.cString(), F_OK) == 0; }

Oop answerResult(Oop receiver, IOResult result, int argumentCount) {
  return result.failed() ? failWithOsError(result.error, argumentCount) : receiver;
}

// Hands `answer` the path and its attributes, or fails the primitive.
template <typename Answer>
Oop withAttributes(Oop receiver, Word pathLimit, int argumentCount, Answer answer) {
  const auto path = pathOf(receiver, pathLimit);
  if (!path) return fail(Failure::badReceiver, argumentCount);
  const DWORD attributes = GetFileAttributesA(path->cString());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return failWithOsError(lastError().error, argumentCount);
  }
  return answer(path->cString(), attributes);
}

// A file system that does not keep a time leaves it zero.
Word secondsOf(const FILETIME& time) {
  return time.dwLowDateTime == 0 && time.dwHighDateTime == 0 ? 0 : FileToSmalltalkTime(time);
}

// The root of a drive exists, but in no directory, and so has neither dates nor a size.
Oop getDates(Oop receiver) {
  const auto path = pathOf(receiver, kPathLimit);
  if (!path) return fail(Failure::badReceiver, 0);
  WIN32_FIND_DATAA entry;
  const IOResult found = findEntry(*path, entry);
  if (found.failed() && !exists(*path)) return failWithOsError(found.error, 0);
  std::array<Word, 3> dates{};
  if (!found.failed()) {
    dates = {secondsOf(entry.ftLastAccessTime), secondsOf(entry.ftLastWriteTime)};
  }
  return answerAllocated(newByteArray(&dates, sizeof dates), 0);
}

Oop primFileSize(Oop receiver) {
  const auto path = pathOf(receiver, kShortPathLimit);
  if (!path) return fail(Failure::badReceiver, 0);
  OsError error = 0;
  const auto bytes = bFileSize(path->cString(), error);
  if (!bytes && error != 0) return failWithOsError(error, 0);
  return answerAllocated(unsignedObject(bytes.value_or(0)), 0);
}

Oop deleteFile(Oop receiver) {
  return withAttributes(receiver, kPathLimit, 0, [=](const char* path, DWORD attributes) {
    const auto erase =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryA : DeleteFileA;
    return answerResult(receiver, resultOf(erase(path)), 0);
  });
}

Oop isDirectory(Oop receiver) {
  return withAttributes(receiver, kShortPathLimit, 0, [](const char*, DWORD attributes) {
    return booleanOop((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  });
}

Oop isWritable(Oop receiver) {
  return withAttributes(receiver, kPathLimit, 0, [](const char*, DWORD attributes) {
    return booleanOop((attributes & FILE_ATTRIBUTE_READONLY) == 0);
  });
}

Oop setWritable(Oop receiver, Oop flag) {
  if (!isBoolean(flag)) return fail(Failure::badArgument, 1);
  return withAttributes(receiver, kPathLimit, 1, [=](const char* path, DWORD attributes) {
    const DWORD changed = flag == trueOop() ? attributes & ~FILE_ATTRIBUTE_READONLY
                                            : attributes | FILE_ATTRIBUTE_READONLY;
    return answerResult(receiver, resultOf(SetFileAttributesA(path, changed)), 1);
  });
}

Oop renameFile(Oop receiver, Oop other) {
  if (objectClass(other) != objectClass(receiver)) return fail(Failure::badArgument, 1);
  const auto from = pathOf(receiver, kShortPathLimit);
  if (!from) return fail(Failure::badReceiver, 1);
  const auto to = pathOf(other, kShortPathLimit);
  if (!to) return fail(Failure::badArgument, 1);
  return answerResult(receiver, resultOf(MoveFileA(from->cString(), to->cString())), 1);
}

Oop makeDir(Oop receiver) {
  const auto path = pathOf(receiver, kPathLimit);
  if (!path) return fail(Failure::badReceiver, 0);
  return answerResult(receiver, resultOf(CreateDirectoryA(path->cString(), &inheritable)), 0);
}

Oop defaultDir(Oop /*receiver*/) {
  Text path;
  if (GetCurrentDirectoryA(path.chars.size(), path.chars.data()) == 0) {
    return failWithOsError(lastError().error, 0);
  }
  return answerAllocated(STString(path.cString()), 0);
}

Oop fileExists(Oop receiver) {
  const auto path = pathOf(receiver, kPathLimit);
  return path ? booleanOop(exists(*path)) : fail(Failure::badReceiver, 0);
}

template <bool print(const char*)>
Oop primPrintFile(Oop receiver, Oop holder) {
  if (!isErrorHolder(holder)) return fail(Failure::general, 1);
  const auto path = pathOf(receiver, kShortPathLimit);
  if (!path) return failInto(holder, kIOBadArgument, 1);
  if (namesMissingDrive(path->cString())) return failInto(holder, kIOBadDrive, 1);
  if (!print(path->cString())) return failInto(holder, kIOPrintingFailed, 1);
  return succeedInto(holder, receiver);
}

}  // namespace

IOResult expandPath(const Text& path, Text& fullPath) {
  SetLastError(ERROR_INVALID_NAME);  // an empty path fails without giving a reason
  const DWORD length =
      GetFullPathNameA(path.cString(), kPathLimit + 1, fullPath.chars.data(), nullptr);
  if (length > kPathLimit) return {.error = ERROR_FILENAME_EXCED_RANGE};
  return resultOf(length > 0);
}

IOResult findEntry(const Text& path, WIN32_FIND_DATAA& entry) {
  HANDLE search = FindFirstFileA(path.cString(), &entry);
  if (search == INVALID_HANDLE_VALUE) return lastError();
  FindClose(search);
  return {};
}

void initFileUtilityPrims() {
  addCPrimitives({
      {770, primPrintFile<PrintPostScriptFile>},
      {771, primPrintFile<PrintTextFile>},
      {1600, getDates},
      {1601, deleteFile},
      {1602, isDirectory},
      {1603, renameFile},
      {1604, makeDir},
      {1605, defaultDir},
      {1606, primFileSize},
      {1607, isWritable},
      {1608, setWritable},
      {1609, fileExists},
  });
}
