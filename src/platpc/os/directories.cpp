// The primitives that list a directory: all at once, or an entry at a time through a search handle.
#include "platpc/os/files.h"
#include "platpc/os/ioProtocol.h"
#include "platpc/os/platform.h"
#include "platpc/os/stringList.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

constexpr int kIONotADirectory = 20;

// ---- All at once ----

// Turns the path of a directory into the pattern of its entries.
IOResult appendEntryPattern(Text& path) {
  const std::string_view name = path.cString();
  if (namesMissingDrive(name)) return {.error = kIOBadDrive};
  // No search finds a share, a root or a directory that is named by dots, so they go unchecked.
  const bool isComplete = name.ends_with('\\') || (name.ends_with(':') && !isNetworkPath(name));
  if (!isComplete && !isNetworkPath(name) && !name.ends_with('.')) {
    WIN32_FIND_DATAA entry;
    const IOResult found = findEntry(path, entry);
    if (found.failed()) return found;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return {.error = kIONotADirectory};
    }
  }
  path.append("%s%s", isComplete ? "" : "\\", allFilesPattern());
  return {};
}

struct Listing {
  Oop names = Oop::none;
  int error = 0;
};

// One pass, so that the answer is whole even if the directory changes meanwhile.
Listing listEntries(const Text& pattern) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.cString(), &entry);
  if (search == INVALID_HANDLE_VALUE) return {.error = lastError().error};
  StringList names;
  do {
    const std::string_view name = entry.cFileName;
    if (name != "." && name != "..") names.add(name);
  } while (FindNextFileA(search, &entry));
  const int error = lastError().error;
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? Listing{names.asArray()} : Listing{.error = error};
}

Oop listDir(Oop receiver) {
  auto path = pathOf(receiver, kShortPathLimit);
  if (!path) return fail(Failure::badReceiver, 0);
  const IOResult prepared = appendEntryPattern(*path);
  if (prepared.failed()) return failWithOsError(prepared.error, 0);
  const Listing listing = listEntries(*path);
  return listing.error != 0 ? failWithOsError(listing.error, 0) : answerAllocated(listing.names, 0);
}

// ---- An entry at a time ----

IOBlock* searchNamed(Oop name) {
  IOBlock* block = ioBlockNamed(name);
  return block != nullptr && block->kind == IOKind::search ? block : nullptr;
}

Oop firstFileOfDirectory(Oop receiver, Oop handleBytes, Oop holder) {
  if (!isErrorHolder(holder)) return fail(Failure::general, 2);
  const auto path = pathOf(receiver, kPathLimit);
  if (!path || !canNameIOBlock(handleBytes)) return failInto(holder, kIOBadArgument, 2);

  Text pattern;
  const IOResult expanded = expandPath(*path, pattern);
  if (expanded.failed()) return failInto(holder, expanded.error, 2);
  const bool isRoot = std::string_view(pattern.cString()).ends_with('\\');
  pattern.append("%s%s", isRoot ? "" : "\\", allFilesPattern());
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.cString(), &entry);
  if (search == INVALID_HANDLE_VALUE) return failInto(holder, lastError().error, 2);

  const Oop name = STString(entry.cFileName);
  const IOBlock* block =
      name != Oop::none ? initIOBlock(IOKind::search, addressOf(search)) : nullptr;
  if (block == nullptr) {
    FindClose(search);
    return failInto(holder, kIONoMemory, 2);
  }
  nameIOBlock(handleBytes, *block);
  return succeedInto(holder, name);
}

Oop nextFileOfDirectory(Oop /*receiver*/, Oop handleBytes, Oop holder) {
  if (!isErrorHolder(holder)) return fail(Failure::general, 2);
  const IOBlock* block = searchNamed(handleBytes);
  if (block == nullptr) return failInto(holder, kIOBadArgument, 2);
  WIN32_FIND_DATAA entry;
  const IOResult found = resultOf(FindNextFileA(block->windowsHandle(), &entry));
  if (found.error == ERROR_NO_MORE_FILES) return succeedInto(holder, nilOop());
  if (found.failed()) return failInto(holder, found.error, 2);
  const Oop name = STString(entry.cFileName);
  return name != Oop::none ? succeedInto(holder, name) : failInto(holder, kIONoMemory, 2);
}

// Success leaves the holder alone, so that it still tells why the search was given up.
Oop closeSearchHandle(Oop receiver, Oop handleBytes, Oop holder) {
  if (!isErrorHolder(holder)) return fail(Failure::general, 2);
  IOBlock* block = searchNamed(handleBytes);
  if (block == nullptr) return failInto(holder, kIOBadArgument, 2);
  const IOResult closed = resultOf(FindClose(block->windowsHandle()));
  freeIOBlock(block);
  return closed.failed() ? failInto(holder, closed.error, 2) : receiver;
}

}  // namespace

void initDirectoryPrims() {
  addCPrimitives({
      {736, firstFileOfDirectory},
      {737, nextFileOfDirectory},
      {742, closeSearchHandle},
      {1690, listDir},
  });
}
