/*
 * Makes 16-bit callbacks and runs them when they are called. For creation, shapeOf checks the
 * signature and works out all sizes, one of two allocators gets a block from the partner or from
 * global memory, describe fills it in, and publish adds the addresses that 16-bit code uses. When
 * the callback is called, thunkProcessFar reads the signature back from that block, packs the
 * arguments from the caller's stack, sends them to the image and stores the answer in memory or in
 * the result word. The block is thus the only link between the two halves, and its layout is
 * shared with the 16-bit side.
 */
#include "platpc/ffi/farCallback.h"

#include <algorithm>
#include <cstring>

#include "ext/ffi/cValues.h"
#include "ext/ffi/ioThreads.h"
#include "platpc/ffi/farCall.h"
#include "platpc/os/platform.h"

// SP is pushed after SS and so points at it, which is how the entry learns where the caller's
// frame lies. self, the flat address of the block, tells it which callback is meant. The nop
// brings callbackEntry to offset 12, where the 16-bit side expects it.
struct [[gnu::packed]] FarCallbackCode {
  std::array<Byte, 2> pushSsAndSp = {0x16, 0x54};
  std::array<Byte, 2> movEax = {0x66, 0xB8};
  Address self = 0;
  std::array<Byte, 3> pushEaxAndNop = {0x66, 0x50, 0x90};
  Byte callFar = 0x9A;
  FarAddress callbackEntry = 0;
  Byte retf = 0xCA;
  std::uint16_t poppedBytes = 0;
  Byte padding = 0;
};

// Behind it lie the result's kind and the arguments' kinds, padded to whole words; the arguments'
// sizes; a spare word; and the result buffer. Kinds and sizes are in stack order, lowest first.
struct FarCallbackThunk {
  FarCallbackCode code;
  Word memoryHandle;
  FarAddress code16;
  Word flags;
  Byte* resultBuffer;
  FarAddress resultBuffer16;
  Word argumentBytes;  // on the 16-bit stack
  Word valueBytes;     // as the image gets them, packed
  Word count;
  Word resultStructSize;

  // With three arguments, four kinds of one byte each follow the 56 bytes of the record, so the
  // sizes start at 60. Three sizes and the spare word then put the buffer at 76.
  static constexpr Word sizesOffset(Word count) {
    return sizeof(FarCallbackThunk) + roundUpToWord(count + 1);
  }
  static constexpr Word bufferOffset(Word count) {
    return sizesOffset(count) + (count + 1) * kWordBytes;
  }

  bool isPascal() const { return (flags & kFarPascalCallback) != 0; }

  CTypeKind& resultKind() { return *reinterpret_cast<CTypeKind*>(this + 1); }
  // This span and the one below depend on count, which must be set before either is used.
  std::span<CTypeKind> kinds() { return {&resultKind() + 1, count}; }
  std::span<Word> sizes() { return {pointerAt<Word>(addressOf(this) + sizesOffset(count)), count}; }
};

static_assert(offsetof(FarCallbackCode, callbackEntry) == 12 &&
                  offsetof(FarCallbackThunk, memoryHandle) == 20 &&
                  offsetof(FarCallbackThunk, code16) == 24 && sizeof(FarCallbackThunk) == 56,
              "the 16-bit side writes and reads these words");

namespace {

using enum CTypeKind;

using NearPointer = std::uint16_t;  // into the caller's stack segment

constexpr Word kFrameHeaderBytes = 6;  // SS and a far return address
constexpr Word kSegmentBytes = 0x10000;

constexpr int kDelivered = 0;
constexpr int kNotDelivered = -1;

// ---- Where a result goes ----

bool isRealKind(CTypeKind kind) { return familyOf(kind) == KindFamily::real; }

// Such a result is written to memory, and its address returned. A Pascal caller says where, in a
// hidden last argument; a C caller gets the address of the callback's own buffer.
bool isReturnedInMemory(CTypeKind kind, Word structSize, bool isPascal) {
  // A 4-byte struct thus goes back in registers to a C caller, but through memory to a Pascal
  // caller.
  return isRealKind(kind) || (kind == composite && (isPascal || structSize > kWordBytes));
}

Word sizeInMemory(CTypeKind kind, Word structSize) {
  if (kind == composite) return structSize;
  return kind == singleFloat ? sizeof(float) : sizeof(double);
}

// ---- Making a callback ----

struct Shape {
  Word argumentBytes = 0;
  Word poppedBytes = 0;
  Word valueBytes = 0;
  Word blockBytes = 0;
};

// Everything that can be wrong with a signature shows here, before there is a block to lose.
std::optional<Shape> shapeOf(const CallbackSignature& signature) {
  // Keeps the rounding and adding of the result's size below from wrapping. For other kinds the
  // size has no meaning and is not checked.
  if (signature.resultStructSize > kMaxFarStackBytes && signature.resultKind == composite) {
    return std::nullopt;
  }
  Shape shape;
  for (Word i = 0; i < signature.count(); ++i) {
    const auto width = farStackWidth(signature.kindAt(i), signature.sizeAt(i));
    if (!width || *width > kMaxFarStackBytes - shape.argumentBytes) return std::nullopt;
    // Rounding up to even wraps for the largest size: 0xFFFFFFFF gives a width of 0, which would
    // pass the check above.
    if (signature.kindAt(i) == composite && signature.sizeAt(i) > *width) return std::nullopt;
    shape.argumentBytes += *width;
    shape.valueBytes += signature.sizeAt(i);
  }
  const bool isPascal = (signature.flags & kFarPascalCallback) != 0;
  const bool inMemory =
      isReturnedInMemory(signature.resultKind, signature.resultStructSize, isPascal);
  shape.blockBytes = FarCallbackThunk::bufferOffset(signature.count());
  if (isPascal) {
    // A Pascal callee removes its arguments and the hidden pointer. For a short and a long with a
    // double as the result, that is 2 + 4 + 2 = 8. A C caller cleans up itself, so the count stays
    // 0.
    shape.poppedBytes = shape.argumentBytes + (inMemory ? sizeof(NearPointer) : 0);
  } else if (inMemory) {
    // Only here does the block need a buffer of its own, since a Pascal caller supplies the
    // memory.
    shape.blockBytes +=
        roundUpToWord(sizeInMemory(signature.resultKind, signature.resultStructSize));
  }
  // 16-bit code reaches the block through one segment, so every offset in it must fit in 16 bits.
  if (shape.blockBytes >= kSegmentBytes) return std::nullopt;
  return shape;
}

// Fills in all that does not depend on where 16-bit code sees the block.
void describe(FarCallbackThunk& thunk, const CallbackSignature& signature, const Shape& shape) {
  const Word count = signature.count();
  // Assigning the whole structure also writes the fixed instruction bytes and sets callbackEntry
  // to 0. The real entry must therefore be stored after describe.
  thunk.code = {.self = addressOf(&thunk),
                .poppedBytes = static_cast<std::uint16_t>(shape.poppedBytes)};
  thunk.flags = signature.flags;
  // Set in every case, but used only for a C callback that returns its result in memory. Otherwise
  // no room was reserved at this address.
  thunk.resultBuffer = pointerAt<Byte>(addressOf(&thunk) + FarCallbackThunk::bufferOffset(count));
  thunk.argumentBytes = shape.argumentBytes;
  thunk.valueBytes = shape.valueBytes;
  thunk.count = count;
  thunk.resultStructSize = signature.resultStructSize;
  thunk.resultKind() = signature.resultKind;
  for (Word i = 0; i < count; ++i) {
    // Kinds and sizes are kept in stack order. Of three Pascal arguments, the first declared lies
    // highest and goes to place 2.
    const Word place = thunk.isPascal() ? count - 1 - i : i;
    thunk.kinds()[place] = signature.kindAt(i);
    thunk.sizes()[place] = signature.sizeAt(i);
  }
}

FarAddress publish(FarCallbackThunk& thunk, FarAddress data16, FarAddress code16) {
  thunk.resultBuffer16 = data16 + FarCallbackThunk::bufferOffset(thunk.count);
  // The code's address is both kept and answered, because thunkProcessFar later names the callback
  // to the image by it.
  return thunk.code16 = code16;
}

FarAddress createOnWindows95(const CallbackSignature& signature, const Shape& shape) {
  if (DRUV16AllocCbThunk == nullptr) return 0;
  Word memoryHandle = 0;
  FarAddress data16 = 0;
  FarAddress code16 = 0;
  FarAddress callbackEntry16 = 0;
  auto* thunk = static_cast<FarCallbackThunk*>(
      DRUV16AllocCbThunk(shape.blockBytes, &memoryHandle, &data16, &code16, &callbackEntry16));
  if (thunk == nullptr) return 0;
  describe(*thunk, signature, shape);
  thunk->memoryHandle = memoryHandle;
  thunk->code.callbackEntry = callbackEntry16;
  return publish(*thunk, data16, code16);
}

void releaseGlobalMemory(HGLOBAL memory) {
  if (memory == nullptr) return;
  GlobalUnlock(memory);
  GlobalFree(memory);
}

// Here the partner fills in the callback entry.
FarAddress createOnWin32s(const CallbackSignature& signature, const Shape& shape) {
  if (DRUV16AllocCB == nullptr) return 0;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, shape.blockBytes);
  if (memory == nullptr) return 0;
  // The block stays locked for as long as the callback exists, since self and resultBuffer are
  // flat addresses into it. releaseGlobalMemory undoes the lock.
  if (auto* thunk = static_cast<FarCallbackThunk*>(GlobalLock(memory))) {
    describe(*thunk, signature, shape);
    thunk->memoryHandle = addressOf(memory);
    FarAddress data16 = 0;
    FarAddress code16 = 0;
    // Comes after describe, which would otherwise wipe out the entry that the partner stores. If
    // this or the lock fails, control falls through to the release below.
    if (DRUV16AllocCB(memory, &data16, &code16)) return publish(*thunk, data16, code16);
  }
  releaseGlobalMemory(memory);
  return 0;
}

// ---- Running a callback ----

bool sizeSuitsKind(CTypeKind kind, Word size) {
  if (kind == composite) return true;
  if (kind == longDouble) return false;
  // A char has a size of 1 although its slot takes 2 bytes. A kind without a stack width yields an
  // empty optional, which equals no size and so is refused.
  return size == (kind <= unsignedChar ? 1 : farStackWidth(kind, 0));
}

// The values one after another, in the order of their declaration; nil if the image described one
// wrongly or there is no room.
Oop thunkArgumentsFar(FarCallbackThunk& thunk, const Byte* lowestArgument) {
  const auto kinds = thunk.kinds();
  const auto sizes = thunk.sizes();
  // Checked before anything is copied, because the sizes come from the image and decide how much
  // is read from the caller's stack. The callback is still sent then, with nil for its arguments.
  if (!std::ranges::equal(kinds, sizes, sizeSuitsKind)) return nilOop();
  const Oop values = newCData(thunk.valueBytes);
  if (values == Oop::none) return nilOop();
  const Byte* slot = lowestArgument;
  Word packed = 0;
  for (Word i = 0; i < thunk.count; ++i) {
    // Pascal slots come last argument first, so the values are packed from the end. For a char and
    // a long, valueBytes is 5: the long is met first and goes to offset 5 - 0 - 4 = 1, then the
    // char to 5 - 4 - 1 = 0.
    const Word offset = thunk.isPascal() ? thunk.valueBytes - packed - sizes[i] : packed;
    std::copy_n(slot, sizes[i], bodyOf<Byte>(values) + offset);
    // The slot moves by the width on the stack and packed by the size of the value: 2 and 1 for a
    // char.
    slot += farStackWidth(kinds[i], sizes[i]).value_or(0);
    packed += sizes[i];
  }
  return values;
}

void writeAnswer(CTypeKind kind, Oop answer, std::span<Byte> buffer) {
  if (kind == composite) return copyCompositeAnswer(answer, buffer);
  const CValue value = cValueOfAnswer(kind, answer);
  // The buffer's size decides how much is stored: the low 4 bytes for a float, all 8 for a double.
  std::memcpy(buffer.data(), &value, buffer.size());
}

// What the caller finds in DX:AX.
Word answerInRegisters(CTypeKind kind, Word structSize, Oop answer) {
  if (kind == nothing) return 0;
  if (kind == composite) {
    // Only structs of at most 4 bytes get here, as larger ones are returned in memory. Starting
    // from zero leaves the unused bytes of a shorter one clear.
    Word value = 0;
    copyCompositeAnswer(answer, {reinterpret_cast<Byte*>(&value), structSize});
    return value;
  }
  return cValueOfAnswer(isPointerKind(kind) ? kind : unsignedLong, answer);
}

}  // namespace

FarAddress thunkCreateFar(const CallbackSignature& signature) {
  const auto shape = shapeOf(signature);
  if (!shape) return 0;
  return isWin32s() ? createOnWin32s(signature, *shape) : createOnWindows95(signature, *shape);
}

void thunkDestroyFar(FarAddress thunk) {
  // The partner entries that are present decide how the callback is released. DRUV16FreeCB hands
  // back the memory handle from createOnWin32s, which is then unlocked and freed here.
  if (DRUV16FreeCbThunk != nullptr) DRUV16FreeCbThunk(thunk);
  if (DRUV16FreeCB != nullptr) releaseGlobalMemory(DRUV16FreeCB(thunk));
}

int WINAPI thunkProcessFar(FarCallbackThunk* thunk, Byte* frame, FarAddress frame16, Word* result) {
  if (!onSmalltalkThread()) return kNotDelivered;
  const CTypeKind kind = thunk->resultKind();
  const Word structSize = thunk->resultStructSize;
  const bool inMemory = isReturnedInMemory(kind, structSize, thunk->isPascal());

  const Byte* arguments = frame + kFrameHeaderBytes;
  Byte* buffer = thunk->resultBuffer;
  FarAddress buffer16 = thunk->resultBuffer16;
  if (inMemory && thunk->isPascal()) {
    // The hidden argument is the last one, so in a Pascal call it lies lowest, directly above the
    // return address. Skipping its 2 bytes leads to the declared arguments.
    const NearPointer hidden = *reinterpret_cast<const NearPointer*>(arguments);
    arguments += sizeof hidden;
    // Taking the offset off the flat frame address gives the flat base of the caller's stack
    // segment. If the frame is at offset 0x1F00 and hidden is 0x2010, the buffer lies at frame +
    // 0x110. The 16:16 form joins the same offset to the caller's SS.
    buffer = frame - LOWORD(frame16) + hidden;
    buffer16 = MAKELONG(hidden, HIWORD(frame16));
  }

  const Oop answer = sendCallback(thunk->code16, thunkArgumentsFar(*thunk, arguments));
  // Nothing has been stored by then, neither in the buffer nor in the result word.
  if (answer == Oop::none) return kNotDelivered;
  if (inMemory) writeAnswer(kind, answer, {buffer, sizeInMemory(kind, structSize)});
  *result = inMemory ? buffer16 : answerInRegisters(kind, structSize, answer);
  return kDelivered;
}
