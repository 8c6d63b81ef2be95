// Finding the instances of a class, the owners of an object, or all objects. Stepping from one to
// the next sees only perm and old space, so the primitives that start such a walk first tenure what
// it should find.
#include "mman/prims/memoryPrims.h"
#include "mman/registrySlots.h"
#include "mman/space/search.h"
#include "stack/primitive.h"
#include "stack/stackRoots.h"
#include "tran/primitiveTable.h"

namespace {

// Contexts and their Arrays may so far exist only as frames.
bool framesMayMatch(ObjectQuery query) {
  return query.test != objIsInstanceOf || query.subject == registry(Slot::methodContextClass) ||
         query.subject == registry(Slot::blockContextClass) ||
         query.subject == registry(Slot::arrayClass);
}

// Commits, turns frames into contexts if they matter, and scavenges. Answers the context of the
// running primitive, and keeps the query up to date.
template <typename Scavenge>
Oop prepareWalk(ObjectQuery& query, Scavenge scavenge) {
  commitPrimitive(nilOop());
  registerSysOop(query.subject, temp1RegisteredOopX);
  registerSysOop(suspendTopContext(), temp2RegisteredOopX);
  if (framesMayMatch(query)) stabilizeAllStacks();
  scavenge(query.subject);  // if it refuses, the walk finds what there is
  query.subject = takeParkedOop(temp1RegisteredOopX);
  return takeParkedOop(temp2RegisteredOopX);
}

[[noreturn]] void finishWalk(Oop context, Oop answer) {
  reCommitPrimitive(context, answer);
  leaveCommittedPrimitive();
}

[[noreturn]] void answerFirst(ObjectQuery query, bool (*tenureMatches)(Oop subject)) {
  const Oop context = prepareWalk(query, tenureMatches);
  const Oop found = searchObjectMemory(Oop::none, query);
  if (found == Oop::none) failCommittedPrimitive(context, errorCode(Failure::general));
  finishWalk(context, found);
}

Oop answerNext(Oop after, ObjectQuery query, int argumentCount) {
  const Oop found = searchObjectMemory(after, query);
  return found != Oop::none ? answerServingRequests(found) : fail(Failure::general, argumentCount);
}

Oop answerAll(ObjectQuery query, Oop weakly) {
  if (!isBoolean(weakly)) return fail(Failure::badArgument, 1);
  const Slot resultClass = weakly == trueOop() ? Slot::weakArrayClass : Slot::arrayClass;
  if (isNil(registry(resultClass))) return fail(Failure::noMemory, 1);
  const Oop context = prepareWalk(query, [](Oop) { flushEden(); });
  const Oop all = collectAllSpecifiedObjects(query, registry(resultClass));
  if (isSmallInteger(all)) {
    failCommittedPrimitive(context, cloneErrorWith(errorCode(Failure::noMemory), all));
  }
  finishWalk(context, all);
}

ObjectQuery anyObject() { return {objIsActive, nilOop()}; }

Oop someInstance(Oop receiver) {
  answerFirst({objIsInstanceOf, receiver}, scavengeTenuringInstancesOf);
}

Oop nextInstance(Oop receiver) {
  if (isImmediate(receiver)) return fail(Failure::inappropriate, 0);
  return answerNext(receiver, {objIsInstanceOf, objectClass(receiver)}, 0);
}

Oop firstOwner(Oop receiver) { answerFirst({oopInObj, receiver}, scavengeTenuringOwnersOf); }

Oop ownerAfter(Oop receiver, Oop owner) {
  if (isImmediate(owner)) return fail(Failure::badArgument, 1);
  return answerNext(owner, {oopInObj, receiver}, 1);
}

Oop someObject(Oop) {
  answerFirst(anyObject(), [](Oop) { return scavengeTenuringEveryone(); });
}

Oop nextObject(Oop receiver) {
  if (isImmediate(receiver)) return fail(Failure::inappropriate, 0);
  return answerNext(receiver, anyObject(), 0);
}

Oop allInstancesWeakly(Oop receiver, Oop weakly) {
  return answerAll({objIsInstanceOf, receiver}, weakly);
}

Oop allOwnersWeakly(Oop receiver, Oop weakly) { return answerAll({oopInObj, receiver}, weakly); }

Oop allObjectsWeakly(Oop, Oop weakly) { return answerAll(anyObject(), weakly); }

}  // namespace

void initEnumerationPrims() {
  addCPrimitives({{77, someInstance},
                  {78, nextInstance},
                  {197, firstOwner},
                  {198, ownerAfter},
                  {530, someObject},
                  {531, nextObject},
                  {402, allInstancesWeakly},
                  {404, allObjectsWeakly},
                  {403, allOwnersWeakly}});
}
