#include "tran/cgen386.h"

#include "base/spaces.h"
#include "tran/methodCache.h"
#include "tran/stubs.h"

namespace {

void claimFromEden(Emitter& as, Mem newTop, Label& full) {
  as.mov(rNew, absolute(&eden.top));
  as.lea(rTemp, newTop);
  as.cmp(rTemp, absolute(&eden.limit));
  as.jump(Cond::above, full);
  as.mov(absolute(&eden.top), rTemp);
  as.lea(rTemp, fieldOfNew(0));
  as.mov(dataPtrIn(rNew), rTemp);
}

// Falls through with the flags saying "equal" on a hit, and jumps if the class differs.
void probeMethodCache(Emitter& as, Reg selector, Word distance, Label& otherClass) {
  const auto entryField = [](Word offset) {
    return scaled(rTemp, sizeof(MCacheEntry), addressOf(mCache) + offset);
  };
  as.mov(rTemp, flagsIn(selector));
  as.add(rTemp, flagsIn(rClass));
  if (distance != 0) as.add(rTemp, distance);
  as.and_(rTemp, kMCacheEntries - 1);
  as.cmp(rClass, entryField(offsetof(MCacheEntry, classOop)));
  as.jump(Cond::notEqual, otherClass);
  as.mov(rTemp, entryField(offsetof(MCacheEntry, nMethod)));
  as.cmp(selector, at(rTemp, offsetof(NMethod, selector)));
}

}  // namespace

void noteLiteral(const Emitter& as, Oop value) {
  if (refersToNewSpace(value)) genMapPoint(MapPoint::newLiteral, as.here() - kWordBytes);
}

void loadOop(Emitter& as, Reg to, Oop value) {
  isImmediate(value) ? as.movSmall(to, bits(value)) : as.movWord(to, bits(value));
  noteLiteral(as, value);
}

void pushOop(Emitter& as, Oop value) {
  isImmediate(value) ? as.push(bits(value)) : as.pushWord(bits(value));
  noteLiteral(as, value);
}

void compareOop(Emitter& as, Reg left, Oop value) {
  isImmediate(value) ? as.cmp(left, bits(value)) : as.cmpWord(left, bits(value));
  noteLiteral(as, value);
}

void callOutside(Emitter& as, Address target) {
  as.call(target);
  genMapPoint(MapPoint::outsideCall, as.here() - kWordBytes);
}

void emitSend(Emitter& as, Oop selector, SendFamily family, Word argumentCount) {
  const SendType type = sendType(family, argumentCount);
  if (argumentCount >= kGlueArities - 1) as.movSmall(rNumArgs, argumentCount);
  as.movWord(rClass, bits(selector));
  as.call(unlinkedGlueOf(type));
  genMapSend(selector, as.here(), type);
}

void emitFramedReturn(Emitter& as, Word argumentCount, bool hybrid) {
  if (hybrid) return putHybridReturn(as, argumentCount);
  Emitter measure;
  putHybridReturn(measure, argumentCount);
  const Address start = as.here();
  genMapPoint(MapPoint::methodReturn, start);
  as.leave();
  emitReturn(as, argumentCount);
  as.fillTo(start + measure.here());
}

void emitReturn(Emitter& as, Word argumentCount) {
  as.ret(stackedWords(argumentCount) * kWordBytes);
}

void tPushArgs(Emitter& as, Word argumentCount) {
  as.push(rReceiver);
  if (argumentCount >= 1) as.push(rArg1);
  if (argumentCount >= 2) as.push(rArg2);
}

void jumpIfImmediate(Emitter& as, Reg oop, Label& label) {
  as.test(oop, kImmediateBit);
  as.jump(Cond::notEqual, label);
}

void jumpUnlessSmallInteger(Emitter& as, Reg oop, Label& label) {
  as.test(oop, kSmallIntegerBit);
  as.jump(Cond::equal, label);
}

void jumpIfSmallInteger(Emitter& as, Reg oop, Label& label) {
  as.test(oop, kSmallIntegerBit);
  as.jump(Cond::notEqual, label);
}

void loadRegistry(Emitter& as, Reg to, Slot slot) {
  as.mov(to, absolute(&sysOopRegistry));
  as.mov(to, slotIn(to, static_cast<int>(slot)));
}

void txGetClass(Emitter& as, Reg to) {
  Label heapObject;
  Label character;
  Label done;
  as.test(rReceiver, kImmediateBit);
  as.jump(Cond::equal, heapObject);
  jumpUnlessSmallInteger(as, rReceiver, character);
  loadRegistry(as, to, Slot::smallIntegerClass);
  as.jmp(done);
  as.bind(character);
  loadRegistry(as, to, Slot::characterClass);
  as.jmp(done);
  as.bind(heapObject);
  as.mov(to, classIn(rReceiver));
  as.bind(done);
}

void tFindMethod(Emitter& as, Reg selector, Label& miss) {
  Label second;
  Label hit;
  jumpIfImmediate(as, selector, miss);
  jumpIfImmediate(as, rClass, miss);  // a hybrid context's marker
  probeMethodCache(as, selector, 0, second);
  as.jump(Cond::equal, hit);
  as.bind(second);
  probeMethodCache(as, selector, kSecondProbeDistance, miss);
  as.jump(Cond::notEqual, miss);
  as.bind(hit);
}

void tAllocate(Emitter& as, Word bytes, Word flags, Label& full) {
  claimFromEden(as, at(rNew, kHeaderBytes + bytes), full);
  as.mov(flagsIn(rNew), withSizeCode(flags, bytes));
}

void tAllocate(Emitter& as, Reg bytes, Word flags, Label& full) {
  claimFromEden(as, at(rNew, bytes, kHeaderBytes), full);
  as.mov(rTemp, bytes);
  as.shift(Shift::left, rTemp, kSizeShift);
  as.or_(rTemp, flags);
  as.mov(flagsIn(rNew), rTemp);
}

void finishNew(Emitter& as, Slot classSlot) {
  loadRegistry(as, rTemp, classSlot);
  as.mov(classIn(rNew), rTemp);
  as.mov(rResult, rNew);
}
