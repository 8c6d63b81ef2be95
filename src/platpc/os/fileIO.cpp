// The primitives on an open file. Reading, writing, closing and waiting also serve sockets.
#include <array>

#include "base/pd.h"
#include "mman/boxing.h"
#include "platpc/os/files.h"
#include "platpc/os/ioProtocol.h"
#include "platpc/os/sockets.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

constexpr int kBufferBytes = 512;
constexpr int kPositionAtEnd = -1;

struct AccessMode {
  DWORD rights;
  bool append;
};

// The image chooses from these two by index.
constexpr std::array<AccessMode, 5> kAccessModes = {{
    {GENERIC_READ, false},
    {GENERIC_WRITE, false},
    {GENERIC_READ | GENERIC_WRITE, false},
    {GENERIC_WRITE, true},
    {GENERIC_READ | GENERIC_WRITE, true},
}};
constexpr std::array<DWORD, 5> kDispositions = {OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING,
                                                CREATE_ALWAYS, CREATE_NEW};

Oop answerResult(Oop accessor, IOResult result, Oop answer, int argumentCount) {
  return result.failed() ? failInto(accessor, result.error, argumentCount)
                         : succeedInto(accessor, answer);
}

// Answers the new position.
IOResult moveTo(HANDLE file, LONG distance, DWORD origin) {
  const DWORD position = SetFilePointer(file, distance, nullptr, origin);
  return position != INVALID_SET_FILE_POINTER ? IOResult{position} : lastError();
}

// Answers the handle.
IOResult openFile(const char* path, AccessMode mode, DWORD disposition) {
  HANDLE file = CreateFileA(path, mode.rights, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                            disposition, FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError();
  const IOResult moved = mode.append ? moveTo(file, 0, FILE_END) : IOResult{};
  if (!moved.failed()) return {addressOf(file)};
  CloseHandle(file);
  return moved;
}

IOResult readFrom(IOBlock& block, std::span<Byte> buffer) {
  if (block.kind == IOKind::socket) return bDoSockRecvFunc(block, buffer);
  DWORD count = 0;
  if (!ReadFile(block.windowsHandle(), buffer.data(), buffer.size(), &count, nullptr)) {
    return lastError();
  }
  return {count};
}

IOResult writeTo(IOBlock& block, std::span<Byte> buffer) {
  if (block.kind == IOKind::socket) return bDoSockSendFunc(block, buffer);
  if (block.append) {
    const IOResult moved = moveTo(block.windowsHandle(), 0, FILE_END);
    if (moved.failed()) return moved;
  }
  DWORD count = 0;
  if (!WriteFile(block.windowsHandle(), buffer.data(), buffer.size(), &count, nullptr)) {
    return lastError();
  }
  return {count};
}

Oop bufferSize(Oop accessor) {
  const bool hasDescriptor = hasSlots(accessor, AccessorField::count) &&
                             isSmallInteger(slotAt(accessor, AccessorField::handle));
  if (!hasDescriptor && accessorBlock(accessor) == nullptr) {
    return failInto(accessor, kIOBadArgument, 0);
  }
  return succeedInto(accessor, smallInteger(kBufferBytes));
}

Oop fileOpen(Oop /*receiver*/, Oop name, Oop access, Oop creation, Oop holder) {
  if (!isErrorHolder(holder)) return fail(Failure::general, 4);
  const auto path = platformText(name, kShortPathLimit);
  if (!path || !isSmallIntegerIn(access, 0, kAccessModes.size() - 1) ||
      !isSmallIntegerIn(creation, 0, kDispositions.size() - 1)) {
    return failInto(holder, kIOBadArgument, 4);
  }
  const AccessMode mode = kAccessModes[intValue(access)];
  const IOResult opened = openFile(path->cString(), mode, kDispositions[intValue(creation)]);
  if (opened.failed()) return failInto(holder, opened.error, 4);

  const NewIOBlock file = newNamedIOBlock(IOKind::file, opened.value);
  if (file.block == nullptr) {
    CloseHandle(pointerAt<void>(opened.value));
    return failInto(holder, kIONoMemory, 4);
  }
  file.block->append = mode.append;
  file.block->readOnly = (mode.rights & GENERIC_WRITE) == 0;
  return succeedInto(holder, file.name);
}

Oop fileClose(Oop accessor) {
  IOBlock* block = accessorBlock(accessor);
  if (block == nullptr) return failInto(accessor, kIOBadArgument, 0);
  const IOResult closed = block->kind == IOKind::socket
                              ? closeSocket(block->handle)
                              : resultOf(CloseHandle(block->windowsHandle()));
  freeIOBlock(block);
  return answerResult(accessor, closed, accessor, 0);
}

template <IOResult transfer(IOBlock&, std::span<Byte>)>
Oop fileTransfer(Oop accessor, Oop buffer, Oop start, Oop count) {
  IOBlock* block = accessorBlock(accessor);
  const auto bytes = transferRange(buffer, start, count, 1);
  if (block == nullptr || !bytes) return failInto(accessor, kIOBadArgument, 3);
  const IOResult moved = transfer(*block, *bytes);
  return answerResult(accessor, moved, smallInteger(moved.value), 3);
}

constexpr auto fileRead = fileTransfer<readFrom>;
constexpr auto fileWrite = fileTransfer<writeTo>;

Oop fileSeek(Oop accessor, Oop position) {
  const IOBlock* block = accessorBlock(accessor);
  if (block == nullptr || !(isNil(position) || isCount(position))) {
    return failInto(accessor, kIOBadArgument, 1);
  }
  HANDLE file = block->windowsHandle();
  if (isNil(position)) {
    return answerResult(accessor, moveTo(file, 0, FILE_END), smallInteger(kPositionAtEnd), 1);
  }
  return answerResult(accessor, moveTo(file, intValue(position), FILE_BEGIN), position, 1);
}

Oop fileTruncate(Oop accessor, Oop size) {
  const IOBlock* block = accessorBlock(accessor);
  if (block == nullptr || !isCount(size)) return failInto(accessor, kIOBadArgument, 1);
  IOResult result = moveTo(block->windowsHandle(), intValue(size), FILE_BEGIN);
  if (!result.failed()) result = resultOf(SetEndOfFile(block->windowsHandle()));
  return answerResult(accessor, result, accessor, 1);
}

Oop ioaCommit(Oop accessor) {
  const IOBlock* block = accessorBlock(accessor);
  if (block == nullptr) return failInto(accessor, kIOBadArgument, 0);
  const IOResult flushed = resultOf(block->readOnly || FlushFileBuffers(block->windowsHandle()));
  return answerResult(accessor, flushed, accessor, 0);
}

Oop getSize(Oop accessor) {
  const IOBlock* block = accessorBlock(accessor);
  if (block == nullptr) return failInto(accessor, kIOBadArgument, 0);
  SetLastError(NO_ERROR);  // the value that means failure is also a size
  const DWORD bytes = GetFileSize(block->windowsHandle(), nullptr);
  if (bytes == INVALID_FILE_SIZE && lastError().failed()) {
    return failInto(accessor, lastError().error, 0);
  }
  const Oop size = unsignedObject(bytes);
  return size != Oop::none ? succeedInto(accessor, size) : fail(Failure::noMemory, 0);
}

// The region starts at the file's position.
Oop lockOrUnlock(Oop accessor, Oop lock, Oop length) {
  const IOBlock* block = accessorBlock(accessor);
  if (block == nullptr || !isBoolean(lock) || !isCount(length)) {
    return failInto(accessor, kIOBadArgument, 2);
  }
  IOResult result = moveTo(block->windowsHandle(), 0, FILE_CURRENT);
  if (!result.failed()) {
    const auto change = lock == trueOop() ? LockFile : UnlockFile;
    result = resultOf(change(block->windowsHandle(), result.value, 0, intValue(length), 0));
  }
  return answerResult(accessor, result, accessor, 2);
}

// Answers whether the Semaphore was signalled at once. A file has no events.
Oop setSem(Oop accessor, Oop semaphore, Oop forWrite) {
  const IOBlock* block = accessorBlock(accessor);
  if (block == nullptr || !isBoolean(forWrite) ||
      !(isNil(semaphore) || isKindOf(semaphore, registry(Slot::semaphoreClass)))) {
    return failInto(accessor, kIOBadArgument, 2);
  }
  const IOSem& sem = forWrite == trueOop() ? block->writeSem : block->readSem;
  const bool signalled = block->kind == IOKind::socket && awaitIOSem(sem, semaphore);
  return succeedInto(accessor, booleanOop(signalled));
}

void initFileIOPrims() {
  bInitIOSemRegistry();
  addCPrimitives({
      {611, bufferSize},
      {650, fileOpen},
      {651, fileClose},
      {660, fileRead},
      {661, fileWrite},
      {662, fileSeek},
      {664, fileTruncate},
      {665, ioaCommit},
      {666, getSize},
      {667, lockOrUnlock},
      {668, setSem},
      {679, fileRead},
      {680, fileWrite},
      {685, setSem},
  });
}

}  // namespace

void initNewIO() {
  initFileIOPrims();
  initFileUtilityPrims();
  initDirectoryPrims();
  initVolumePrims();
  initProcessInfoPrims();
  initSocketPrims();
}
