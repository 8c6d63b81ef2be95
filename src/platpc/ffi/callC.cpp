// Calling a C function of a 32-bit DLL, on the main thread or on another. A fault inside the
// function fails the call and no more.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/pd.h"
#include "ext/ffi/threadedCalls.h"
#include "ext/primUtils.h"
#include "mman/scheduler.h"
#include "platpc/ffi/farCall.h"
#include "platpc/ffi/stackLayout.h"
#include "platpc/os/guard.h"

// A call as callWithArgumentBlock makes it.
struct StackCall {
  Address function;
  Word argumentBytes;
  bool (*fill)(Byte* block, void* closure);  // false calls the whole thing off
  void* closure;
  Word resultIsInSt0;
  Word eax = 0;
  Word edx = 0;
  long double st0 = 0;
};

static_assert(offsetof(StackCall, argumentBytes) == 4 && offsetof(StackCall, fill) == 8 &&
                  offsetof(StackCall, closure) == 12 && offsetof(StackCall, resultIsInSt0) == 16 &&
                  offsetof(StackCall, eax) == 20 && offsetof(StackCall, edx) == 24 &&
                  offsetof(StackCall, st0) == 28,
              "crossings.S addresses these words");

// Has the arguments written straight into the callee's stack area, and calls. It does not matter
// who removes them.
extern "C" void callWithArgumentBlock(StackCall* call);

namespace {

// Arguments and a struct result lie on the thread's stack, which must not overflow.
constexpr Word kMaxStackBytes = 256 * 1024;

// ---- Making the call, on any thread ----

CValue resultValueOf(CTypeKind kind, const StackCall& call) {
  if (kind == CTypeKind::singleFloat) return std::bit_cast<Word>(static_cast<float>(call.st0));
  if (returnsInSt0(kind)) return std::bit_cast<CValue>(static_cast<double>(call.st0));
  return std::bit_cast<CValue>(std::array{call.eax, call.edx});
}

Word reasonOfFailure(CTypeKind kind, const StackCall& call) {
  if (kind == CTypeKind::lastErrorResult) return GetLastError();
  return kind == CTypeKind::errnoResult ? -errno : call.eax;
}

// fill(block) writes the declared arguments. A struct result is left in `structResult`.
template <typename Fill>
CResult callGuarded(Address function, CTypeKind resultKind, std::span<Byte> structResult,
                    Word argumentBytes, Fill fill) {
  const Word hiddenBytes = hiddenArgumentBytes(resultKind, structResult.size());
  auto fillAll = [&](Byte* block) {
    if (hiddenBytes != 0) *reinterpret_cast<Byte**>(block) = structResult.data();
    return fill(block + hiddenBytes);
  };
  StackCall call{
      function, hiddenBytes + argumentBytes,
      [](Byte* block, void* closure) { return (*static_cast<decltype(fillAll)*>(closure))(block); },
      &fillAll, returnsInSt0(resultKind)};

  if (const auto fault = runGuarded([&call] { callWithArgumentBlock(&call); })) {
    return {resultKind, true, *fault, 0};
  }
  const CResult result{resultKind, false, reasonOfFailure(resultKind, call),
                       resultValueOf(resultKind, call)};
  if (hiddenBytes == 0) {
    std::copy_n(reinterpret_cast<const Byte*>(&result.value), structResult.size(),
                structResult.begin());
  }
  return result;
}

// ---- Arguments: first all that allocates, and then all that takes addresses ----

// A thread goes on using a body while objects move, and no copy would outlive the primitive.
Oop pinnedForm(CTypeKind kind, Oop argument) {
  const bool rawBytes = kind == CTypeKind::bytePointer && isBytes(argument);
  const Oop bytes = rawBytes ? argument : addressedObject(argument);
  if (bytes != Oop::none && !promoteToFixedSpace(bytes)) return Oop::none;
  return rawBytes || !isCString(argument) || isValidPlatformString(argument) ? argument : Oop::none;
}

// None for an argument that is to be refused.
Oop preparedForm(CTypeKind kind, Oop argument, bool threaded) {
  if (threaded && kind == CTypeKind::objectReference) return Oop::none;
  if (!isPointerKind(kind)) return argument;
  if (threaded) return pinnedForm(kind, argument);
  return kind == CTypeKind::bytePointer ? argument : addressableForm(argument);
}

std::optional<CValue> valueOfPrepared(CTypeKind kind, Oop argument) {
  if (isPointerKind(kind) && kind != CTypeKind::bytePointer) return cAddressOf(argument);
  return cValueOf(kind, argument);
}

// Answers the number, counted from 1, of the first argument that it refuses; else 0.
Word layOutArguments(const CCall& call, const Oop* prepared, Byte* block) {
  Word structRoom = roundUpToWord(call.structSize);
  for (Word i = 0; i < call.count(); ++i) {
    const CTypeKind kind = call.kindAt(i);
    if (prepared[i] == Oop::none) return i + 1;
    if (kind == CTypeKind::composite) {
      const Oop data = compositeData(prepared[i]);
      if (data == Oop::none || byteSizeOf(data) > structRoom) return i + 1;
      std::ranges::copy(bytesOf(data), block);
      structRoom -= byteSizeOf(data);
      block += stackBytesOf(kind, byteSizeOf(data));
    } else {
      const auto value = valueOfPrepared(kind, prepared[i]);
      if (!value) return i + 1;
      // The block has room for every argument to be this wide.
      std::memcpy(block, &*value, sizeof *value);
      block += stackBytesOf(kind, 0);
    }
  }
  return 0;
}

// ---- The two ways to call ----

struct PreparedCall {
  const CCall& call;
  const Oop* arguments;
  Word argumentBytes;
  Word structResultBytes;
};

Oop callInPlace(const PreparedCall& prepared, const Oop& resultObject, CallErrorBlock& error) {
  const CCall& call = prepared.call;
  const Word structBytes = prepared.structResultBytes;
  // NOLINTNEXTLINE(clang-analyzer-optin.portability.UnixAPI): the builtin accepts a size of 0
  const std::span structResult{static_cast<Byte*>(__builtin_alloca(structBytes)), structBytes};
  Word refused = 0;
  const CResult result = callGuarded(call.function, call.resultKind(), structResult,
                                     prepared.argumentBytes, [&](Byte* block) {
                                       refused = layOutArguments(call, prepared.arguments, block);
                                       return refused == 0;
                                     });
  if (refused != 0) return error.refuse(CallError::badArgument, refused);
  return answerOfCall(result, structResult, resultObject, error);
}

Oop callOnThread(const PreparedCall& prepared, CallErrorBlock& error) {
  const Word bytes = std::max(prepared.argumentBytes, prepared.structResultBytes);
  tinfo* record = NBAPIThreadForCall(activeProcess(), bytes, error);
  if (record == nullptr) return Oop::none;

  NBAPICallBlock& block = *record->callBlock;
  if (const Word refused = layOutArguments(prepared.call, prepared.arguments, block.area())) {
    NBAPIReleaseThreadIfUnwound(*record);
    return error.refuse(CallError::badArgument, refused);
  }
  block.function = prepared.call.function;
  block.argumentBytes = prepared.argumentBytes;
  block.resultStructSize = prepared.structResultBytes;
  block.result.kind = prepared.call.resultKind();
  return NBAPISignalThreadForCallout(*record);
}

}  // namespace

Oop pdCallC(const CCall& call, Oop& resultObject, CallErrorBlock& error) {
  const bool threaded = (call.flags & kThreadedCall) != 0;
  if ((call.flags & kFarCall) != 0) {
    return threaded ? error.refuse(CallError::unsupported) : pdCallFar(call, resultObject, error);
  }
  const CTypeKind resultKind = call.resultKind();
  if (familyOf(resultKind) == KindFamily::unsupported ||
      (threaded && resultKind == CTypeKind::objectReference)) {
    return error.refuse(threaded ? CallError::unsupported : CallError::badArgument);
  }
  const std::uint64_t argumentBytes =
      roundUpToWord(call.structSize) + std::uint64_t{call.count()} * sizeof(CValue);
  const Word structResultBytes = resultKind == CTypeKind::composite ? call.resultStructSize : 0;
  if (argumentBytes + structResultBytes > kMaxStackBytes) return error.refuse(CallError::noMemory);

  auto* arguments = static_cast<Oop*>(__builtin_alloca(call.count() * sizeof(Oop)));
  for (Word i = 0; i < call.count(); ++i) {
    arguments[i] = preparedForm(call.kindAt(i), call.argumentAt(i), threaded);
  }
  const PreparedCall prepared{call, arguments, static_cast<Word>(argumentBytes), structResultBytes};
  return threaded ? callOnThread(prepared, error) : callInPlace(prepared, resultObject, error);
}

void NBAPIInnerCall(NBAPICallBlock* const& block) {
  const Word structBytes = block->resultStructSize;
  const std::span structResult{static_cast<Byte*>(__builtin_alloca(structBytes)), structBytes};
  const CResult result = callGuarded(block->function, block->result.kind, structResult,
                                     block->argumentBytes, [&block](Byte* arguments) {
                                       std::memcpy(arguments, block->area(), block->argumentBytes);
                                       return true;
                                     });
  block->result = result;
  block->resultStructSize = structBytes;
  std::ranges::copy(structResult, block->area());
}
