#include "mman/image/snapshot.h"

#include "ext/primUtils.h"
#include "ext/supervisor.h"
#include "mman/boxing.h"
#include "mman/gc/mmGarbage.h"
#include "mman/gc/mmScavenge.h"
#include "mman/scheduler.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/search.h"
#include "mman/storeCheck.h"
#include "stack/primitive.h"
#include "stack/stackRoots.h"
#include "tran/methodCode.h"
#include "tran/primitiveTable.h"

namespace {

constexpr Word kFileNameField = 0;
constexpr Word kMaxFileNameLength = 255;

void (*snapshotHandler)(bool isWriting) = [](bool /*isWriting*/) {};

// The bytecode pc for an offset in a method's code; 0 if the method cannot be translated. An offset
// that is no resume point leaves a context that cannot be resumed.
int mustMapNToVPC(Oop method, int offset) {
  int pc = mapNToVPC(method, offset);
  if (pc == 0) {
    compactNMethods();
    pc = mapNToVPC(method, offset);
  }
  if (pc == 0) {
    compactAllNMethods();
    pc = mapNToVPC(method, offset);
  }
  return pc > 0 ? pc : mapNToVPC(method, nMethodCannotResumeEntry);
}

bool isStableContext(Oop object) {
  return (isInstanceOf(object, Slot::methodContextClass) ||
          isInstanceOf(object, Slot::blockContextClass)) &&
         hasSlots(object, ContextField::count);
}

// The active process holds the snapshot's own context while the heap is written, so that the saved
// image resumes there. That field is also the root that follows the context when it moves.
void parkInActiveProcess(Oop context) {
  storeSlot(activeProcess(), ProcessField::suspendedContext, context);
}

Oop takeBackFromActiveProcess() {
  const Oop context = slotAt(activeProcess(), ProcessField::suspendedContext);
  parkInActiveProcess(nilOop());
  return context;
}

// Answers the error to fail with, or Oop::none.
Oop saveHeap(const char* name, LoadPolicy policy) {
  if (!stabilizeAllStacks() || !flushEden()) return errorCode(Failure::general);
  // A collection in progress ends first, so that it leaves no block free and no dead context.
  blowAwayIncGC();
  compactLargeSpace();
  compactFixedSpace();
  if (!mapAllNPCs()) return errorCode(Failure::notTranslated);

  snapshotHandler(true);
  const auto [isSaved, error] = writeSnapshotFile(name, policy);
  snapshotHandler(false);
  if (isSaved) return Oop::none;
  return cloneErrorWith(errorCode(Failure::osError), error != 0 ? signedObject(error) : Oop::none);
}

Oop snapshot(Oop receiver, Oop policy) {
  std::array<char, kMaxFileNameLength + 1> name;
  if (!hasSlots(receiver, kFileNameField + 1)) return fail(Failure::badReceiver, 1);
  const Oop fileName = slotAt(receiver, kFileNameField);
  if (!copyToCString(fileName, name)) {
    // A string that the system could not be given is refused for the reason that it would give.
    if (hasCharacterOutsideCodePage(fileName)) {
      return failWith(Failure::osError, signedObject(kNotInCodePage), 1);
    }
    return fail(Failure::badReceiver, 1);
  }
  if (!isSmallIntegerIn(policy, 0, static_cast<int>(LoadPolicy::demote))) {
    return fail(Failure::badArgument, 1);
  }

  // The saved image answers the receiver, which is how it knows that it has been started again.
  commitPrimitive(receiver);
  parkInActiveProcess(suspendTopContext());
  const Oop error = saveHeap(name.data(), static_cast<LoadPolicy>(intValue(policy)));
  const Oop context = takeBackFromActiveProcess();
  if (error != Oop::none) failCommittedPrimitive(context, error);

  reCommitPrimitive(context, nilOop());
  leaveCommittedPrimitive();
}

Oop getHeraldString(Oop /*receiver*/) { return answerAllocated(STString(heraldText()), 0); }

Oop setHeraldString(Oop receiver, Oop text) {
  decltype(viHeraldString) herald{};
  if (!copyToCString(text, herald)) return fail(Failure::badArgument, 1);
  viHeraldString = herald;
  return receiver;
}

}  // namespace

bool mapAllNPCs() {
  bool areAllMapped = true;
  scanObjectMemory([&](Oop object) {
    if (!areAllMapped || !isStableContext(object)) return;
    const Oop nativePc = slotAt(object, ContextField::pc);
    if (!isSmallInteger(nativePc) || intValue(nativePc) >= 0) return;
    const int pc = mustMapNToVPC(slotAt(object, ContextField::method), -intValue(nativePc));
    areAllMapped = pc > 0;
    if (areAllMapped) storeSlot(object, ContextField::pc, smallInteger(pc));
  });
  return areAllMapped;
}

void setSnapshotHandler(void (*handler)(bool isWriting)) { snapshotHandler = handler; }

void initSnapshotPrims() {
  addCPrimitives({{303, getHeraldString}, {304, setHeraldString}, {405, snapshot}});
}
