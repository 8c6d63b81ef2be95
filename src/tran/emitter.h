// The i386 encoder. It knows opcodes and ModRM and nothing of Smalltalk. It never writes beyond its
// buffer: it goes on counting instead, so an emitter without a buffer measures code. Which encoding
// it picks depends on the operands' values only where the name does not fix it.
#pragma once

#include <array>
#include <optional>

#include "base/oop.h"

enum class Reg : Byte { eax, ecx, edx, ebx, esp, ebp, esi, edi };

// [base + index * scale + displacement]
struct Mem {
  std::optional<Reg> base;
  std::int32_t displacement = 0;
  std::optional<Reg> index = std::nullopt;
  Word scale = 1;
};

constexpr Mem at(Reg base, std::int32_t displacement = 0) { return {base, displacement}; }
constexpr Mem at(Reg base, Reg index, std::int32_t displacement = 0) {
  return {base, displacement, index};
}
constexpr Mem scaled(Reg index, Word scale, Word displacement) {
  return {std::nullopt, static_cast<std::int32_t>(displacement), index, scale};
}
inline Mem absolute(const volatile void* variable) {
  return {std::nullopt, static_cast<std::int32_t>(addressOf(variable))};
}

// What ModRM can name.
struct RegOrMem {
  constexpr RegOrMem(Reg reg) : reg(reg) {}
  constexpr RegOrMem(Mem mem) : mem(mem) {}

  std::optional<Reg> reg;
  Mem mem;
};

// The enumerators below have the values of their fields in the instruction.

enum class Cond : Byte {
  overflow,
  noOverflow,
  below,
  aboveOrEqual,
  equal,
  notEqual,
  belowOrEqual,
  above,
  sign,
  noSign,
  parity,
  noParity,
  less,
  greaterOrEqual,
  lessOrEqual,
  greater,
};

constexpr Cond operator!(Cond cond) { return static_cast<Cond>(static_cast<Byte>(cond) ^ 1); }

enum class Alu : Byte { add = 0, or_ = 1, and_ = 4, sub = 5, xor_ = 6, cmp = 7 };
enum class Shift : Byte { left = 4, right = 5, rightSigned = 7 };

// Between st(0) and memory; "from" and "into" have memory as their left operand.
enum class FloatOp : Byte {
  add = 0,
  multiply = 1,
  compareAndPop = 3,
  subtractFrom = 5,
  divideInto = 7
};
enum class Precision : Byte { single = 4, twofold = 8 };  // the size in bytes

enum class Reach { byte, word };

// A place in the code that is still to come, and the jumps that wait for it.
class Label {
 public:
  explicit Label(Reach reach = Reach::byte) : reach(reach) {}

 private:
  friend class Emitter;

  Reach reach;
  Word jumpCount = 0;
  std::array<Address, 12> jumpEnds{};
};

class Emitter {
 public:
  Emitter() = default;
  Emitter(Address start, Address end) : next(start), end(end) {}

  Address here() const { return next; }
  bool overflowed() const { return next > end; }

  // ---- Data ----

  void halfWord(Word value);
  void word(Word value);
  void patchHalfWord(Address where, Word value);
  void fillTo(Address target);  // with instructions that change at most eax

  // ---- Moves ----

  void mov(Reg to, Reg from);
  void mov(Reg to, Mem from);
  void mov(Mem to, Reg from);
  void mov(Mem to, Word value);
  void movWord(Reg to, Word value);   // always ends in the 32-bit value
  void movSmall(Reg to, Word value);  // shorter where it can be, but may change the flags
  void movByte(Mem to, Reg from);
  void movzxByte(Reg to, Mem from);
  void movzxHalfWord(Reg to, Mem from);
  void lea(Reg to, Mem from);

  void push(RegOrMem from);
  void push(Word value);
  void pushWord(Word value);  // always ends in the 32-bit value
  void pop(RegOrMem to);

  // ---- Arithmetic ----

  void alu(Alu op, Reg to, RegOrMem from);
  void alu(Alu op, Mem to, Reg from);
  void alu(Alu op, RegOrMem to, Word value);
  void cmpWord(Reg left, Word value);  // always ends in the 32-bit value

  void add(auto to, auto from) { alu(Alu::add, to, from); }
  void sub(auto to, auto from) { alu(Alu::sub, to, from); }
  void and_(auto to, auto from) { alu(Alu::and_, to, from); }
  void or_(auto to, auto from) { alu(Alu::or_, to, from); }
  void xor_(auto to, auto from) { alu(Alu::xor_, to, from); }
  void cmp(auto left, auto right) { alu(Alu::cmp, left, right); }

  void test(Reg left, Reg right);
  void test(RegOrMem left, Word mask);
  void shift(Shift op, Reg reg, Byte count);
  void shiftByCl(Shift op, Reg reg);
  void dec(RegOrMem operand);
  void neg(Reg reg);
  void imul(Reg to, Reg from);
  void divideEax(Reg divisor);  // signed; the quotient in eax, the remainder in edx

  // ---- Floating point ----

  void fld(Precision precision, Mem from);
  void fild(Mem from);
  void fstp(Precision precision, Mem to);
  void fpop();  // fstp st(0)
  void floatOp(FloatOp op, Precision precision, Mem operand);
  void floatStatusToFlags();  // through ax

  // ---- Control ----

  void jmp(Label& label);
  void jump(Cond cond, Label& label);
  void bind(const Label& label);

  // To a known place, with a 32-bit displacement.
  void call(Address target);
  void jmp(Address target);
  void jump(Cond cond, Address target);

  // To a place nearby, with a byte displacement if that reaches.
  void jumpBack(Cond cond, Address target);

  void call(Reg target);
  void jmp(Reg target);
  void leave();
  void ret(Word bytesToPop = 0);

 private:
  void byte(Word value);
  void patch(Address where, Word value, Word bytes);
  void modRM(Word regField, RegOrMem operand);
  void instruction(Word opcode, Word regField, RegOrMem operand);
  void displacementTo(Address target);
  void displacementTo(Label& label);

  Address next = 0;
  Address end = 0;
};
