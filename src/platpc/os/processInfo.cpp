// What the image may ask about the process that it runs in, and its greeting to the platform.
#include <cstdlib>

#include "mman/boxing.h"
#include "mman/registrySlots.h"
#include "platpc/os/files.h"
#include "platpc/os/ioProtocol.h"
#include "platpc/os/platform.h"
#include "platpc/os/stringList.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

constexpr Word kLanguageChars = 32;
constexpr Word kInformElements = 3;  // the class of error holders comes first

Oop arrayOfStrings(std::span<const char* const> texts) {
  StringList list;
  for (const char* text : texts) list.add(text);
  return list.asArray();
}

Oop getLanguage(Oop /*receiver*/) {
  std::array<char, kLanguageChars> name{};
  const DWORD length = GetProfileStringA("intl", "sLanguage", "eng", name.data(), name.size());
  if (length == 0) return fail(Failure::noMemory, 0);
  return answerAllocated(STStringWithSize(name.data(), length), 0);
}

Oop primEnvironment(Oop /*receiver*/) {
  Word count = 0;
  while (_environ != nullptr && _environ[count] != nullptr) ++count;
  const Oop entries = count > 0 ? arrayOfStrings({_environ, count}) : Oop::none;
  return entries != Oop::none ? entries : fail(Failure::general, 0);
}

Oop commandLineArguments(Oop /*receiver*/) { return answerAllocated(arrayOfStrings(argList), 0); }

Oop primProcessId(Oop /*receiver*/) {
  return answerAllocated(unsignedObject(GetCurrentProcessId()), 0);
}

const char* platformWord() {
  switch (winPlatformId) {
    case WinPlatform::windowsNT: return "nt";
    case WinPlatform::windows95: return "95";
    case WinPlatform::win32s: return "win32s";
  }
  return "unknown";
}

// The image names its class of error holders and learns which platform this is.
Oop newIOinform(Oop /*receiver*/, Oop classes) {
  if (arrayElements(classes).size() != kInformElements) return fail(Failure::general, 1);
  const Oop holderClass = arrayElements(classes).front();
  const Oop description = STString(
      Text::format("win32 V%d.%d %s i386", winMajorVersion, winMinorVersion, platformWord())
          .cString());
  const Slot slot = description != Oop::none ? allocSysOopSlot() : Slot::none;
  if (slot == Slot::none) return fail(Failure::general, 1);
  errorHandlerClassX = slot;
  registerSysOop(holderClass, slot);
  return description;
}

}  // namespace

void initProcessInfoPrims() {
  addCPrimitives({
      {471, getLanguage},
      {690, primEnvironment},
      {691, commandLineArguments},
      {692, primProcessId},
      {699, newIOinform},
  });
}
