// The idioms of translated code: what the registers are for, how objects and frames are addressed,
// and the short sequences that bytecodes, stubs and translated primitives share.
//
// Contexts keep native offsets while all code is thrown away, so the length of a sequence must
// never depend on where an object lies.
#pragma once

#include "base/classes.h"
#include "stack/frame.h"
#include "tran/emitter.h"
#include "tran/pcMap.h"

constexpr Reg rTemp = Reg::eax;
constexpr Reg rReceiver = Reg::ebx;
constexpr Reg rResult = Reg::ebx;
constexpr Reg rArg1 = Reg::esi;
constexpr Reg rArg2 = Reg::edi;
constexpr Reg rNumArgs = Reg::ecx;
constexpr Reg rClass = Reg::edx;      // at a send: the cached class, or the selector
constexpr Reg bPrimEntry = Reg::edx;  // at a primitive's call: its function; after it, the failure
constexpr Reg bInst = Reg::edx;       // in a method's body: an object's body
constexpr Reg bHome = Reg::ecx;       // in a block's body: an outer frame
constexpr Reg bFrame = Reg::ebp;
constexpr Reg bSP = Reg::esp;

constexpr Mem slotIn(Reg base, int index) { return at(base, index * static_cast<int>(kWordBytes)); }
constexpr Mem dataPtrIn(Reg object) { return at(object, offsetof(OtEntry, dataPtr)); }
constexpr Mem classIn(Reg object) { return at(object, offsetof(OtEntry, classOop)); }
constexpr Mem flagsIn(Reg object) { return at(object, offsetof(OtEntry, flags)); }

// A send site is `mov edx, key; call target`. These are its two words, from its return address.
constexpr int kSiteKey = -9;
constexpr int kSiteDisplacement = -4;

// ---- For nMethods only: these leave entries in the PC map ----

void loadOop(Emitter& as, Reg to, Oop value);
void pushOop(Emitter& as, Oop value);
void compareOop(Emitter& as, Reg left, Oop value);

// Notes that the code ends in this oop.
void noteLiteral(const Emitter& as, Oop value);

void callOutside(Emitter& as, Address target);
inline void callGlue(Emitter& as, const Byte* glue) { callOutside(as, addressOf(glue)); }

// An unlinked send site, for a receiver and arguments that are in place.
void emitSend(Emitter& as, Oop selector, SendFamily family, Word argumentCount);

// Leaves the frame, in as many bytes as a hybrid return needs.
void emitFramedReturn(Emitter& as, Word argumentCount, bool hybrid);

// ---- For any code ----

// Returns to the sender when there is no frame.
void emitReturn(Emitter& as, Word argumentCount);

// Pushes the receiver and the arguments that came in registers.
void tPushArgs(Emitter& as, Word argumentCount);

void jumpIfImmediate(Emitter& as, Reg oop, Label& label);
void jumpUnlessSmallInteger(Emitter& as, Reg oop, Label& label);
void jumpIfSmallInteger(Emitter& as, Reg oop, Label& label);

// Old objects move while the permanent stubs live, so a stub finds them through the registry.
void loadRegistry(Emitter& as, Reg to, Slot slot);

// The class word of rReceiver.
void txGetClass(Emitter& as, Reg to);

// Probes the method cache for the selector and rClass. A hit leaves the nMethod in rTemp.
void tFindMethod(Emitter& as, Reg selector, Label& miss);

// Takes an object from eden and leaves it in rNew, without a class and with its body not filled.
// The size is that of the body, and must fit the header. Changes rTemp.
constexpr Reg rNew = Reg::ecx;
constexpr Mem fieldOfNew(int index) { return slotIn(rNew, static_cast<int>(kHeaderSlots) + index); }

void tAllocate(Emitter& as, Word bytes, Word flags, Label& full);
void tAllocate(Emitter& as, Reg bytes, Word flags, Label& full);

// Gives rNew a class from the registry and makes it the result.
void finishNew(Emitter& as, Slot classSlot);
