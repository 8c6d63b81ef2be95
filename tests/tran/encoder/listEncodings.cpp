// Prints, for every instruction that the encoder knows and every shape of operand, what was asked
// for in Intel syntax and the bytes that came out.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tran/emitter.h"

namespace {

using std::string;
using enum Reg;

// The order is that of the processor's register numbers, which name() uses as an index.
constexpr Reg kRegisters[] = {eax, ecx, edx, ebx, esp, ebp, esi, edi};
// The values lie around the limits of the short forms. 0x7F and 0xFFFFFF80 (-128) are the last
// that a sign-extended byte can hold, 0x80 and 0xFFFFFF7F (-129) the first that it cannot; 0xFF
// and 0x100 do the same for an unsigned byte.
constexpr Word kValues[] = {0, 0x7F, 0x80, 0xFF, 0x100, 0xFFFFFF80, 0xFFFFFF7F, 0x12345678};

std::array<Byte, 200> buffer;
const Address start = addressOf(buffer.data());

string hex(Word value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

string name(Reg reg) {
  return std::array{"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"}[static_cast<int>(reg)];
}

// Takes the middle letter, so eax gives al. This holds for eax to ebx only; callers test for that
// first.
string lowByte(Reg reg) { return {name(reg)[1], 'l'}; }

// The displacement is printed as an unsigned word, so -128 shows as 0xffffff80. An operand without
// a base, with index ebp, scale 4 and displacement 3, is [ebp*4+0x3].
string address(Mem mem) {
  string text = mem.base ? name(*mem.base) + "+" : "";
  if (mem.index) text += name(*mem.index) + "*" + std::to_string(mem.scale) + "+";
  return "[" + text + hex(mem.displacement) + "]";
}

string name(Mem mem, const string& size = "DWORD") { return size + " PTR " + address(mem); }

// Each call encodes from the same start with a new Emitter and overwrites the last bytes, so a
// line shows only its own and jump distances do not depend on earlier lines.
void list(const string& text, const std::function<void(Emitter&)>& emit) {
  Emitter as(start, start + buffer.size());
  emit(as);
  std::printf("%s\t", text.c_str());
  for (Word i = 0; i < as.here() - start; ++i) std::printf("%02x", buffer[i]);
  std::printf("\n");
}

// The statements may contain semicolons, but a comma outside parentheses would split them into two
// macro arguments.
#define LIST(text, statements) list(text, [&](Emitter& as) { statements; })

void listMemoryForms(Mem mem) {
  LIST("mov esi," + name(mem), as.mov(esi, mem));
  LIST("mov " + name(mem) + ",ebx", as.mov(mem, ebx));
  LIST("mov " + name(mem) + ",0x3", as.mov(mem, Word{3}));
  LIST("mov " + name(mem, "BYTE") + ",cl", as.movByte(mem, ecx));
  LIST("movzx edi," + name(mem, "BYTE"), as.movzxByte(edi, mem));
  LIST("movzx eax," + name(mem, "WORD"), as.movzxHalfWord(eax, mem));
  LIST("push " + name(mem) + "; pop " + name(mem), as.push(mem); as.pop(mem));
  LIST("cmp edx," + name(mem) + "; add " + name(mem) + ",eax", as.cmp(edx, mem); as.add(mem, eax));
  LIST("sub " + name(mem) + ",0x4; dec " + name(mem), as.sub(mem, Word{4}); as.dec(mem));
  if (mem.base) LIST("lea ebx," + address(mem), as.lea(ebx, mem));
}

void listRegisterForms(Reg reg) {
  const string r = name(reg);
  LIST("mov " + r + ",ebx; mov esi," + r, as.mov(reg, ebx); as.mov(esi, reg));
  LIST("push " + r + "; pop " + r + "; dec " + r, as.push(reg); as.pop(reg); as.dec(reg));
  LIST("test " + r + ",edx; neg " + r, as.test(reg, edx); as.neg(reg));
  LIST("imul " + r + ",edx; cdq; idiv " + r, as.imul(reg, edx); as.divideEax(reg));
  LIST("shl " + r + ",0x10", as.shift(Shift::left, reg, 16));
  LIST("shr " + r + ",0x2; sar " + r + ",cl", as.shift(Shift::right, reg, 2);
       as.shiftByCl(Shift::rightSigned, reg));
  LIST("call " + r + "; jmp " + r, as.call(reg); as.jmp(reg));
  for (const Word value : kValues) {
    const string v = "," + hex(value);
    // Only the registers up to ebx have a low byte that can be named. For 0x7F, movSmall is
    // expected to clear ebx and load bl, but to load esi as a whole word.
    const bool isByte = value <= UINT8_MAX && reg <= ebx;
    LIST("mov " + r + v + "; cmp " + r + v, as.movWord(reg, value); as.cmpWord(reg, value));
    LIST(isByte ? "xor " + r + "," + r + "; mov " + lowByte(reg) + v : "mov " + r + v,
         as.movSmall(reg, value));
    LIST("test " + (isByte ? lowByte(reg) : r) + v, as.test(reg, value));
    LIST("add " + r + v + "; or " + r + v + "; and " + r + v + "; xor " + r + v, as.add(reg, value);
         as.or_(reg, value); as.and_(reg, value); as.xor_(reg, value));
  }
}

void listFloatForms(Precision precision, const string& size) {
  const string m = " " + name(at(eax), size);
  LIST("fld" + m + "; fstp" + m, as.fld(precision, at(eax)); as.fstp(precision, at(eax)));
  const std::pair<FloatOp, string> operations[] = {{FloatOp::add, "fadd"},
                                                   {FloatOp::multiply, "fmul"},
                                                   {FloatOp::compareAndPop, "fcomp"},
                                                   {FloatOp::subtractFrom, "fsubr"},
                                                   {FloatOp::divideInto, "fdivr"}};
  for (const auto& operation : operations) {
    LIST(operation.second + m, as.floatOp(operation.first, precision, at(eax)));
  }
}

void listJumps() {
  int code = 0;
  for (const string j : {"jo ", "jno ", "jb ", "jae ", "je ", "jne ", "jbe ", "ja ", "js ", "jns ",
                         "jp ", "jnp ", "jl ", "jge ", "jle ", "jg "}) {
    // The names stand in the order of the processor's condition codes, from 0 for jo to 15 for jg,
    // so counting yields the code.
    const auto cond = static_cast<Cond>(code++);
    // Targets in the text are relative to the start of the line's code. Nothing is written at the
    // target, so it may lie outside the buffer.
    LIST(j + "0x1000", as.jump(cond, start + 0x1000));
    // Two short jumps of 2 bytes each put the label at 4. With Reach::word the conditional jump
    // takes 6 bytes and the other 5, which puts it at 0xb.
    LIST(j + "0x4; jmp 0x4", Label label; as.jump(cond, label); as.jmp(label); as.bind(label));
    LIST(j + "0xb; jmp 0xb", Label label(Reach::word); as.jump(cond, label); as.jmp(label);
         as.bind(label));
    // A distance counts from the end of the jump. Going back 126 from a 2-byte jump gives -128,
    // which still fits in a byte; 127 gives -129 and needs the long form.
    for (const Word back : {126, 127}) LIST(j + hex(-back), as.jumpBack(cond, start - back));
  }
  LIST("call 0x1000; jmp 0x0", as.call(start + 0x1000); as.jmp(start));
  LIST("leave; ret; ret 0x3f8", as.leave(); as.ret(); as.ret(0x3F8));
}

}  // namespace

int main() {
  for (const Reg reg : kRegisters) {
    listRegisterForms(reg);
    // These are the limits of a byte displacement, and 0, which can be left out except with ebp as
    // the base.
    for (const int displacement : {0, 127, 128, -128, -129}) {
      listMemoryForms(at(reg, displacement));
      listMemoryForms(at(reg, edi, displacement));
    }
  }
  for (const Word scale : {2, 4, 8}) listMemoryForms(scaled(ebp, scale, 3));
  listMemoryForms(absolute(buffer.data()));
  for (const Word value : kValues) {
    LIST("push " + hex(value) + "; push " + hex(value), as.push(value); as.pushWord(value));
  }
  listFloatForms(Precision::single, "DWORD");
  listFloatForms(Precision::twofold, "QWORD");
  LIST("fild DWORD PTR [esp]; fnstsw ax; sahf; fstp st(0)", as.fild(at(esp));
       as.floatStatusToFlags(); as.fpop());
  listJumps();
  // The fillers are listed by length, from 1 to 7 bytes. The increment inside the macro is sound
  // because list calls its function exactly once.
  int length = 0;
  for (const char* filler : {"nop", "mov ebx,ebx", "lea ebp,[ebp]", "lea eax,[esp]", "lea ax,[esp]",
                             "lea eax,[eax]", "lea eax,[eax]; nop"}) {
    LIST(filler, as.fillTo(start + ++length));
  }
}
