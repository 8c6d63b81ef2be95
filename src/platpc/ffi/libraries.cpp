// Loading DLLs and finding their functions. The image knows a library by the address of its record.
// Where a thunk partner is bound, a name is first tried as that of a 16-bit DLL.
#include <windows.h>

#include <array>
#include <new>

#include "base/pd.h"
#include "ext/primUtils.h"
#include "mman/boxing.h"
#include "platpc/ffi/partner.h"
#include "platpc/os/ioProtocol.h"
#include "platpc/ui/handleRegistry.h"
#include "prim/functionTables.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

constexpr Word kLongestName = MAX_PATH;
constexpr std::int32_t kLastOrdinal = 0xFFFF;

// The image may read these two words.
struct LibraryRecord {
  BOOL is32bit;
  HMODULE module;  // or a 16-bit handle

  HandleKind handleKind() const { return is32bit ? HandleKind::library : HandleKind::library16; }
};

// The node of an unloaded library leaves the list but is never freed. Were its address used again,
// a stale record would name some other library.
struct LoadedLibrary {
  LibraryRecord record;
  LoadedLibrary* next;
};

LoadedLibrary* loadedLibraries = nullptr;

// The link to the library whose record has this address; null if no loaded library's has.
LoadedLibrary** linkTo(Oop recordAddress) {
  const auto address = unsignedValue(recordAddress);
  for (LoadedLibrary** link = &loadedLibraries; *link != nullptr; link = &(*link)->next) {
    if (addressOf(&(*link)->record) == address) return link;
  }
  return nullptr;
}

LibraryRecord openLibrary(const char* name) {
  const Word module16 = DRUV16LoadLibrary != nullptr ? DRUV16LoadLibrary(name) : 0;
  if (module16 != 0) return {FALSE, pointerAt<HINSTANCE__>(module16)};
  return {TRUE, LoadLibraryA(name)};
}

bool closeLibrary(const LibraryRecord& library) {
  if (library.is32bit) return FreeLibrary(library.module);
  return DRUV16FreeLibrary != nullptr && DRUV16FreeLibrary(addressOf(library.module));
}

Address entryOf(const LibraryRecord& library, const char* nameOrOrdinal) {
  if (library.is32bit) {
    return reinterpret_cast<Address>(GetProcAddress(library.module, nameOrOrdinal));
  }
  if (DRUV16GetProcAddress == nullptr) return 0;
  return DRUV16GetProcAddress(addressOf(library.module), nameOrOrdinal);
}

// A DLL without the entry does not want the table.
bool offerTable(const LibraryRecord& library, const char* entryName, const void* table) {
  auto* const entry = pointerAt<int(const void*)>(entryOf(library, entryName));
  return entry == nullptr || entry(table) == ST_INITIALIZED;
}

bool initializeDLL(const LibraryRecord& library) {
  return !library.is32bit || (offerTable(library, "UPLoadInitialize", &UPFuncPtrs) &&
                              offerTable(library, "qvLoadInitialize", &QVFuncPtrs));
}

// Answers the address of the new record, or none when there is no room.
Oop enterLibrary(const LibraryRecord& library) {
  auto* node = new (std::nothrow) LoadedLibrary{library, loadedLibraries};
  const Oop address = node != nullptr ? unsignedObject(addressOf(&node->record)) : Oop::none;
  if (address == Oop::none || registerHandle(library.module, library.handleKind()) == kNoKey) {
    delete node;
    return Oop::none;
  }
  loadedLibraries = node;
  return address;
}

Oop primLoadLibrary(Oop /*receiver*/, Oop name) {
  std::array<char, kLongestName + 1> path;
  if (!copyToCString(name, path)) return fail(Failure::badArgument, 1);
  const LibraryRecord library = openLibrary(path.data());
  if (library.module == nullptr) return failWithOsError(GetLastError(), 1);
  const Oop address = initializeDLL(library) ? enterLibrary(library) : Oop::none;
  if (address == Oop::none) closeLibrary(library);
  return answerAllocated(address, 1);
}

Oop primUnloadLibrary(Oop receiver, Oop recordAddress) {
  LoadedLibrary** link = linkTo(recordAddress);
  if (link == nullptr) return fail(Failure::badArgument, 1);
  const LibraryRecord& library = (*link)->record;
  unRegisterHandle(library.module, library.handleKind());
  if (!closeLibrary(library)) return failWithOsError(GetLastError(), 1);
  *link = (*link)->next;
  return receiver;
}

Oop primMapExternalName(Oop /*receiver*/, Oop nameOrOrdinal, Oop recordAddress) {
  LoadedLibrary** link = linkTo(recordAddress);
  if (link == nullptr) return fail(Failure::badArgument, 2);
  const LibraryRecord& library = (*link)->record;
  Address entry = 0;
  if (isSmallIntegerIn(nameOrOrdinal, 0, kLastOrdinal)) {
    entry = entryOf(library, MAKEINTRESOURCEA(intValue(nameOrOrdinal)));
  } else {
    // C compilers export a name with an underscore before it.
    std::array<char, kLongestName + 2> decorated{'_'};
    const auto name = std::span{decorated}.subspan(1);
    if (!copyToCString(nameOrOrdinal, name)) return fail(Failure::badArgument, 2);
    entry = entryOf(library, name.data());
    if (entry == 0) entry = entryOf(library, decorated.data());
  }
  if (entry == 0) return failWithOsError(GetLastError(), 2);
  return answerAllocated(unsignedObject(entry), 2);
}

}  // namespace

void initDynamicLoadPrimitives() {
  bindThunkPartner();
  addCPrimitives({{330, primLoadLibrary}, {331, primUnloadLibrary}, {332, primMapExternalName}});
}
