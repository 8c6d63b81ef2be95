// Callbacks for 32-bit code. A thunk is its code followed by its signature:
//
//   | code | total of the sizes | n | result struct size | n + 1 kinds, padded | n sizes |

#include <windows.h>

#include <algorithm>

#include "base/pd.h"
#include "ext/ffi/callbacks.h"
#include "ext/ffi/ioThreads.h"
#include "platpc/ffi/farCallback.h"
#include "platpc/ffi/incomingCall.h"

// These bytes are executed, so the fields must adjoin without padding: 4 + 4 + 13 bytes and a tail
// of 3 make the 24 asserted below.
struct [[gnu::packed]] ThunkCode {
  std::array<Byte, 4> head;
  Address self;
  std::array<Byte, 13> call;
  ThunkReturn tail;
};

extern "C" const ThunkCode thunkCode;
extern "C" const ThunkReturn plainReturnCode;

namespace {

constexpr std::int32_t kSendFailed = -1;
constexpr std::int32_t kNotDelivered = 0;

struct CallbackThunk {
  ThunkCode code;
  Word totalSize;
  Word count;
  Word resultStructSize;

  // The result's kind comes first.
  CTypeKind* kinds() { return reinterpret_cast<CTypeKind*>(this + 1); }
  // The kinds take a byte each and are padded to a word. With two arguments, three kinds fill 4
  // bytes, so the sizes start at 36 + 4 = 40 and the thunk takes 48 bytes in all.
  Word* sizes() { return pointerAt<Word>(addressOf(kinds()) + roundUpToWord(count + 1)); }

  static Word bytesFor(Word count) {
    return sizeof(CallbackThunk) + roundUpToWord(count + 1) + count * kWordBytes;
  }
};

static_assert(sizeof(ThunkCode) == 24 && sizeof(CallbackThunk) == 36);

// What a thunk has pushed when its entry runs.
struct ThunkFrame {
  // The word pushed last lies lowest, so the fields stand in the reverse order of the pushes.
  Address returnAddress;
  CallbackThunk* thunk;
  Address* callerStack;
};

bool sizeSuitsKind(CTypeKind kind, Word size) {
  switch (kind) {
    case CTypeKind::composite: return true;
    case CTypeKind::longDouble: return false;
    case CTypeKind::procedurePointer: return size == kWordBytes;
    case CTypeKind::shortHandle: return size == kWordBytes || size == sizeof(std::uint16_t);
    default: return size == sizeOfKind(kind);
  }
}

// The values of the arguments without gaps in one byte object, or nil.
Oop thunkArguments(CallbackThunk& thunk, Address argument) {
  const CTypeKind* kinds = thunk.kinds() + 1;
  const Word* sizes = thunk.sizes();
  // Every size is checked before anything is allocated or copied; one mismatch makes the whole
  // result nil.
  for (Word i = 0; i < thunk.count; ++i) {
    if (!sizeSuitsKind(kinds[i], sizes[i])) return nilOop();
  }
  const Oop packed = newCData(thunk.totalSize);
  if (packed == Oop::none) return nilOop();
  Byte* next = bodyOf<Byte>(packed);
  for (Word i = 0; i < thunk.count; ++i) {
    // The two pointers advance differently: a 2-byte argument adds 2 bytes to the result but fills
    // a whole word of the stack. The copies add up to totalSize, so they fill the body exactly.
    next = std::copy_n(pointerAt<Byte>(argument), sizes[i], next);
    argument += stackBytesOf(kinds[i], sizes[i]);
  }
  return packed;
}

void callBackOnMainThread(CallbackThunk& thunk, IncomingCall& call) {
  const Address address = addressOf(&thunk);
  const Oop arguments = thunkArguments(thunk, call.firstArgument());
  call.answerWith(address, kSendFailed, [&] { return sendCallback(address, arguments); });
}

void callBackFromOtherThread(Address thunk, IncomingCall& call) {
  // Set before the callback is queued, so that the caller gets this value unless
  // NBAPIReapCallbackReturn() puts an answer in its place.
  call.returnFailure(kNotDelivered);
  QueuedCallback callback{thunk, &call, nullptr};
  // The hold lasts until the callback is over, because NBAPICallbackArguments() reads the
  // signature out of the thunk meanwhile.
  holdCode(thunk);
  const bool mayReturn = NBAPIInvokeCallback(callback);
  releaseCode(thunk);
  // The guard around the thread's call catches this, which unwinds the frames in between.
  if (!mayReturn) RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  // The main thread may free the thunk at any moment now.
  call.bypassThunk();
}

}  // namespace

extern "C" void thunkProcess(ThunkExit& exit) {
  const auto& frame = *reinterpret_cast<const ThunkFrame*>(exit.stack);
  CallbackThunk& thunk = *frame.thunk;
  IncomingCall call{exit, frame.callerStack, thunk.code.tail.argumentBytes, thunk.kinds()[0],
                    thunk.resultStructSize};
  // Only the Smalltalk thread may send at once; any other has to queue the callback and wait for
  // it.
  if (onSmalltalkThread()) {
    callBackOnMainThread(thunk, call);
  } else {
    callBackFromOtherThread(addressOf(&thunk), call);
  }
}

Address pdThunkCreate(const CallbackSignature& signature) {
  if ((signature.flags & kFarCallback) != 0) return thunkCreateFar(signature);

  Word stackBytes = hiddenArgumentBytes(signature.resultKind, signature.resultStructSize);
  for (Word i = 0; i < signature.count(); ++i) {
    // A refused argument ends the creation before any code memory is taken, so there is nothing to
    // give back.
    if (!addArgumentBytes(stackBytes, signature.kindAt(i), signature.sizeAt(i))) return 0;
  }
  const Address address = pdAllocCode(CallbackThunk::bytesFor(signature.count()));
  if (address == 0) return 0;

  auto& thunk = *pointerAt<CallbackThunk>(address);
  // The count must be in place before sizes() is used, which derives its address from it. The
  // total starts at 0 and grows in the loop below: sizes 4, 2 and 8 give 14.
  thunk = {thunkCode, 0, signature.count(), signature.resultStructSize};
  thunk.code.self = address;
  thunk.code.tail.argumentBytes = stackBytes;
  // Replaces the whole tail, argumentBytes included, and so must come after that is set. The
  // caller then removes the arguments itself.
  if ((signature.flags & kCalleeCleansCallback) == 0) thunk.code.tail = plainReturnCode;
  thunk.kinds()[0] = signature.resultKind;
  for (Word i = 0; i < thunk.count; ++i) {
    thunk.kinds()[i + 1] = signature.kindAt(i);
    thunk.sizes()[i] = signature.sizeAt(i);
    thunk.totalSize += signature.sizeAt(i);
  }
  return address;
}

void pdThunkDestroy(Address thunk, Word flags) {
  // The flags must be those the thunk was created with, since the two sorts are freed in different
  // ways.
  if ((flags & kFarCallback) != 0) return thunkDestroyFar(thunk);
  pdFreeCode(thunk);
}

Oop NBAPICallbackArguments(const QueuedCallback& callback) {
  // The arguments are still on the stack of the thread that was called back, which must not return
  // before they are copied.
  return thunkArguments(*pointerAt<CallbackThunk>(callback.thunk), callback.call->firstArgument());
}

void NBAPIReapCallbackReturn(QueuedCallback& callback, Oop answer) {
  callback.call->returnAnswer(answer);
}
