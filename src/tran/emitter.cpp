#include "tran/emitter.h"

#include <bit>
#include <cstring>
#include <span>

#include "base/report.h"

namespace {

constexpr Word kTwoByteOpcode = 0x0F;

template <typename Field>
constexpr Word code(Field field) {
  return static_cast<Word>(field);
}

constexpr bool fitsByte(Word value) {
  return static_cast<std::int32_t>(value) == static_cast<std::int8_t>(value);
}

constexpr bool hasByteForm(Reg reg) { return reg <= Reg::ebx; }

// ModRM and SIB bytes are both made of a two-bit and two three-bit fields.
constexpr Word fields(Word high, Word middle, Word low) { return high << 6 | middle << 3 | low; }

enum Mode : Word { noDisplacement, byteDisplacement, wordDisplacement, direct };

constexpr Word kSibFollows = code(Reg::esp);
constexpr Word kNoIndex = code(Reg::esp);
constexpr Word kNoBase = code(Reg::ebp);

constexpr Mode modeOf(const Mem& mem) {
  if (!mem.base || (mem.displacement == 0 && mem.base != Reg::ebp)) return noDisplacement;
  return fitsByte(mem.displacement) ? byteDisplacement : wordDisplacement;
}

constexpr Word floatOpcode(Word singleOpcode, Precision precision) {
  return precision == Precision::single ? singleOpcode : singleOpcode + 4;
}

}  // namespace

void Emitter::patch(Address where, Word value, Word bytes) {
  if (where + bytes <= end) std::memcpy(pointerAt<Byte>(where), &value, bytes);
}

void Emitter::byte(Word value) { patch(next++, value, 1); }

void Emitter::halfWord(Word value) {
  patchHalfWord(next, value);
  next += 2;
}

void Emitter::word(Word value) {
  patch(next, value, kWordBytes);
  next += kWordBytes;
}

void Emitter::patchHalfWord(Address where, Word value) { patch(where, value, 2); }

void Emitter::fillTo(Address target) {
  static constexpr Byte kFillers[][6] = {
      {0x90},                                // nop
      {0x89, 0xDB},                          // mov ebx, ebx
      {0x8D, 0x6D, 0x00},                    // lea ebp, [ebp + 0]
      {0x8D, 0x44, 0x24, 0x00},              // lea eax, [esp + 0]
      {0x66, 0x8D, 0x44, 0x24, 0x00},        // lea ax, [esp + 0]
      {0x8D, 0x80, 0x00, 0x00, 0x00, 0x00},  // lea eax, [eax + 0]
  };
  while (next < target) {
    const Word length = std::min<Word>(target - next, std::size(kFillers));
    for (const Byte value : std::span(kFillers[length - 1], length)) byte(value);
  }
}

void Emitter::modRM(Word regField, RegOrMem operand) {
  if (operand.reg) return byte(fields(direct, regField, code(*operand.reg)));

  const Mem& mem = operand.mem;
  const Mode mode = modeOf(mem);
  const Word base = mem.base ? code(*mem.base) : kNoBase;
  if (mem.index || mem.base == Reg::esp) {
    assert(mem.index != Reg::esp);
    byte(fields(mode, regField, kSibFollows));
    byte(fields(std::countr_zero(mem.scale), mem.index ? code(*mem.index) : kNoIndex, base));
  } else {
    byte(fields(mode, regField, base));
  }
  if (mode == byteDisplacement) byte(mem.displacement);
  if (mode == wordDisplacement || !mem.base) word(mem.displacement);
}

void Emitter::instruction(Word opcode, Word regField, RegOrMem operand) {
  byte(opcode);
  modRM(regField, operand);
}

// ---- Moves ----

void Emitter::mov(Reg to, Reg from) { instruction(0x89, code(from), to); }
void Emitter::mov(Reg to, Mem from) { instruction(0x8B, code(to), from); }
void Emitter::mov(Mem to, Reg from) { instruction(0x89, code(from), to); }

void Emitter::mov(Mem to, Word value) {
  instruction(0xC7, 0, to);
  word(value);
}

void Emitter::movWord(Reg to, Word value) {
  byte(0xB8 + code(to));
  word(value);
}

void Emitter::movSmall(Reg to, Word value) {
  if (value > UINT8_MAX || !hasByteForm(to)) return movWord(to, value);
  xor_(to, to);
  byte(0xB0 + code(to));
  byte(value);
}

void Emitter::movByte(Mem to, Reg from) {
  assert(hasByteForm(from));
  instruction(0x88, code(from), to);
}

void Emitter::movzxByte(Reg to, Mem from) {
  byte(kTwoByteOpcode);
  instruction(0xB6, code(to), from);
}

void Emitter::movzxHalfWord(Reg to, Mem from) {
  byte(kTwoByteOpcode);
  instruction(0xB7, code(to), from);
}

void Emitter::lea(Reg to, Mem from) { instruction(0x8D, code(to), from); }

void Emitter::push(RegOrMem from) {
  if (from.reg) return byte(0x50 + code(*from.reg));
  instruction(0xFF, 6, from);
}

void Emitter::push(Word value) {
  if (!fitsByte(value)) return pushWord(value);
  byte(0x6A);
  byte(value);
}

void Emitter::pushWord(Word value) {
  byte(0x68);
  word(value);
}

void Emitter::pop(RegOrMem to) {
  if (to.reg) return byte(0x58 + code(*to.reg));
  instruction(0x8F, 0, to);
}

// ---- Arithmetic ----

void Emitter::alu(Alu op, Reg to, RegOrMem from) { instruction(code(op) << 3 | 3, code(to), from); }
void Emitter::alu(Alu op, Mem to, Reg from) { instruction(code(op) << 3 | 1, code(from), to); }

void Emitter::alu(Alu op, RegOrMem to, Word value) {
  instruction(fitsByte(value) ? 0x83 : 0x81, code(op), to);
  fitsByte(value) ? byte(value) : word(value);
}

void Emitter::cmpWord(Reg left, Word value) {
  instruction(0x81, code(Alu::cmp), left);
  word(value);
}

void Emitter::test(Reg left, Reg right) { instruction(0x85, code(right), left); }

void Emitter::test(RegOrMem left, Word mask) {
  if (mask > UINT8_MAX || (left.reg && !hasByteForm(*left.reg))) {
    instruction(0xF7, 0, left);
    return word(mask);
  }
  left.reg == Reg::eax ? byte(0xA8) : instruction(0xF6, 0, left);
  byte(mask);
}

void Emitter::shift(Shift op, Reg reg, Byte count) {
  instruction(0xC1, code(op), reg);
  byte(count);
}

void Emitter::shiftByCl(Shift op, Reg reg) { instruction(0xD3, code(op), reg); }

void Emitter::dec(RegOrMem operand) {
  if (operand.reg) return byte(0x48 + code(*operand.reg));
  instruction(0xFF, 1, operand);
}

void Emitter::neg(Reg reg) { instruction(0xF7, 3, reg); }

void Emitter::imul(Reg to, Reg from) {
  byte(kTwoByteOpcode);
  instruction(0xAF, code(to), from);
}

void Emitter::divideEax(Reg divisor) {
  byte(0x99);  // cdq
  instruction(0xF7, 7, divisor);
}

// ---- Floating point ----

void Emitter::fld(Precision precision, Mem from) {
  instruction(floatOpcode(0xD9, precision), 0, from);
}

void Emitter::fild(Mem from) { instruction(0xDB, 0, from); }

void Emitter::fstp(Precision precision, Mem to) {
  instruction(floatOpcode(0xD9, precision), 3, to);
}

void Emitter::fpop() { instruction(0xDD, 3, Reg::eax); }

void Emitter::floatOp(FloatOp op, Precision precision, Mem operand) {
  instruction(floatOpcode(0xD8, precision), code(op), operand);
}

void Emitter::floatStatusToFlags() {
  instruction(0xDF, 4, Reg::eax);  // fnstsw ax
  byte(0x9E);                      // sahf
}

// ---- Control ----

void Emitter::displacementTo(Address target) { word(target - (next + kWordBytes)); }

void Emitter::displacementTo(Label& label) {
  if (label.jumpCount == label.jumpEnds.size()) doPanic();
  label.reach == Reach::byte ? byte(0) : word(0);
  label.jumpEnds[label.jumpCount++] = next;
}

void Emitter::jmp(Label& label) {
  byte(label.reach == Reach::byte ? 0xEB : 0xE9);
  displacementTo(label);
}

void Emitter::jump(Cond cond, Label& label) {
  if (label.reach == Reach::word) byte(kTwoByteOpcode);
  byte((label.reach == Reach::byte ? 0x70 : 0x80) + code(cond));
  displacementTo(label);
}

void Emitter::bind(const Label& label) {
  const Word bytes = label.reach == Reach::byte ? 1 : kWordBytes;
  for (const Address jumpEnd : std::span(label.jumpEnds).first(label.jumpCount)) {
    if (label.reach == Reach::byte && !fitsByte(next - jumpEnd)) doPanic();
    patch(jumpEnd - bytes, next - jumpEnd, bytes);
  }
}

void Emitter::call(Address target) {
  byte(0xE8);
  displacementTo(target);
}

void Emitter::jmp(Address target) {
  byte(0xE9);
  displacementTo(target);
}

void Emitter::jump(Cond cond, Address target) {
  byte(kTwoByteOpcode);
  byte(0x80 + code(cond));
  displacementTo(target);
}

void Emitter::jumpBack(Cond cond, Address target) {
  const Word shortDistance = target - (next + 2);
  if (!fitsByte(shortDistance)) return jump(cond, target);
  byte(0x70 + code(cond));
  byte(shortDistance);
}

void Emitter::call(Reg target) { instruction(0xFF, 2, target); }
void Emitter::jmp(Reg target) { instruction(0xFF, 4, target); }
void Emitter::leave() { byte(0xC9); }

void Emitter::ret(Word bytesToPop) {
  if (bytesToPop == 0) return byte(0xC3);
  byte(0xC2);
  halfWord(bytesToPop);
}
