// The glue (glueNT86.S): every crossing between translated code, which runs on the stacks of the
// stack zone, and the engine's routines, which run on the thread's own stack. The glue returns to
// whatever address is on top of the current stack, so a routine steers translated code by leaving
// an address there.
#pragma once

#include "base/oop.h"

// A routine that only machine code may call: C++ just takes its address.
using Glue = const Byte[];

// Sends and primitives have glue for 0, 1, 2, 3 and many arguments.
constexpr Word kGlueArities = 5;
constexpr Word glueArity(Word argumentCount) {
  return argumentCount < kGlueArities ? argumentCount : kGlueArities - 1;
}

enum class SendFamily : Word { plain, noCheck, nonImmediate, super, count };

extern "C" {

// ---- The engine stack ----

// Where the routines that translated code calls begin. A send from C moves this mark down below
// the C frames that wait for its answer.
extern Address CStack;
extern Address CFrame;

// Sets the mark at the caller's frame, stores its own return address and answers 0. The second
// return restores only esp and ebp, so a caller that goes on from there must have saved the other
// registers for its own caller, with __builtin_unwind_init().
[[gnu::returns_twice]] Word markStack(Address* returnAddress);

// Makes the markStack that set the mark return again, with function(value).
[[noreturn]] void unMarkStack(Word value, Word (*function)(Word), Address returnAddress);

// Unlinks the exception handlers of the frames below the mark, as every routine here does that
// discards those frames.
void dropHandlersBelowMark();

// Like backToNcode, but first pops ebx, esi and edi, and loads edx with the failure code of the
// primitive record.
[[noreturn]] void backToNcodePopping();

// Calls a C function with so many oops as its arguments.
Oop callWithArguments(Address function, const Oop* arguments, Word count);

// ---- What the user-primitive glue calls ----

// Each answers the primitive's result, or none to fail it with the record's primErr. With three or
// more arguments, the receiver and all but the last two lie above the return address at the
// current stack's sp; the glue drops them after a success.
Oop CrtUPrimGlue0(Address function, Oop receiver);
Oop CrtUPrimGlue1(Address function, Oop receiver, Oop first);
Oop CrtUPrimGlue2(Address function, Oop receiver, Oop first, Oop second);
Oop CrtUPrimGlue3(Address function, Oop receiver, Oop second, Oop third);
Oop CrtUPrimGlueMany(Address function, Oop lastButOne, Oop last, int argumentCount);

// ---- What translated code uses ----

extern Oop superForSend;  // the class in which an unlinked super send starts its lookup

extern const Address SendTable[static_cast<Word>(SendFamily::count) * kGlueArities];
extern const Address PrimGlueTable[kGlueArities];
extern const Address UserPrimGlueTable[kGlueArities];

extern Glue rtPrimGlueVarArgMany, rtCarefulCallPrim;
extern Glue rtAbortSend, rtAbortPrimFail, rtCannotResume, rtEndLoop;
extern Glue rtAbortSendMiss, rtRelinkSend, rtRetrySend;
extern Glue rtLoadThisContext, rtContextLoadInst, rtLoadHome, rtLoadHomeNextOuter;
extern Glue rtMakeFullBlock, rtMakeCopyingBlock, rtMakeCopyingBlock1;
extern Glue rtHybridReturn, rtMethodReturn;
extern Glue rtCheckStore, rtNotBoolean, rtBadBytecode;

// ---- What the engine's routines leave on top of the stack ----

extern Glue rootReturn, cantReturn, dnu, primFailShort;

extern Glue minGlueInstr, maxGlueInstr;
}

// The mark that start-up set.
inline Address CStackMain;

inline bool isGluePC(Address address) {
  return address >= addressOf(minGlueInstr) && address <= addressOf(maxGlueInstr);
}
