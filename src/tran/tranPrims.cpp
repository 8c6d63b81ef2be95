// The translator's start-up and its own primitives.
#include <cstring>

#include "base/pd.h"
#include "mman/gc/mmScavenge.h"
#include "mman/image/snapshot.h"
#include "mman/registrySlots.h"
#include "stack/primitive.h"
#include "stack/stackRoots.h"
#include "tran/codePrinter.h"
#include "tran/codeRoots.h"
#include "tran/methodCache.h"
#include "tran/nmethodZone.h"
#include "tran/primitiveTable.h"
#include "tran/stubs.h"
#include "tran/tmain.h"
#include "tran/translation.h"

namespace {

// The setting is held only as this limit, so the query below recovers it by comparing with
// identical.
void inlineAllSelectors(bool all) {
  tsMaxIndex = all ? SpecialSelector::identical : SpecialSelector::notEqual;
}

Oop primFlushCache(Oop receiver) {
  nmFlushLookupCache();
  return receiver;
}

Oop primFlushEntries(Oop receiver, Oop selector) {
  nmFlushLookupEntries(selector);
  return receiver;
}

// The other setting gives other native offsets, so every context first gets a bytecode pc.
Oop primQuerySetInlineNonArithSpecialSelectors(Oop /*receiver*/, Oop wanted) {
  const bool current = tsMaxIndex == SpecialSelector::identical;
  // Nil only asks, and a setting already in force needs no work; what is left must be the opposite
  // Boolean.
  if (isNil(wanted) || wanted == booleanOop(current)) return booleanOop(current);
  if (wanted != booleanOop(!current)) return fail(Failure::badArgument, 1);

  commitPrimitive(booleanOop(current));
  // The flush can move the context, so it is parked in a registry slot and fetched again
  // afterwards.
  registerSysOop(suspendTopContext(), temp1RegisteredOopX);
  // The steps depend on this order, and the first failure skips the rest, leaving the setting and
  // the code as they were.
  const bool switched = stabilizeAllStacks() && flushEden() && mapAllNPCs();
  if (switched) {
    reInitNMethods();
    // Must follow mapAllNPCs, which finds bytecode pcs by translating again and so needs the
    // setting that the code was made with.
    inlineAllSelectors(!current);
  }
  const Oop context = takeParkedOop(temp1RegisteredOopX);
  // The primitive is already committed, so the failure goes into the context rather than through
  // fail.
  if (!switched) failCommittedPrimitive(context, errorCode(Failure::general));
  resumeContext(context);
  leaveCommittedPrimitive();
}

// The bytes begin with the address that the code was made for and the size of its header.
Oop primNMethodInto(Oop receiver, Oop buffer) {
  if (!isBytes(buffer) || !hasSlots(receiver, 1)) return fail(Failure::general, 1);
  constexpr Word kPreambleBytes = 2 * kWordBytes;
  // This also keeps the subtraction below from wrapping around.
  if (byteSizeOf(buffer) < kPreambleBytes) return smallInteger(0);
  const Lookup nMethod = nmTranslate(VMethod(slotAt(receiver, 0)), Oop::none);
  if (!nMethod) return fail(Failure::general, 1);

  // A short buffer gets a truncated copy: with a preamble of 8 bytes, a 600-byte record and a
  // 208-byte buffer, 200 bytes are copied and 200 is answered.
  const Word copied = std::min(nMethod->size(), byteSizeOf(buffer) - kPreambleBytes);
  wordsOf(buffer)[0] = nMethod->at(0);
  wordsOf(buffer)[1] = sizeof(NMethod);
  std::memcpy(bodyOf<Byte>(buffer) + kPreambleBytes, &*nMethod, copied);
  printEntireNMethod(*nMethod, pdDebugLog(DebugStream::standardOutput));
  nMethodDealloc(*nMethod);
  return smallInteger(copied);
}

}  // namespace

// The zone has to be set up before initHybridReturns generates code into it.
bool initNMethods(Address zone, Word bytes) {
  initNMethodAlloc(zone, bytes);
  addCPrimitives({
      {89, primFlushCache},
      {522, primFlushEntries},
      {537, primQuerySetInlineNonArithSpecialSelectors},
      {1002, primNMethodInto},
  });
  initHybridReturns();
  return true;
}

void initTranAfter() { inlineAllSelectors(!hasOption(Option::inlineFewSelectors)); }
