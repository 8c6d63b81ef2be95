// Callbacks: pieces of machine code that the image hands to C as function pointers. Whichever of
// them C calls, one object of the image receives one message, with the callback's address and the
// bytes of its arguments.
#pragma once

#include <span>

#include "base/registry.h"
#include "ext/ffi/cTypeKind.h"

// All Slot::none until the image has installed its receiver.
inline Slot callbackClassX = Slot::none;       // the receiver
inline Slot callbackSelectorX = Slot::none;    // for callbacks on the main thread
inline Slot nbCallbackSelectorX = Slot::none;  // for those on other threads

constexpr Word kFarPascalCallback = 0x2;
constexpr Word kCalleeCleansCallback = 0x4;
constexpr Word kFarCallback = 0x8;  // for 16-bit code

// Good until objects move. Both spans hold SmallIntegers, and are equally long.
struct CallbackSignature {
  Word flags;
  CTypeKind resultKind;
  Word resultStructSize;
  std::span<const Oop> kinds;
  std::span<const Oop> sizes;

  Word count() const { return sizes.size(); }
  CTypeKind kindAt(Word index) const { return kindNumbered(intValue(kinds[index])); }
  Word sizeAt(Word index) const { return intValue(sizes[index]); }
};

bool isCallbackReceiverInstalled();

// Delivers a callback on the main thread. `arguments` is a byte object or nil. Answers none when no
// receiver is installed or the send fails.
Oop sendCallback(Address callback, Oop arguments);

void initCallbackPrimitives();
