// Sends that C code makes into Smalltalk. The top frame must be complete; the method runs on top of
// it. Both fail, and send no doesNotUnderstand:, when there is no method for that many arguments.
#pragma once

#include <span>

#include "base/oop.h"

// Lays the send out on the current stack; backToNcodePopping() then enters the method.
bool buildSendWithArgs(Oop receiver, Oop selector, std::span<const Oop> arguments);

// Builds the method's frame, past its primitive, and answers its context; Oop::none on failure,
// which includes a method so simple that it has no frame.
Oop buildActivationOfSendWithArgs(Oop receiver, Oop selector, std::span<const Oop> arguments);
