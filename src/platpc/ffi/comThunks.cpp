// The code of the methods of exported COM objects. Such an object is two words: the address of its
// function table, and the export index of the object that receives the messages.

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "base/pd.h"
#include "ext/ffi/com.h"
#include "ext/ffi/exportTable.h"
#include "ext/ffi/externalMessage.h"
#include "ext/ffi/ioThreads.h"
#include "mman/allocation.h"
#include "mman/storeCheck.h"
#include "platpc/ffi/incomingCall.h"

// A thunk's code is copied whole from comThunkCode, and afterwards only tail.argumentBytes is set
// for the method. The parts take 10, 3 and 3 bytes. They must stay packed, because thunk() finds
// the start of the thunk from the call's return address by fixed offsets.
struct [[gnu::packed]] ComThunkCode {
  std::array<Byte, 10> call;
  std::array<Byte, 3> dropArgument;  // where the entry returns to
  ThunkReturn tail;
};

extern "C" const ComThunkCode comThunkCode;

namespace {

constexpr Word kFarEntry = 0x1;
constexpr Word kCallerCleansEntry = 0x2;
constexpr Word kPascalEntry = 0x4;
constexpr Word kCalleeCleansEntry = 0x20;

struct ComMethodThunk {
  ComEntryPrefix prefix;
  ComThunkCode code;
  ComEntry entry;
};

static_assert(sizeof(ComThunkCode) == 16 && sizeof(ComMethodThunk) == 32);

// What a thunk has pushed when its entry runs.
struct ComThunkFrame {
  Address returnAddress;
  Address* callerStack;

  const ComMethodThunk& thunk() const {
    // The return address points at dropArgument, 10 bytes into the code. Taking off those 10 bytes
    // and the offset of the code leads to the prefix, so the return address alone tells which
    // method was called.
    return *pointerAt<ComMethodThunk>(returnAddress - offsetof(ComThunkCode, dropArgument) -
                                      offsetof(ComMethodThunk, code));
  }
};

Oop datumFor(const ComParameter& parameter, Oop datum) {
  return newDatum(exportTableAt(parameter.classIndex), datum, exportTableAt(parameter.typeIndex));
}

Oop argumentObject(const ComParameter& parameter, const Byte* bytes) {
  const CTypeKind kind = parameter.kind;
  // There is no conversion for this kind. None makes argumentArray give up, and the client then
  // gets E_FAIL.
  if (kind == CTypeKind::longDouble) return Oop::none;
  if (kind == CTypeKind::composite) {
    return datumFor(parameter,
                    newByteObject(registry(Slot::cDataClass), bytes, parameter.structSize));
  }
  CValue value = 0;
  std::memcpy(&value, bytes, stackBytesOf(kind, 0));
  // The copy filled only the low bytes of the zeroed value. A near pointer is widened with its
  // sign, so 0xFFF0 becomes -16.
  if (kind == CTypeKind::nearPointer) value = std::int64_t{static_cast<std::int16_t>(value)};
  const Oop object = objectOfCValue(kind, value);
  return isPointerKind(kind) ? datumFor(parameter, object) : object;
}

Oop argumentArray(ComParameters& parameters, Word count, Address argument) {
  const Oop array = allocVSObj(registry(Slot::arrayClass), count);
  if (array == Oop::none) return Oop::none;
  for (Word i = 0; i < count; ++i) {
    // The description and the stack position must advance together, so each round takes one
    // parameter and steps over exactly the bytes that its kind occupies.
    const ComParameter parameter = parameters.next();
    const Oop object = argumentObject(parameter, pointerAt<Byte>(argument));
    if (object == Oop::none) return Oop::none;
    storeSlot(array, i, object);
    argument += stackBytesOf(parameter.kind, parameter.structSize);
  }
  return array;
}

// None if the client has passed no object at all.
Oop receiverOf(Address interfacePointer) {
  Word index = 0;
  // The export index is the object's second word. The pointer is whatever the client passed, so
  // the word is fetched by a copy that can report failure instead of being read directly.
  const bool readable = pdCopyFromExternalHeap(&index, interfacePointer + kWordBytes,
                                               MemoryKind::process, sizeof index);
  return readable ? exportTableAt(index) : Oop::none;
}

}  // namespace

extern "C" void invokeCOMMethod(ThunkExit& exit) {
  const auto& frame = *reinterpret_cast<const ComThunkFrame*>(exit.stack);
  const ComMethodThunk& thunk = frame.thunk();
  ComParameters parameters(thunk.entry);
  // The entry describes the result before the arguments, so this must be taken before
  // argumentArray goes on with the same reader.
  const ComParameter result = parameters.next();
  // Built ahead of the checks, because each refusal below returns through it.
  IncomingCall call{exit, frame.callerStack, thunk.code.tail.argumentBytes, result.kind,
                    result.structSize};
  if (!onSmalltalkThread()) return call.returnFailure(E_FAIL);

  // The interface pointer is the first argument. It is read here to find the receiver, and
  // argumentArray starts at the same address, so it is also the first of the arguments that the
  // message gets.
  const Oop receiver = receiverOf(*pointerAt<Address>(call.firstArgument()));
  const Oop selector = exportTableAt(thunk.entry.selectorIndex);
  const Oop arguments = argumentArray(parameters, thunk.entry.argumentCount, call.firstArgument());
  if (receiver == Oop::none || arguments == Oop::none) return call.returnFailure(E_FAIL);

  call.answerWith(thunk.prefix.table, E_FAIL, [&] {
    return qvSendMessageMany(receiver, selector, arguments, nullptr, Oop::none);
  });
}

std::optional<Word> pdCOMMethodThunkSize(Word flags) {
  // Far and Pascal entries are refused, and one of the two cleaning flags must be set: 0x20 is
  // accepted, while 0x21 and 0 are not.
  if ((flags & (kFarEntry | kPascalEntry)) != 0) return std::nullopt;
  if ((flags & (kCallerCleansEntry | kCalleeCleansEntry)) == 0) return std::nullopt;
  return slotsFor(sizeof(ComThunkCode));
}

bool pdCOMPlaceThunkInto(Address destination, Word flags, const ComEntry& entry) {
  ComParameters parameters(entry);
  const ComParameter result = parameters.next();
  Word stackBytes = hiddenArgumentBytes(result.kind, result.structSize);
  for (Word i = 0; i < entry.argumentCount; ++i) {
    const ComParameter parameter = parameters.next();
    // All arguments are counted before anything is written, so a refusal leaves the destination as
    // it was.
    if (!addArgumentBytes(stackBytes, parameter.kind, parameter.structSize)) return false;
  }
  auto& code = *pointerAt<ComThunkCode>(destination);
  code = comThunkCode;
  // With 12 bytes of arguments the thunk removes 12 if the callee cleans up, and 0 otherwise. The
  // count includes a hidden result argument. invokeCOMMethod reads it back as the bytes to skip
  // when the thunk has to be bypassed.
  code.tail.argumentBytes = (flags & kCalleeCleansEntry) != 0 ? stackBytes : 0;
  return true;
}
