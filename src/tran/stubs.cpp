/*
 * Generates the shared routines that translated code calls or jumps to for returns, aborted
 * prologues, missed sends, store checks and block creation. tGenerate puts each into the permanent
 * part of the zone, and the init functions keep the addresses. emitAbortEntry and putHybridReturn
 * copy those addresses into methods, so the init functions must have run before them.
 */
#include "tran/stubs.h"

#include <array>

#include "base/options.h"
#include "base/report.h"
#include "base/spaces.h"
#include "tran/cgen386.h"
#include "tran/codePrinter.h"
#include "tran/nmethodZone.h"

namespace {

// By the number of arguments that come in registers.
using StubFamily = std::array<Address, kRegisterArguments + 1>;

StubFamily hybridReturnCode;
StubFamily AbortSendTable;
StubFamily AbortPrimFailTable;
Address AbortNoFrame;

// Runs the generator twice, first only to measure, then into a block of just that size. A
// generator must therefore emit equally long code both times, whatever address it starts at.
template <typename Generator>
Address tGenerate(const char* name, Generator generate) {
  Emitter measure;
  generate(measure);
  const Address start = nMethodPermAlloc(measure.here());
  if (start == 0) reportAllocFailure(name);
  Emitter as(start, start + measure.here());
  generate(as);
  traceStub(name, start, as.here());
  return start;
}

template <typename Generator>
StubFamily generateFamily(const char* name, Generator generate) {
  StubFamily family;
  for (Word count = 0; count < family.size(); ++count) {
    family[count] = tGenerate(name, [&](Emitter& as) { generate(as, count); });
  }
  return family;
}

void trHybridReturn(Emitter& as, Word argumentCount) {
  Label hybrid;
  as.cmp(slotIn(bFrame, Frame::kPc), Word{0});
  as.jump(Cond::equal, hybrid);
  as.leave();
  emitReturn(as, argumentCount);
  as.bind(hybrid);
  // putHybridReturn also emits this code into methods. An absolute address stays right when a
  // record moves; a relative displacement would not.
  as.movWord(rTemp, addressOf(rtHybridReturn));
  as.call(rTemp);
}

// Turns the return address on top, which points at the distance, into the end of the prologue.
void findEndOfPrologue(Emitter& as) {
  // The distance counts from the half word itself: with 32 stored at 1000, the return address 1000
  // becomes 1032.
  as.mov(rTemp, at(bSP));
  as.movzxHalfWord(rTemp, at(rTemp));
  as.add(at(bSP), rTemp);
}

// A prologue aborts before it has pushed the receiver. A frame that has one is being resumed.
void trAbortEntry(Emitter& as, Word argumentCount, const Byte* glue) {
  findEndOfPrologue(as);
  as.lea(rTemp, slotIn(bFrame, Frame::kFirstLocal));
  as.cmp(bSP, rTemp);
  as.jump(Cond::belowOrEqual, addressOf(rtCannotResume));
  // The register arguments have to go beneath the return address, so it is taken off and pushed
  // again after them.
  as.pop(rTemp);
  tPushArgs(as, argumentCount);
  as.push(rTemp);
  as.jmp(addressOf(glue));
}

void trAbortSend(Emitter& as, Word count) { trAbortEntry(as, count, rtAbortSend); }
void trAbortPrimFail(Emitter& as, Word count) { trAbortEntry(as, count, rtAbortPrimFail); }

void trAbortNoFrame(Emitter& as) {
  findEndOfPrologue(as);
  as.jmp(addressOf(rtCannotResume));
}

// Relinks the site without leaving translated code if the method cache knows the method. On top of
// the stack lie the return address into the wrong method and then the site's.
void trAbortSendMiss(Emitter& as) {
  constexpr Reg selector = Reg::ecx;
  constexpr Reg found = Reg::ecx;
  constexpr Reg site = rArg2;
  constexpr int kToRecord = -static_cast<int>(nMethodAbortSendMissReturnOffset);
  Label miss(Reach::word);
  Label keyIsClass;

  txGetClass(as, rClass);
  as.mov(rTemp, at(bSP));
  // The top return address lies a fixed offset inside the wrong method, which leads back to that
  // record and its selector.
  as.mov(selector, at(rTemp, kToRecord + static_cast<int>(offsetof(NMethod, selector))));
  tFindMethod(as, selector, miss);
  as.mov(found, rTemp);
  as.cmpWord(rClass, oldNewSpaceBoundary);
  as.jump(Cond::below, addressOf(rtRelinkSend));

  // The key for an immediate is its tag bits, for any other receiver its class.
  as.test(rReceiver, kImmediateBit);
  as.jump(Cond::equal, keyIsClass);
  as.mov(rClass, rReceiver);
  as.and_(rClass, kTagMask);
  as.bind(keyIsClass);
  as.mov(site, slotIn(bSP, 1));
  as.mov(at(site, kSiteKey), rClass);
  as.pop(rClass);
  // Adding only the difference keeps the entry offset that the site's displacement already
  // includes. With records at 1000 and 1600 and a return offset of 20, 1620 - 1020 adds 600.
  as.lea(rTemp, at(found, nMethodAbortSendMissReturnOffset));
  as.sub(rTemp, rClass);  // how far the right method lies from the wrong one
  as.add(at(site, kSiteDisplacement), rTemp);
  // The lookup has settled the class, so this call skips the check.
  as.add(found, nMethodEntryNoCheck);
  as.jmp(found);

  as.bind(miss);
  as.jmp(addressOf(rtRetrySend));
}

void trNotBoolean(Emitter& as) {
  as.movWord(rArg1, bxpStandardOffset);
  as.jmp(addressOf(rtNotBoolean));
}

void trCheckStore(Emitter& as) {
  // An immediate is no object in new space, so it needs no further check. Other values go on by a
  // jump, which leaves the caller's return address on top for rtCheckStore.
  as.test(rResult, kImmediateBit);
  as.jump(Cond::equal, addressOf(rtCheckStore));
  as.ret();
}

void trMakeCopyingBlock1(Emitter& as) {
  Label full;
  tAllocate(as, ClosureField::count * kWordBytes, kHasPtrs, full);
  as.mov(fieldOfNew(ClosureField::method), rReceiver);
  loadRegistry(as, rTemp, Slot::nil);
  as.mov(fieldOfNew(ClosureField::outerContext), rTemp);
  as.mov(fieldOfNew(ClosureField::copiedValues), rArg1);
  finishNew(as, Slot::blockClosureClass);
  as.ret();
  as.bind(full);
  as.jmp(addressOf(rtMakeCopyingBlock1));
}

}  // namespace

void initHybridReturns() { hybridReturnCode = generateFamily("hybrid return", trHybridReturn); }

void initStubs() {
  AbortSendTable = generateFamily("abort send", trAbortSend);
  AbortPrimFailTable = generateFamily("abort prim fail", trAbortPrimFail);
  AbortNoFrame = tGenerate("abort send no frame", trAbortNoFrame);
  stubs.abortSendMiss = tGenerate("abort send miss", trAbortSendMiss);
  stubs.notBoolean = tGenerate("notBoolean", trNotBoolean);
  stubs.checkStore = tGenerate("store inst var", trCheckStore);
  stubs.makeCopyingBlock1 = enableTP
                                ? tGenerate("make copying block with 1 value", trMakeCopyingBlock1)
                                : addressOf(rtMakeCopyingBlock1);
}

void emitAbortEntry(Emitter& as, MethodCounts counts, bool hasPrimitive) {
  const StubFamily& family = hasPrimitive ? AbortPrimFailTable : AbortSendTable;
  // Arguments beyond the registers are already on the machine stack, so larger counts share the
  // family's last stub.
  const Word inRegisters = std::min(counts.arguments, kRegisterArguments);
  as.movWord(rTemp, counts.frameSize == 0 ? AbortNoFrame : family[inRegisters]);
  // The half word with the distance to the prologue's end must follow this call, because the stub
  // reads it at the return address.
  as.call(rTemp);
}

void putHybridReturn(Emitter& as, Word argumentCount) {
  if (argumentCount > kRegisterArguments) return trHybridReturn(as, argumentCount);
  // Push and ret together jump to an absolute address without changing a register.
  as.pushWord(hybridReturnCode[argumentCount]);
  as.ret();
}
