// The native frame of a method or block. A Frame* is the value of ebp while it runs.
//
//   fp + 4n      the receiver again    ) only with three or more arguments; the sender
//   ...          arguments 1 to n - 2  ) pushes these and the callee pops them
//   fp + 4       pc        the return address; 0 once the frame is hybrid (has a context)
//   fp           caller    null in the root frame of a stack
//   fp - 4       savedPC   the return address      )
//   fp - 8       myData    the context's own body  ) hybrid frames only
//   fp - 12      myOop     the context             )
//   fp - 16      method    the nMethod
//   fp - 20      receiver  in a root frame: the sender of the stack's lowest activation
//   fp - 24 ...  the last two arguments, the temporaries, the operands
//
// On entry ebx holds the receiver and esi and edi the last two arguments (esi the only one); the
// result comes back in ebx. No other register survives a send.
#pragma once

#include "base/oop.h"
#include "tran/nmethod.h"

constexpr Word kRegisterArguments = 2;

// The words that the sender of a message pushes and the callee pops.
constexpr Word stackedWords(Word argumentCount) {
  return argumentCount > kRegisterArguments ? argumentCount - 1 : 0;
}

constexpr Word stackedArguments(Word argumentCount) {
  return argumentCount > kRegisterArguments ? argumentCount - kRegisterArguments : 0;
}

struct Frame {
  // Distances from the frame pointer, in words.
  enum : int {
    kFirstStackedWord = 2,
    kPc = 1,
    kSavedPC = -1,
    kMyData = -2,
    kMyOop = -3,
    kMethod = -4,
    kReceiver = -5,
    kFirstLocal = -6,
  };

  // The slot of an argument or temporary; the operands carry on the numbering.
  static constexpr int slotOfVariable(Word index, Word argumentCount) {
    const int above = static_cast<int>(stackedArguments(argumentCount) - index);
    return above > 0 ? kFirstStackedWord + above - 1 : kFirstLocal + above;
  }

  Frame* caller;

  Oop* slot(int distance) { return reinterpret_cast<Oop*>(this) + distance; }

  // A root frame has only its caller and its receiver.
  Address& pc() { return field<Address>(kPc); }
  Address& savedPC() { return field<Address>(kSavedPC); }
  Address& myData() { return field<Address>(kMyData); }
  Oop& myOop() { return *slot(kMyOop); }
  NMethod*& method() { return field<NMethod*>(kMethod); }
  Oop& receiver() { return *slot(kReceiver); }

  bool isRoot() const { return caller == nullptr; }
  bool isHybrid() { return pc() == 0; }
  Address& returnAddress() { return isHybrid() ? savedPC() : pc(); }

  // The caller's top operand: the first word above all that belongs to this activation.
  Oop* callerOperands() {
    return slot(kFirstStackedWord) + stackedWords(method()->argumentCount());
  }

 private:
  template <typename T>
  T& field(int distance) {
    return *reinterpret_cast<T*>(slot(distance));
  }
};
