#include "ext/ffi/callOut.h"

#include <algorithm>

#include "base/pd.h"
#include "base/report.h"
#include "ext/ffi/cData.h"
#include "ext/ffi/cValues.h"
#include "ext/ffi/com.h"
#include "ext/ffi/exportTable.h"
#include "ext/ffi/externalMessage.h"
#include "ext/ffi/threadedCalls.h"
#include "mman/registrySlots.h"
#include "mman/scheduler.h"
#include "stack/contexts.h"
#include "stack/primitive.h"
#include "stack/stackPrims.h"
#include "stack/stackZone.h"
#include "tran/methodCode.h"
#include "tran/primitiveTable.h"

namespace {

constexpr Word kDescriptorFields = sizeof(FunctionDescriptor) / sizeof(Oop);

Slot unlinkedCallSelectorX = Slot::none;
Slot externalMethodClassX = Slot::none;
std::int32_t externalMethodInstVarOffset = -1;

// The object that is to take a pointer or struct result; nil for the other kinds.
Oop newResultObject(const FunctionDescriptor& descriptor, const CCall& call) {
  const CTypeKind kind = call.resultKind();
  if (!isPointerKind(kind) && kind != CTypeKind::composite) return nilOop();
  const Oop datum = isPointerKind(kind) ? nilOop() : newCData(call.resultStructSize);
  return newDatum(descriptor.resultClass, datum, descriptor.resultType);
}

// ---- Threaded calls ----

// The primitive stays committed, with the result object as its value, until the thread has
// finished and the main thread has put the answer in its place.
Oop awaitThread(Oop semaphore, Oop resultObject) {
  waitOnCalloutSemaphore(semaphore, resultObject);
  doPanic();  // only a waiting process is signalled, so the semaphore has no excess signals
}

// A process that was woken early, by a callback or by the image, runs the primitive again.
bool isRestartedThreadedCall(const FunctionDescriptor& descriptor) {
  return (descriptor.flagBits() & kThreadedCall) != 0 && !primitiveIsUncommitted();
}

Oop awaitThreadAgain(int argumentCount) {
  CallErrorBlock error;
  const Oop semaphore = NBAPISemaphoreForCurrentProcess(error);
  if (semaphore == Oop::none) return failForThread(error.code, argumentCount);
  return awaitThread(semaphore, topOfStack(Oop::none));
}

// ---- External methods ----

Oop callFunction(const FunctionDescriptor& descriptor, std::span<const Oop> arguments,
                 int argumentCount) {
  const auto function = cWordOf(descriptor.function);
  if (!function) return failPrimitive(cloneCallCError({CallError::badFunction}), argumentCount);
  return performCall(descriptor, *function, Oop::none, arguments, argumentCount);
}

// A method that is not bound to one function may have one for each class of receiver.
Oop functionForReceiver(Oop method, Oop receiver) {
  const Word field = externalMethodInstVarOffset + kDescriptorFields;
  if (!hasSlots(method, field + 1) || !isKindOfArray(slotAt(method, field))) return nilOop();
  const auto pairs = slotsOf(slotAt(method, field));
  for (Word i = 0; i + 1 < pairs.size(); i += 2) {
    if (pairs[i] == objectClass(receiver)) return pairs[i + 1];
  }
  return nilOop();
}

// Asks the method itself to answer in the primitive's stead, so that it can bind its function.
[[noreturn]] void unlinkedCall(Oop method, Oop receiver, std::span<const Oop> arguments) {
  const Oop array = mustAllocateArray(arguments, "unlinkedCall arguments");
  if (!primitiveIsUncommitted()) uncommitPrimitive();
  dropStackedWords(arguments.size());
  currentStack->primitive.receiver = Oop::none;
  sendOrDie(method, registry(unlinkedCallSelectorX), std::array{receiver, array},
            "No method found for unlinkedSend:");
}

Oop primCallVarArgC(Oop receiver, int count, Oop* returnAddress) {
  const Oop method = runningPrimitiveMethod();
  auto descriptor = descriptorIn(method, externalMethodInstVarOffset);
  if (!descriptor) return fail(Failure::badArgument, count);
  const bool described = descriptor->describes(count);
  if (described && isRestartedThreadedCall(*descriptor)) return awaitThreadAgain(count);

  const MethodArguments arguments(count, returnAddress);
  if (isNil(descriptor->function)) descriptor->function = functionForReceiver(method, receiver);
  if (isNil(descriptor->function)) unlinkedCall(method, receiver, arguments.all());
  if (!described) return fail(Failure::badArgument, count);
  return callFunction(*descriptor, arguments.all(), count);
}

Oop primCallCSlow(Oop /*receiver*/, Oop function, Oop flags, Oop arguments, Oop types,
                  Oop structSize, Oop resultStructSize, Oop resultClass, Oop resultType) {
  const FunctionDescriptor descriptor{function,         flags,       types,     structSize,
                                      resultStructSize, resultClass, resultType};
  if (!descriptor.describesExactly(arguments, 0)) return fail(Failure::badArgument, 8);
  if (isRestartedThreadedCall(descriptor)) return awaitThreadAgain(8);
  return callFunction(descriptor, slotsOf(arguments), 8);
}

Oop primUnlinkedSendSelector(Oop receiver, Oop selector, Oop methodClass, Oop offset) {
  if (!isSmallInteger(offset)) return fail(Failure::badArgument, 3);
  if (!ensureSysOopSlot(unlinkedCallSelectorX) || !ensureSysOopSlot(externalMethodClassX)) {
    return fail(Failure::noMemory, 3);
  }
  externalMethodInstVarOffset = intValue(offset);
  registerSysOop(selector, unlinkedCallSelectorX);
  registerSysOop(methodClass, externalMethodClassX);
  return receiver;
}

}  // namespace

bool FunctionDescriptor::describes(Word argumentCount) const {
  return isSmallInteger(flags) && isCount(structSize) && isCount(resultStructSize) &&
         isBytes(types) && byteSizeOf(types) > argumentCount;
}

bool FunctionDescriptor::describesExactly(Oop argumentArray, Word leading) const {
  if (!isKindOfArray(argumentArray) || !isKindOf(types, registry(Slot::byteArrayClass))) {
    return false;
  }
  const Word count = leading + slotCountOf(argumentArray);
  return describes(count) && byteSizeOf(types) == count + 1;
}

std::optional<FunctionDescriptor> descriptorIn(Oop method, std::int32_t offset) {
  if (offset < 0 || !hasSlots(method, offset + kDescriptorFields)) return std::nullopt;
  return *reinterpret_cast<const FunctionDescriptor*>(&slotsOf(method)[offset]);
}

Oop runningPrimitiveMethod() {
  if (!primitiveIsUncommitted()) return currentStack->fp->method()->vmethod;
  return nmethFromPrimReturn(currentStack->primitive.failAddr).vmethod;
}

MethodArguments::MethodArguments(int count, const Oop* returnAddress) : count_(count) {
  const Word stacked = stackedArguments(count_);
  std::reverse_copy(returnAddress + 1, returnAddress + 1 + stacked, oops_.begin());
  std::copy_n(currentStack->primitive.arg, count_ - stacked, oops_.begin() + stacked);
}

Oop performCall(const FunctionDescriptor& descriptor, Address function, Oop thisPointer,
                std::span<const Oop> arguments, int primitiveArgumentCount) {
  const CCall call{descriptor.flagBits(),
                   function,
                   descriptor.types,
                   thisPointer,
                   arguments,
                   countOf(descriptor.structSize),
                   countOf(descriptor.resultStructSize)};
  CallbackContainer container{newResultObject(descriptor, call), nullptr, nullptr};
  if (container.result == Oop::none) return fail(Failure::noMemory, primitiveArgumentCount);

  CallErrorBlock error;
  gpCallbackContainer = &container;
  const Oop answer = pdCallC(call, container.result, error);
  gpCallbackContainer = &dummyCallbackContainer;

  if (answer == Oop::none) return failPrimitive(cloneCallCError(error), primitiveArgumentCount);
  if ((call.flags & kThreadedCall) != 0) return awaitThread(answer, container.result);
  return answerServingRequests(answer);
}

void initCPrimitives() {
  initCSupportPrimitives();
  initCOMPrimitives();
  initExportTablePrimitives();
  addCPrimitives({{334, primUnlinkedSendSelector}, {337, primCallCSlow}});
  addVarArgCPrimitive(395, primCallVarArgC);
}
