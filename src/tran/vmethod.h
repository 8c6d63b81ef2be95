// A compiled method, unpacked from either of its forms (base/bytecodes.h). Any oop can be unpacked;
// what is no method comes out invalid and empty. Good until objects move.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "base/bytecodes.h"
#include "tran/nmethod.h"

class VMethod {
 public:
  explicit VMethod(Oop oop);
  VMethod(const VMethod&) = delete;  // the bytecodes may lie in the object itself
  VMethod& operator=(const VMethod&) = delete;

  bool isValid() const { return valid; }
  bool isBlock() const { return (header & kHeaderBlock) != 0; }
  bool hasHybridReturns() const { return (header & kHeaderHybridReturns) != 0; }
  bool receiverMayBeContext() const {
    return (header & kHeaderExtended) != 0 && (header & kHeaderContextReceiver) != 0;
  }

  bool hasPrimitive() const { return prefixBytes() != 0; }
  std::optional<Word> primitiveNumber() const;

  // The pcs of a method with a primitive: its restart is the first, its return the prefix's last.
  int primitiveReturnPc() const { return prefixBytes(); }
  int firstStatementPc() const { return kFirstPc + prefixBytes(); }

  // For a block, the method or block around it; else none.
  Oop outerMethod() const;

  // Whether a compiler could have made the method for the selector in the class that holds it: it
  // takes the selector's arguments, and it and its blocks name only fields that the class gives its
  // instances. The code of a method that a damaged image breaks either way would read what no send
  // passed, or past the receiver's body, or into an immediate.
  bool fits(Oop selector, Oop owner) const;

  const Oop oop;
  MethodCounts counts{};  // as the header has them
  std::span<const Byte> bytecodes;
  std::span<const Oop> literals;

 private:
  void unpackCompact(Oop word);
  bool unpackBytes(std::span<const Byte> bytes);
  void takeShortCounts();
  int prefixBytes() const;
  Word fieldsNamed(int depth) const;

  bool valid = false;
  Byte header = 0;
  std::array<Byte, 6> compactBytes{};
};
