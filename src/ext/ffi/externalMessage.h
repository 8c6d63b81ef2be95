// Sends from C into Smalltalk. The C caller's frames stay where they are on the engine stack, and
// everything that translated code calls meanwhile runs below them: each pending send is one level.
//
//   | ... | call-out | C function | send | call-out | C function | send | engine routines ...
//         ^ CStack of level 0            ^ of level 1                   ^ of level 2
//
// The send travels as an external message, whose method ends in a primitive that jumps back onto
// the level's frames. Objects may move during any send.
#pragma once

#include <span>

#include "base/oop.h"

using UnwindProcedure = void (*)(void* argument, int succeeded);

// What a call-out in progress keeps on the engine stack.
struct CallbackContainer {
  Oop result;  // the object for a pointer or struct result; a send keeps it up to date
  UnwindProcedure unwindProcedure;
  void* unwindArgument;
};

inline CallbackContainer dummyCallbackContainer;  // in force while no call-out is
inline CallbackContainer* gpCallbackContainer = &dummyCallbackContainer;

// Names a routine to be run if UPReturn() or UPFailPrimitive() cuts the current call-out short.
void qvRegisterUnwindProcedure(UnwindProcedure procedure, void* argument);

// ---- Sends; both programming interfaces list these ----
//
// They work on the main thread, inside a primitive, which they commit; on another thread they
// answer none. A send that fails answers `failValue`. If that is none and the image gives no
// answer, the caller is never resumed. `inOut`, unless null, names an oop that the image may
// replace.

Oop qvSendMessageMany(Oop receiver, Oop selector, Oop argumentArray, Oop* inOut, Oop failValue);

Oop UPSendMessage0(Oop receiver, Oop selector, Oop* inOut, Oop failValue);
Oop UPSendMessage1(Oop receiver, Oop selector, Oop a1, Oop* inOut, Oop failValue);
Oop UPSendMessage2(Oop receiver, Oop selector, Oop a1, Oop a2, Oop* inOut, Oop failValue);
Oop UPSendMessage3(Oop receiver, Oop selector, Oop a1, Oop a2, Oop a3, Oop* inOut, Oop failValue);

Oop UPCSendMessage0(Oop receiver, const char* selector, Oop* inOut, Oop failValue);
Oop UPCSendMessage1(Oop receiver, const char* selector, Oop a1, Oop* inOut, Oop failValue);
Oop UPCSendMessage2(Oop receiver, const char* selector, Oop a1, Oop a2, Oop* inOut, Oop failValue);
Oop UPCSendMessage3(Oop receiver, const char* selector, Oop a1, Oop a2, Oop a3, Oop* inOut,
                    Oop failValue);
Oop UPCSendMessageMany(Oop receiver, const char* selector, const Oop* argv, int argc, Oop* inOut,
                       Oop failValue);

// ---- Ending the running primitive from inside C code, whose frames are discarded ----

[[noreturn]] void UPReturn(Oop value);  // none fails the primitive
[[noreturn]] void UPFailPrimitive(int code);

// Registers the primitives of external messages, callbacks and threads.
void initMessagePrimitives();
