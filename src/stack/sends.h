// Sends that the engine makes or finishes: looking a method up whatever it takes, and laying the
// call out on the current stack. The word on top of that stack is the address that the method will
// return to.
#pragma once

#include <span>

#include "stack/frame.h"
#include "tran/methodCode.h"

constexpr Word kMaxArguments = 255;

// The code for a message; the only failure that comes back is `notUnderstood`. A hybrid receiver is
// made stable, and code may move. `argumentCount` is that of the call whose words are on the stack.
Lookup lookUpForSend(Oop receiver, Oop selector, Word argumentCount);

// Makes a hybrid receiver stable, even if it is the sender itself.
void stabilizeReceiver(Oop context, Word argumentCount);

// Moves the top frame to a fresh stack if a frame of this method would not fit on it.
void makeRoomForFrame(const NMethod& nMethod);

// Does what the method's prologue does, up to the temporaries.
void pushFrame(NMethod& nMethod, Oop receiver, std::span<const Oop> registerArguments);

// Pushes what backToNcodePopping() pops.
void pushEntry(Address code, Oop receiver, std::span<const Oop> registerArguments);

// Takes the words that the sender pushed for a call off the stack, but for its return address.
void dropStackedWords(Word argumentCount);

[[noreturn]] void enterMethod(const NMethod& nMethod, Oop receiver, std::span<const Oop> arguments);

// Sends the message, or else doesNotUnderstand:.
[[noreturn]] void sendFromEngine(Oop receiver, Oop selector, std::span<const Oop> arguments);

// Sends a message that the image must understand; `complaint` is the fatal report if it does not.
[[noreturn]] void sendOrDie(Oop receiver, Oop selector, std::span<const Oop> arguments,
                            const char* complaint);

[[noreturn]] void doesNotUnderstandWA(Oop receiver, Oop selector, std::span<const Oop> arguments);

// The same for a send whose arguments are still where translated code put them. It only arranges
// for the glue to go on there.
void doesNotUnderstand(Word argumentCount, Oop selector);
