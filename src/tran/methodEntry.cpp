// The code of an nMethod around its statements: the entries at their fixed offsets (nmethod.h), the
// primitive, the prologue that builds the frame (stack/frame.h), and the primitive's restart.
#include "stack/requests.h"
#include "stack/stackZone.h"
#include "tran/primitiveEntries.h"
#include "tran/stubs.h"
#include "tran/translation.h"
#include "tran/txPrims.h"

namespace {

// Only a method that answers self, a constant or a field can do without.
bool entryNeedsFrame(const VMethod& method) {
  const Instruction first = decode(method.bytecodes, 0);
  switch (first.operation) {
    case Operation::returnSelf:
    case Operation::returnConstant: return false;
    case Operation::pushField:
      if (method.receiverMayBeContext()) return true;  // it calls the engine
      [[fallthrough]];
    case Operation::pushSelf:
    case Operation::pushConstant:
    case Operation::pushLiteral:
      return decode(method.bytecodes, first.next).operation != Operation::returnTop;
    default: return true;
  }
}

// A primitive that was registered for another number of arguments always fails.
const PrimTableEntry& primitiveOf(const VMethod& method) {
  const PrimTableEntry& entry = getPrimEntry(method.primitiveNumber().value_or(0));
  const bool fits =
      entry.kind == PrimitiveKind::varArg || entry.argumentCount == method.counts.arguments;
  return method.hasPrimitive() && fits ? entry : nullPrimTableEntry;
}

void expectOffset([[maybe_unused]] const Translation& t, [[maybe_unused]] Word offset) {
  assert(t.as.here() == t.record + offset);
}

// An immediate is compared by its tag, which is what a site caches for it.
void emitClassCheck(Translation& t, Address miss) {
  Label compare;
  t.as.mov(rTemp, rReceiver);
  t.as.and_(rTemp, kTagMask);
  t.as.jump(Cond::notEqual, compare);
  expectOffset(t, nMethodEntryNonImmediate);
  t.as.mov(rTemp, classIn(rReceiver));
  t.as.bind(compare);
  t.as.cmp(rTemp, rClass);
  t.as.jumpBack(Cond::notEqual, miss);
}

void emitSmallIntegerCheck(Translation& t, Address miss) {
  t.as.fillTo(t.record + nMethodEntryNonImmediate);
  t.as.test(rReceiver, kSmallIntegerBit);
  t.as.jumpBack(Cond::equal, miss);
  t.as.fillTo(t.record + nMethodEntryNoCheck);
}

void entryCode(Translation& t) {
  emitAbortEntry(t.as, t.counts, t.method.hasPrimitive());
  expectOffset(t, nMethodAbortOffsetOffset);
  t.as.halfWord(0);
  expectOffset(t, nMethodBlockEntry);
  if (t.method.isBlock()) return;

  // This call has no entry in the PC map: compaction knows where it is.
  const Address miss = t.as.here();
  t.as.call(t.counts.arguments < kRegisterArguments ? stubs.abortSendMiss
                                                    : addressOf(rtAbortSendMiss));
  expectOffset(t, nMethodGlueEntry);
  Label noCheck;
  t.as.jmp(noCheck);
  expectOffset(t, nMethodEntry);
  primitiveOf(t.method).smallIntegersOnly ? emitSmallIntegerCheck(t, miss)
                                          : emitClassCheck(t, miss);
  t.as.bind(noCheck);
  expectOffset(t, nMethodEntryNoCheck);
}

void entryCallPrim(Translation& t) {
  const PrimTableEntry& entry = primitiveOf(t.method);
  const Word argumentCount = t.counts.arguments;
  if (entry.kind == PrimitiveKind::translated) emitTranslatedPrimitive(t.as, entry);

  Address glue = PrimGlueTable[glueArity(argumentCount)];
  if (entry.kind == PrimitiveKind::user) glue = UserPrimGlueTable[glueArity(argumentCount)];
  if (entry.kind == PrimitiveKind::varArg) glue = addressOf(rtPrimGlueVarArgMany);

  // A DLL may register a number that methods were already translated without; their native offsets
  // must stay, so a user primitive is laid out like the null entry.
  const bool passesCount = entry.kind == PrimitiveKind::user || entry.kind == PrimitiveKind::varArg;
  t.as.movWord(bPrimEntry, callableFunctionOf(entry));
  if (passesCount || argumentCount >= kGlueArities - 1) t.as.movSmall(rNumArgs, argumentCount);
  callOutside(t.as, glue);
}

// What lies at the failure address; the engine finds the nMethod and the return sequence from it.
void emitPrimitiveBlock(Translation& t) {
  Label prologue;
  const Word failOffset = t.as.here() - t.record;
  t.as.jmp(prologue);
  t.as.word(failOffset + kPrimitiveOffsetWord);

  t.primMap.primitiveReturn = failOffset + nMethodPrimitiveJumpSize;
  expectOffset(t, t.primMap.primitiveReturn);
  t.markResumePoint(t.method.primitiveReturnPc() - kFirstPc);
  const Word valueSlot = t.counts.arguments + t.counts.temporaries;
  t.as.mov(rResult, slotIn(bFrame, Frame::slotOfVariable(valueSlot, t.counts.arguments)));
  emitFramedReturn(t.as, t.counts.arguments, t.method.hasHybridReturns());
  t.as.bind(prologue);
}

void emitStackCheck(Translation& t, Address abort) {
  if (t.counts.frameSize > kSmallFrameSlots) {
    t.as.lea(rTemp, slotIn(bSP, -static_cast<int>(t.counts.frameSize - kSmallFrameSlots)));
  }
  t.as.cmp(t.counts.frameSize > kSmallFrameSlots ? rTemp : bSP, absolute(&stackLimit));
  t.as.jumpBack(Cond::below, abort);
}

void pushTemporaries(Translation& t) {
  if (t.counts.temporaries == 1) return pushOop(t.as, nilOop());
  if (t.counts.temporaries > 1) loadOop(t.as, rTemp, nilOop());
  for (Word i = 0; i < t.counts.temporaries; ++i) t.as.push(rTemp);
}

// The engine finishes an aborted prologue from the receiver on, so the order here is fixed.
void emitPrologue(Translation& t) {
  const Address abort = t.record + nMethodCannotResumeEntry;
  t.as.push(bFrame);
  t.as.mov(bFrame, bSP);
  t.as.sub(bSP, -Frame::kMyOop * kWordBytes);
  t.as.pushWord(t.record);
  genMapPoint(MapPoint::ownAddress, t.as.here() - kWordBytes);
  emitStackCheck(t, abort);
  t.as.dec(absolute(&pollCounter));
  t.as.jumpBack(Cond::less, abort);
  tPushArgs(t.as, t.counts.arguments);
  pushTemporaries(t);
  if (t.method.hasPrimitive()) {
    t.as.push(bPrimEntry);
    t.stack.resetTo(1);
  }
  t.markResumePoint(t.position);
}

}  // namespace

MethodCounts countsForCode(const VMethod& method) {
  constexpr Word kLeastOperands = 2;
  MethodCounts counts = method.counts;
  if (counts.temporaries > 0) {
    counts.frameSize =
        std::max(counts.frameSize, std::min<Word>(counts.temporaries + kLeastOperands, UINT8_MAX));
  }
  if (counts.frameSize == 0 && entryNeedsFrame(method)) counts.frameSize = kDefaultFrameSize;
  return counts;
}

void initTemps(Translation& t) {
  t.position = t.method.firstStatementPc() - kFirstPc;
  entryCode(t);
  if (t.method.hasPrimitive()) {
    entryCallPrim(t);
    emitPrimitiveBlock(t);
  }
  if (t.hasFrame()) emitPrologue(t);
  const Address distanceWord = t.record + nMethodAbortOffsetOffset;
  t.as.patchHalfWord(distanceWord, t.as.here() - distanceWord);
}

void tFinishMethod(Translation& t) {
  // Running off the end is resuming behind the last bytecode.
  if (t.reachable) t.as.jmp(t.record + nMethodCannotResumeEntry);
  if (!t.method.hasPrimitive()) return;

  t.primMap.restart = t.as.here() - t.record;
  t.markResumePoint(0);
  t.as.movWord(rReceiver, addressOf(&primitiveOf(t.method)));
  t.as.movWord(rTemp, addressOf(rtCarefulCallPrim));
  t.as.call(rTemp);
  t.as.jmp(t.record + t.primMap.primitiveReturn);
}
