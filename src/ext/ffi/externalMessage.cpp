#include "ext/ffi/externalMessage.h"

#include <algorithm>

#include "base/pd.h"
#include "ext/ffi/callbacks.h"
#include "ext/ffi/ioThreads.h"
#include "ext/ffi/threadedCalls.h"
#include "ext/primUtils.h"
#include "mman/registrySlots.h"
#include "mman/scheduler.h"
#include "mman/storeCheck.h"
#include "stack/engineSends.h"
#include "stack/glue.h"
#include "stack/primitive.h"
#include "stack/stackZone.h"
#include "tran/primitiveTable.h"

namespace {

// The fields between these are the image's.
struct ExternalMessageField {
  enum : Word {
    selector = 0,
    arguments = 1,
    receiver = 2,
    cStack = 3,  // a CStackRecord while the C caller waits
    inOut = 4,
    context = 5,  // of the primitive inside which the send was made
    resultObject = 7,
    priority = 10,
    answer = 11,
    outcome = 12,  // true: there is an answer; nil: abandon the caller; else what the caller gets
    count,
  };
};
using Field = ExternalMessageField;

// The body of a ByteArray.
struct CStackRecord {
  Address stack;
  Address frame;
  Address outerStack;
  Address outerFrame;
  Address resumeAddress;
  CallbackContainer* container;
};

// The pending sends, innermost first. A record counts only while it is on this list: the image may
// hold one whose frames went with an outer level, or one from before a snapshot.
struct LevelField {
  enum : Word { record, outer };
};

Slot externalMessageClassX = Slot::none;
Slot externalMessageSelectorX = Slot::none;
Slot pendingLevelsX = Slot::none;

// Ends the record's level and all inside it; false if it had ended already.
bool endLevel(Oop record) {
  if (pendingLevelsX == Slot::none) return false;
  for (Oop level = registry(pendingLevelsX); !isNil(level);) {
    const Oop outer = slotAt(level, LevelField::outer);
    if (slotAt(level, LevelField::record) == record) {
      registerSysOop(outer, pendingLevelsX);
      return true;
    }
    level = outer;
  }
  return false;
}

// ---- Going down a level and coming back ----

// Not inlined, so that it leaves the frame of saveCStack as the second return expects it.
[[noreturn, gnu::noinline]] void markAndCallback(Oop record, Address outerStack, Address outerFrame,
                                                 Address resumeAddress) {
  *bodyOf<CStackRecord>(record) = {CStack,     CFrame,        outerStack,
                                   outerFrame, resumeAddress, gpCallbackContainer};
  gpCallbackContainer = &dummyCallbackContainer;
  backToNcodePopping();
}

// Runs the send that has been laid out, and answers its message when the image returns it.
[[gnu::noinline]] Oop saveCStack(Oop record) {
  __builtin_unwind_init();
  const Address outerStack = CStack;
  const Address outerFrame = CFrame;
  Address resumeAddress = 0;
  const Word message = markStack(&resumeAddress);
  if (message == 0) markAndCallback(record, outerStack, outerFrame, resumeAddress);
  return asOop(message);
}

Word unsaveStack(Word message) { return message; }

const CStackRecord& cStackRecordOf(Oop message) {
  return *bodyOf<CStackRecord>(slotAt(message, Field::cStack));
}

void returnToOuterLevel(Oop message, CallbackContainer* container) {
  CStack = cStackRecordOf(message).outerStack;
  CFrame = cStackRecordOf(message).outerFrame;
  gpCallbackContainer = container;
  storeSlot(message, Field::cStack, nilOop());
}

// The waiting frames keep their exception handlers out of force meanwhile: a fault under the
// image's code is not theirs to handle.
Oop runLevel(Oop level) {
  registerSysOop(level, pendingLevelsX);
  const Address handlers = pdExceptionHandlers();
  dropHandlersBelowMark();
  const Oop message = saveCStack(slotAt(level, LevelField::record));
  pdSetExceptionHandlers(handlers);
  returnToOuterLevel(message, cStackRecordOf(message).container);
  return message;
}

// ---- Sending ----

Oop newMessage(Oop receiver, Oop selector, Oop arguments, const Oop* inOut, Oop failValue) {
  const Oop messageClass = registry(externalMessageClassX);
  if (classType(messageClass) == ClassType::notAClass) return Oop::none;
  const Oop message = allocFSObj(messageClass);
  if (message == Oop::none || !hasSlots(message, Field::count)) return Oop::none;

  const auto storeUnlessNone = [message](Word field, Oop value) {
    if (value != Oop::none) storeSlot(message, field, value);
  };
  storeUnlessNone(Field::receiver, receiver);
  storeUnlessNone(Field::selector, selector);
  storeUnlessNone(Field::arguments, arguments);
  storeUnlessNone(Field::inOut, inOut != nullptr ? *inOut : Oop::none);
  storeUnlessNone(Field::outcome, failValue);
  storeUnlessNone(Field::resultObject, gpCallbackContainer->result);
  return message;
}

Oop newLevel() {
  const Oop record =
      allocObject(registry(Slot::byteArrayClass), sizeof(CStackRecord), kNoPtrs, kZeroFill);
  return newArrayOf({record, registry(pendingLevelsX)});
}

Oop sendWithArguments(Oop receiver, Oop selector, std::span<const Oop> arguments, Oop* inOut,
                      Oop failValue) {
  if (!onSmalltalkThread() || std::ranges::count(arguments, Oop::none) != 0) return Oop::none;
  const Oop array = allocVSObj(registry(Slot::arrayClass), arguments.size());
  if (array == Oop::none) return Oop::none;
  for (Word i = 0; i < arguments.size(); ++i) storeSlot(array, i, arguments[i]);
  return qvSendMessageMany(receiver, selector, array, inOut, failValue);
}

// ---- Ending a primitive from inside C ----

void unwindCallOut(bool succeeded) {
  const CallbackContainer& container = *gpCallbackContainer;
  if (container.unwindProcedure != nullptr) {
    container.unwindProcedure(container.unwindArgument, succeeded ? 1 : 0);
  }
  gpCallbackContainer = &dummyCallbackContainer;
}

[[noreturn]] void failRunningPrimitive(Oop error) {
  commitPrimitive(error);
  failCommittedPrimitive(suspendTopContext(), error);
}

// ---- Primitives ----

Oop primExternalMessageInstall(Oop messageClass, Oop selector) {
  if (!ensureSysOopSlot(externalMessageClassX) || !ensureSysOopSlot(externalMessageSelectorX) ||
      !ensureSysOopSlot(pendingLevelsX)) {
    return fail(Failure::general, 1);
  }
  registerSysOop(messageClass, externalMessageClassX);
  registerSysOop(selector, externalMessageSelectorX);
  return messageClass;
}

Oop primExternalMessageReturn(Oop message) {
  if (!hasSlots(message, Field::count)) return message;
  const Oop priority = slotAt(message, Field::priority);
  if (isSmallIntegerIn(priority, 1, intValue(highestProcessPriority()))) {
    requestActiveProcessPriority(priority);
  }
  if (!endLevel(slotAt(message, Field::cStack))) return message;

  const CStackRecord record = cStackRecordOf(message);
  if (isNil(slotAt(message, Field::outcome))) {
    pdAbandonCallsBelow(record.outerStack);
    returnToOuterLevel(message, &dummyCallbackContainer);
    return message;
  }
  pdAbandonCallsBelow(record.stack);
  currentStack->primitive.receiver = Oop::none;
  CStack = record.stack;
  CFrame = record.frame;
  unMarkStack(bits(message), unsaveStack, record.resumeAddress);
}

}  // namespace

void qvRegisterUnwindProcedure(UnwindProcedure procedure, void* argument) {
  gpCallbackContainer->unwindProcedure = procedure;
  gpCallbackContainer->unwindArgument = argument;
}

Oop qvSendMessageMany(Oop receiver, Oop selector, Oop argumentArray, Oop* inOut, Oop failValue) {
  if (!onSmalltalkThread()) return Oop::none;
  if (pendingLevelsX == Slot::none) return failValue;

  // All that can fail comes before the send is laid out and the priority is raised.
  Oop message = newMessage(receiver, selector, argumentArray, inOut, failValue);
  const Oop level = newLevel();
  if (message == Oop::none || level == Oop::none) return failValue;
  if (primitiveIsUncommitted()) commitPrimitive(currentStack->primitive.receiver);
  storeSlot(message, Field::context, suspendTopContext());
  if (!buildSendWithArgs(message, registry(externalMessageSelectorX), {})) return failValue;

  // No other process is to run, and start levels of its own, while C frames wait.
  storeSlot(message, Field::priority, requestActiveProcessPriority(highestProcessPriority()));
  storeSlot(message, Field::cStack, slotAt(level, LevelField::record));
  message = runLevel(level);

  resumeContext(slotAt(message, Field::context));
  if (gpCallbackContainer != &dummyCallbackContainer) {
    gpCallbackContainer->result = slotAt(message, Field::resultObject);
  }
  if (inOut != nullptr) *inOut = slotAt(message, Field::inOut);
  const Oop outcome = slotAt(message, Field::outcome);
  return outcome == trueOop() ? slotAt(message, Field::answer) : outcome;
}

Oop UPSendMessage0(Oop receiver, Oop selector, Oop* inOut, Oop failValue) {
  return sendWithArguments(receiver, selector, {}, inOut, failValue);
}

Oop UPSendMessage1(Oop receiver, Oop selector, Oop a1, Oop* inOut, Oop failValue) {
  return sendWithArguments(receiver, selector, std::array{a1}, inOut, failValue);
}

Oop UPSendMessage2(Oop receiver, Oop selector, Oop a1, Oop a2, Oop* inOut, Oop failValue) {
  return sendWithArguments(receiver, selector, std::array{a1, a2}, inOut, failValue);
}

Oop UPSendMessage3(Oop receiver, Oop selector, Oop a1, Oop a2, Oop a3, Oop* inOut, Oop failValue) {
  return sendWithArguments(receiver, selector, std::array{a1, a2, a3}, inOut, failValue);
}

Oop UPCSendMessage0(Oop receiver, const char* selector, Oop* inOut, Oop failValue) {
  return UPCSendMessageMany(receiver, selector, nullptr, 0, inOut, failValue);
}

Oop UPCSendMessage1(Oop receiver, const char* selector, Oop a1, Oop* inOut, Oop failValue) {
  return UPCSendMessageMany(receiver, selector, &a1, 1, inOut, failValue);
}

Oop UPCSendMessage2(Oop receiver, const char* selector, Oop a1, Oop a2, Oop* inOut, Oop failValue) {
  const std::array argv{a1, a2};
  return UPCSendMessageMany(receiver, selector, argv.data(), argv.size(), inOut, failValue);
}

Oop UPCSendMessage3(Oop receiver, const char* selector, Oop a1, Oop a2, Oop a3, Oop* inOut,
                    Oop failValue) {
  const std::array argv{a1, a2, a3};
  return UPCSendMessageMany(receiver, selector, argv.data(), argv.size(), inOut, failValue);
}

Oop UPCSendMessageMany(Oop receiver, const char* selector, const Oop* argv, int argc, Oop* inOut,
                       Oop failValue) {
  if (!onSmalltalkThread() || selector == nullptr || argc < 0 || (argv == nullptr && argc > 0)) {
    return Oop::none;
  }
  const Oop name = STString(selector);
  if (name == Oop::none) return Oop::none;
  return sendWithArguments(receiver, name, {argv, static_cast<Word>(argc)}, inOut, failValue);
}

void UPReturn(Oop value) {
  unwindCallOut(true);
  if (value == Oop::none) failRunningPrimitive(errorCode(Failure::general));
  commitPrimitive(value);
  // Serving requests runs the engine's own code, whose faults are not the discarded frames'.
  dropHandlersBelowMark();
  leaveCommittedPrimitive();
}

void UPFailPrimitive(int code) {
  unwindCallOut(false);
  failRunningPrimitive(smallInteger(std::clamp(code, kMinSmallInteger, kMaxSmallInteger)));
}

void initMessagePrimitives() {
  addCPrimitives({{380, primExternalMessageInstall}, {381, primExternalMessageReturn}});
  initThreadPrimitives();
  initCallbackPrimitives();
}
