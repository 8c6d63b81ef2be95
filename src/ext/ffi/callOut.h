// Calling C functions from the image: external methods, which carry the description of their
// function among their fields, and the primitive that takes a description as its arguments.
#pragma once

#include <array>
#include <optional>

#include "ext/ffi/cCall.h"
#include "stack/sends.h"

// Registers the primitives of call-out, C data, COM and the export table.
void initCPrimitives();

// ---- Shared with COM methods ----

// The seven fields of a method that describe its function, or the same from arguments.
struct FunctionDescriptor {
  Oop function;  // its address, or its index in an interface's table
  Oop flags;
  Oop types;
  Oop structSize;
  Oop resultStructSize;
  Oop resultClass;
  Oop resultType;

  // Whether the fields can describe a function of so many C arguments.
  bool describes(Word argumentCount) const;

  // The stricter test for a description that came as arguments, with an Array of the call's
  // arguments, before which the function takes `leading` more.
  bool describesExactly(Oop argumentArray, Word leading) const;

  Word flagBits() const { return intValue(flags); }
};

// The descriptor that starts at the field `offset` of a method, if the method has it.
std::optional<FunctionDescriptor> descriptorIn(Oop method, std::int32_t offset);

// The method whose primitive is running.
Oop runningPrimitiveMethod();

// The running primitive's arguments in order, wherever its glue has left them.
class MethodArguments {
 public:
  MethodArguments(int count, const Oop* returnAddress);
  std::span<const Oop> all() const { return {oops_.data(), count_}; }

 private:
  std::array<Oop, kMaxArguments> oops_;
  Word count_;
};

// Makes the call and ends the primitive, which has `primitiveArgumentCount` arguments.
Oop performCall(const FunctionDescriptor& descriptor, Address function, Oop thisPointer,
                std::span<const Oop> arguments, int primitiveArgumentCount);
