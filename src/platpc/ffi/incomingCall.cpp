#include "platpc/ffi/incomingCall.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

#include "base/pd.h"
#include "platpc/os/guard.h"

namespace {

// Lies before each block. The count, in which the image's own use is one, changes with every call,
// so it is kept off the page that the processor fetches the code from.
struct CodeHeader {
  std::atomic<Word>* uses;
};

HANDLE codeHeap = nullptr;

// A hold of the main thread, which must end also if the image abandons the frame that it lies in.
struct HeldCode {
  Address block;
  HeldCode* outer;
};

HeldCode* innermostHeldCode = nullptr;

CodeHeader* codeHeaderOf(Address block) { return pointerAt<CodeHeader>(block) - 1; }

// Where a struct result goes. The address of a buffer is also the function's result.
std::span<Byte> claimStructResult(IncomingCall& call) {
  call.exit.result = 0;
  if (!returnsInBuffer(call.resultKind, call.resultStructSize)) {
    return {reinterpret_cast<Byte*>(&call.exit.result), call.resultStructSize};
  }
  call.exit.result = call.callerStack[1];
  return {pointerAt<Byte>(call.callerStack[1]), call.resultStructSize};
}

}  // namespace

void IncomingCall::returnAnswer(Oop answer) {
  if (resultKind == CTypeKind::composite) {
    return copyCompositeAnswer(answer, claimStructResult(*this));
  }
  exit.resultIsInSt0 = returnsInSt0(resultKind);
  exit.result = cValueOfAnswer(resultKind, answer);
  if (resultKind == CTypeKind::singleFloat) {
    exit.result = std::bit_cast<CValue, double>(std::bit_cast<float, Word>(exit.result));
  }
}

void IncomingCall::returnFailure(std::int32_t value) {
  exit.resultIsInSt0 = returnsInSt0(resultKind);
  exit.result = returnsInSt0(resultKind) ? 0 : std::int64_t{value};
  if (returnsInBuffer(resultKind, resultStructSize)) std::ranges::fill(claimStructResult(*this), 0);
}

// The arguments that the thunk would remove are the callee's, so the last can be overwritten.
void IncomingCall::bypassThunk() {
  exit.stack = callerStack + removedBytes / kWordBytes;
  *exit.stack = *callerStack;
}

void IncomingCall::answerWith(Address block, std::int32_t failure, Oop (*send)(void*),
                              void* closure) {
  HeldCode held{block, innermostHeldCode};
  innermostHeldCode = &held;
  holdCode(block);
  const Oop answer = send(closure);
  innermostHeldCode = held.outer;
  const bool thunkIsGone = releaseCode(block);

  if (answer != Oop::none) {
    returnAnswer(answer);
  } else {
    returnFailure(failure);
  }
  if (thunkIsGone) bypassThunk();
}

bool addArgumentBytes(Word& stackBytes, CTypeKind kind, Word structSize) {
  constexpr Word kMaxBytes = std::numeric_limits<decltype(ThunkReturn::argumentBytes)>::max();
  if (!isArgumentKind(kind) || (kind == CTypeKind::composite && structSize > kMaxBytes)) {
    return false;
  }
  stackBytes += stackBytesOf(kind, structSize);
  return stackBytes <= kMaxBytes;
}

void holdCode(Address block) { ++*codeHeaderOf(block)->uses; }

bool releaseCode(Address block) {
  CodeHeader* header = codeHeaderOf(block);
  if (--*header->uses != 0) return false;
  delete header->uses;
  HeapFree(codeHeap, 0, header);
  return true;
}

Address pdAllocCode(Word bytes) {
  if (codeHeap == nullptr) codeHeap = HeapCreate(HEAP_CREATE_ENABLE_EXECUTE, 0, 0);
  // A Windows that refuses the flag has no memory that cannot be executed.
  if (codeHeap == nullptr) codeHeap = HeapCreate(0, 0, 0);
  auto* uses = codeHeap != nullptr ? new (std::nothrow) std::atomic<Word>{1} : nullptr;
  if (uses == nullptr) return 0;
  void* memory = HeapAlloc(codeHeap, HEAP_ZERO_MEMORY, sizeof(CodeHeader) + bytes);
  if (memory != nullptr) return addressOf(new (memory) CodeHeader{uses} + 1);
  delete uses;
  return 0;
}

void pdFreeCode(Address block) { releaseCode(block); }

void pdAbandonCallsBelow(Address stack) {
  while (innermostHeldCode != nullptr && addressOf(innermostHeldCode) < stack) {
    releaseCode(innermostHeldCode->block);
    innermostHeldCode = innermostHeldCode->outer;
  }
}

Address pdExceptionHandlers() { return addressOf(exceptionChain()); }

void pdSetExceptionHandlers(Address handlers) {
  setExceptionChain(pointerAt<ExceptionRegistration>(handlers));
}
