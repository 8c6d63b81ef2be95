// How the file and socket primitives take their operands from the image and tell it their outcome.
//
//   accessor       field 0: the outcome of the last call   field 1: the handle ByteArray
//   error holder   field 0: the outcome of the last call
//   path object    field 0: the path
//
// An outcome is nil for success, else an error number, and then the primitive also fails.
#pragma once

#include <optional>
#include <span>

#include "base/failure.h"
#include "base/text.h"
#include "platpc/os/ioBlocks.h"

struct AccessorField {
  enum : Word { outcome, handle, count };
};

// Error numbers of our own. Any other comes from Windows or WinSock.
constexpr int kIONoMemory = 12;
constexpr int kIOBadArgument = 22;

// The class that the image has named for its error holders.
inline Slot errorHandlerClassX = Slot::none;

bool isErrorHolder(Oop oop);

// The open file or socket that any oop has as its handle, or null.
IOBlock* accessorBlock(Oop accessor);

// The bytes of a buffer from the one-based `start` on, if all three are sound.
std::optional<std::span<Byte>> transferRange(Oop buffer, Oop start, Oop count, int leastCount);

// Two limits on the characters of a path are in use.
constexpr Word kShortPathLimit = 256;
constexpr Word kPathLimit = MAX_PATH;

// A string, and the path of a path object, in the platform's encoding.
std::optional<Text> platformText(Oop string, Word limit);
std::optional<Text> pathOf(Oop pathObject, Word limit);

// The elements of an Array, or of an object that is read like one; none for any other oop.
std::span<const Oop> arrayElements(Oop oop);

// The failure of the call to Windows that has just been made.
inline IOResult lastError() { return {.error = static_cast<int>(GetLastError())}; }
inline IOResult resultOf(BOOL succeeded) { return succeeded ? IOResult{} : lastError(); }

// Each of these ends a primitive. `holder` is an accessor or an error holder.
[[nodiscard]] Oop succeedInto(Oop holder, Oop answer);
[[nodiscard]] Oop failInto(Oop holder, int error, int argumentCount,
                           Failure failure = Failure::general);
[[nodiscard]] Oop failWithOsError(int error, int argumentCount);
[[nodiscard]] Oop failIntoWithOsError(Oop holder, int error, int argumentCount);
