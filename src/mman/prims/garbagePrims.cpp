// The primitives that run the collectors of old space.
#include "mman/gc/markSweep.h"
#include "mman/gc/mmGarbage.h"
#include "mman/prims/memoryPrims.h"
#include "stack/primitive.h"
#include "stack/stackRoots.h"
#include "tran/primitiveTable.h"

namespace {

// Control does not come back from here, so the primitives that end with this call need no return
// statement. They have committed by then, which is why a failure is reported through the suspended
// top context and not with fail.
[[noreturn]] void finishCollection(bool succeeded) {
  if (!succeeded) failCommittedPrimitive(suspendTopContext(), errorCode(Failure::general));
  leaveCommittedPrimitive();
}

Oop garbageCollect(Oop receiver) {
  commitPrimitive(receiver);
  ++numGCs;
  finishCollection(markSweepAndCompact(PermSpace::spared));
}

Oop globalGarbageCollect(Oop receiver) {
  commitPrimitive(receiver);
  ++numGlobalGCs;
  finishCollection(markSweepAndCompact(PermSpace::collected));
}

// Marks and sweeps without compacting, and counts in numGCs even when perm space is collected as
// well; numGlobalGCs is left alone.
Oop gcPrim(Oop receiver, Oop includePerm) {
  if (!isBoolean(includePerm)) return fail(Failure::badArgument, 1);
  const PermSpace perm = includePerm == trueOop() ? PermSpace::collected : PermSpace::spared;
  commitPrimitive(receiver);
  ++numGCs;
  finishCollection(markSweep(perm));
}

Oop compactPrim(Oop receiver) {
  commitPrimitive(receiver);
  ++numDataCompactions;
  finishCollection(compact());
}

Oop incGCPrim(Oop, Oop interruptible, Oop maxObjects, Oop maxBytes) {
  if (!isBoolean(interruptible) || !isCount(maxObjects) || !isCount(maxBytes)) {
    return fail(Failure::badArgument, 3);
  }
  const WorkLimit limit{interruptible == trueOop(), countOf(maxObjects), countOf(maxBytes)};
  // False is committed before the work and the real outcome after it. A run that does not complete
  // therefore answers false, where the full collectors above would fail.
  commitPrimitive(falseOop());
  const bool completed = incMarkSweep(limit);
  commitPrimitive(booleanOop(completed));
  leaveCommittedPrimitive();
}

Oop abortIncMarkPrim(Oop receiver) {
  if (!isIncMarking()) return fail(Failure::general, 0);
  abortIncMark();
  return receiver;
}

}  // namespace

void initGarbagePrims() {
  addCPrimitives({{138, garbageCollect},
                  {324, incGCPrim},
                  {325, compactPrim},
                  {327, abortIncMarkPrim},
                  {406, globalGarbageCollect},
                  {9998, gcPrim}});
}
