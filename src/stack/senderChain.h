// Walking and cutting sender chains, which run through frames and stable contexts alike.
#pragma once

#include "stack/contexts.h"

// One link of a chain. It is good until frames move or become contexts.
class Activation {
 public:
  explicit Activation(Frame* frame) : frame(frame) {}
  explicit Activation(Oop context)
      : frame(isHybridContext(context) ? frameOf(context) : nullptr), stable(context) {}

  // False beyond the end of the chain.
  explicit operator bool() const { return frame != nullptr || isActivation(stable); }

  Activation sender() const {
    if (frame == nullptr) return Activation(slotAt(stable, ContextField::sender));
    Frame* caller = frame->caller;
    return caller->isRoot() ? Activation(caller->receiver()) : Activation(caller);
  }

  bool is(Oop context) const {
    return frame != nullptr ? frame->isHybrid() && frame->myOop() == context : stable == context;
  }

  Oop receiver() const {
    return frame != nullptr ? frame->receiver() : slotAt(stable, ContextField::receiver);
  }

  // Whether its method's header has any of these marks.
  bool isMarked(Byte marks) const;

  // Makes a volatile frame hybrid.
  Oop context() const { return frame != nullptr ? contextOf(frame) : stable; }

 private:
  Frame* frame;
  Oop stable = Oop::none;
};

// Whether the chain that starts with `first` passes through the context. The visitor sees every
// activation on the way there, the context's own included.
template <typename Visitor>
bool onChain(Activation first, Oop context, Visitor visit) {
  for (Activation activation = first; activation; activation = activation.sender()) {
    visit(activation);
    if (activation.is(context)) return true;
  }
  return false;
}

inline bool onChain(Activation first, Oop context) {
  return onChain(first, context, [](const Activation&) {});
}

// Kills the activations from the context `from` up to, but not including, `to`.
void nilContexts(Oop from, Oop to);

// The context so many blocks out from the running block.
Oop outerContextAt(Word depth);

extern "C" [[noreturn]] void CrtBadBytecode();
