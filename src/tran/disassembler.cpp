#include "tran/disassembler.h"

#include <array>
#include <cstring>

// Each opcode has a template. Capital letters stand for operands, and all else is printed as it is:
//
//   X  fetches the ModRM byte         R  word register     C  word immediate    J  short target
//   Z  selects the accumulator        H  byte register     Q  byte immediate    L  long target
//   W  word r/m operand               S  segment by ModRM  K  byte, in decimal  D  direct address
//   B  byte r/m operand               T  segment by opcode N  16-bit immediate  P  far address
//   A  the operands that the opcode's direction and width bits choose
//   E  the arithmetic operation, and F the shift, that the register field names
//
// R and H name the register in the ModRM byte, or without one the register in the opcode.
namespace {

using Names = std::array<const char*, 8>;

constexpr Names ariths = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
constexpr Names shifts = {"rol", "ror", "rcl", "rcr", "shl", "shr", "sal", "sar"};
constexpr Names fariths = {"add", "mul", "com", "comp", "sub", "subr", "div", "divr"};
constexpr Names wordRegisters = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
constexpr Names byteRegisters = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
constexpr Names sregs = {"es", "cs", "ss", "ds", "fs", "gs", "?", "?"};
constexpr Names shortAddresses = {"%bx,%si", "%bx,%di", "%bp,%si", "%bp,%di",
                                  "%si",     "%di",     "%bp",     "%bx"};
constexpr std::array amems = {"Xb H,B", "X R,W", "Xb B,H", "X W,R"};
constexpr std::array conditions = {"o", "no", "b",  "ae", "z", "nz", "be", "a",
                                   "s", "ns", "pe", "po", "l", "ge", "le", "g"};

// The opcodes from `first` to `last` share a template.
struct Row {
  Byte first;
  Byte last;
  const char* text;

  constexpr Row(Byte opcode, const char* text) : Row(opcode, opcode, text) {}
  constexpr Row(Byte first, Byte last, const char* text) : first(first), last(last), text(text) {}
};

// clang-format off
constexpr Row ops[] = {
    {0x06, "push T"}, {0x07, "pop T"}, {0x0E, "push T"}, {0x16, "push T"}, {0x17, "pop T"},
    {0x1E, "push T"}, {0x1F, "pop T"}, {0x27, "daa"}, {0x2F, "das"}, {0x37, "aaa"}, {0x3F, "aas"},
    {0x40, 0x47, "inc R"}, {0x48, 0x4F, "dec R"}, {0x50, 0x57, "push R"}, {0x58, 0x5F, "pop R"},
    {0x60, "pusha"}, {0x61, "popa"}, {0x68, "push $C"}, {0x6A, "push $Q"},
    {0x80, "XEb $Q,B"}, {0x81, "XE $C,W"}, {0x82, "XEb $Q,B"}, {0x83, "XE $Q,W"},
    {0x84, "Xtestb B,H"}, {0x85, "Xtest W,R"}, {0x86, "Xxchgb B,H"}, {0x87, "Xxchg W,R"},
    {0x88, 0x8B, "movA"}, {0x8C, "Xmov S,W"}, {0x8D, "Xlea W,R"}, {0x8E, "Xmov W,S"},
    {0x8F, "Xpop W"}, {0x90, "nop"}, {0x91, 0x97, "xchg R,ZR"}, {0x98, "cbw"}, {0x99, "cwd"},
    {0x9A, "call P"}, {0x9B, "wait"}, {0x9C, "pushf"}, {0x9D, "popf"}, {0x9E, "sahf"},
    {0x9F, "lahf"}, {0xA0, "movb D,ZH"}, {0xA1, "mov D,ZR"}, {0xA2, "movb ZH,D"},
    {0xA3, "mov ZR,D"}, {0xA4, "movsb"}, {0xA5, "movs"}, {0xA6, "cmpsb"}, {0xA7, "cmps"},
    {0xA8, "testb $Q,ZH"}, {0xA9, "test $C,ZR"}, {0xAA, "stosb"}, {0xAB, "stos"}, {0xAC, "lodsb"},
    {0xAD, "lods"}, {0xAE, "scasb"}, {0xAF, "scas"}, {0xB0, 0xB7, "movb $Q,H"},
    {0xB8, 0xBF, "mov $C,R"}, {0xC0, "XFb $K,B"}, {0xC1, "XF $K,W"}, {0xC2, "ret $N"},
    {0xC3, "ret"}, {0xC4, "Xles W,R"}, {0xC5, "Xlds W,R"}, {0xC6, "Xmovb $Q,B"},
    {0xC7, "Xmov $C,W"}, {0xC8, "enter $N,$K"}, {0xC9, "leave"}, {0xCA, "retf $N"}, {0xCB, "retf"},
    {0xD0, "XFb $1,B"}, {0xD1, "XF $1,W"}, {0xD2, "XFb cl,B"}, {0xD3, "XF cl,W"}, {0xD7, "xlat"},
    {0xE0, "loopneJ"}, {0xE1, "loopeJ"}, {0xE2, "loopJ"}, {0xE3, "jcxzJ"}, {0xE8, "callL"},
    {0xE9, "jmpL"}, {0xEA, "jmp P"}, {0xEB, "jmpJ"}, {0xF5, "cmc"}, {0xF8, "clc"}, {0xF9, "stc"},
    {0xFC, "cld"}, {0xFD, "std"},
};

// After the escape byte 0F.
constexpr Row extendedOps[] = {
    {0xA0, "push %fs"}, {0xA1, "pop %fs"}, {0xA3, "Xbt R,W"}, {0xA4, "Xshld $K,R,W"},
    {0xA5, "Xshld cl,R,W"}, {0xA8, "push %gs"}, {0xA9, "pop %gs"}, {0xAC, "Xshrd $K,R,W"},
    {0xAD, "Xshrd cl,R,W"}, {0xAF, "Ximul W,R"}, {0xB2, "Xlss W,R"}, {0xB4, "Xlfs W,R"},
    {0xB5, "Xlgs W,R"}, {0xB6, "Xmovzb B,R"}, {0xB7, "Xmovz W,R"}, {0xBC, "Xbsf W,R"},
    {0xBD, "Xbsr W,R"}, {0xBE, "Xmovsb B,R"}, {0xBF, "Xmovs W,R"},
};

// The opcodes whose register field chooses the operation.
struct Group {
  Byte opcode;
  Names texts;
};

constexpr Group groups[] = {
    {0xF6, {"testb $Q,B", nullptr, "notb B", "negb B", "mulb B", "imulb B", "divb B", "idivb B"}},
    {0xF7, {"test $C,W", nullptr, "not W", "neg W", "mul W", "imul W", "div W", "idiv W"}},
    {0xFE, {"incb B", "decb B"}},
    {0xFF, {"inc W", "dec W", "call *W", "lcall *W", "jmp *W", "ljmp *W", "push W"}},
    {0xD9, {"flds W", nullptr, "fsts W", "fstps W", "fldenv W", "fldcw W", "fnstenv W", "fnstcw W"}},
    {0xDB, {"fildl W", nullptr, "fistl W", "fistpl W", nullptr, "fldt W", nullptr, "fstpt W"}},
    {0xDD, {"fldl W", nullptr, "fstl W", "fstpl W", "frstor W", nullptr, "fnsave W", "fnstsw W"}},
    {0xDF, {"filds W", nullptr, "fists W", "fistps W", "fbld W", "fildll W", "fbstp W", "fistpll W"}},
};

// Floating-point instructions without a memory operand, by their first and then their second byte.
// Where eight share a name, the second byte numbers a register.
struct StackOp {
  Byte escape;
  Row row;
};

constexpr StackOp stackOps[] = {
    {0xD9, {0xC0, 0xC7, "fld"}}, {0xD9, {0xC8, 0xCF, "fxch"}}, {0xD9, {0xD0, "fnop"}},
    {0xD9, {0xE0, "fchs"}}, {0xD9, {0xE1, "fabs"}}, {0xD9, {0xE4, "ftst"}}, {0xD9, {0xE5, "fxam"}},
    {0xD9, {0xE8, "fld1"}}, {0xD9, {0xE9, "fldl2t"}}, {0xD9, {0xEA, "fldl2e"}},
    {0xD9, {0xEB, "fldpi"}}, {0xD9, {0xEC, "fldlg2"}}, {0xD9, {0xED, "fldln2"}},
    {0xD9, {0xEE, "fldz"}}, {0xD9, {0xF0, "f2xm1"}}, {0xD9, {0xF1, "fyl2x"}},
    {0xD9, {0xF2, "fptan"}}, {0xD9, {0xF3, "fpatan"}}, {0xD9, {0xF4, "fxtract"}},
    {0xD9, {0xF5, "fprem1"}}, {0xD9, {0xF6, "fdecstp"}}, {0xD9, {0xF7, "fincstp"}},
    {0xD9, {0xF8, "fprem"}}, {0xD9, {0xF9, "fyl2xp1"}}, {0xD9, {0xFA, "fsqrt"}},
    {0xD9, {0xFB, "fsincos"}}, {0xD9, {0xFC, "frndint"}}, {0xD9, {0xFD, "fscale"}},
    {0xD9, {0xFE, "fsin"}}, {0xD9, {0xFF, "fcos"}}, {0xDA, {0xE9, "fucompp"}},
    {0xDB, {0xE2, "fnclex"}}, {0xDB, {0xE3, "fninit"}}, {0xDD, {0xC0, 0xC7, "ffree"}},
    {0xDD, {0xD0, 0xD7, "fst"}}, {0xDD, {0xD8, 0xDF, "fstp"}}, {0xDD, {0xE0, 0xE7, "fucom"}},
    {0xDD, {0xE8, 0xEF, "fucomp"}}, {0xDE, {0xD9, "fcompp"}}, {0xDF, {0xC0, 0xC7, "ffreep"}},
    {0xDF, {0xE0, "fnstsw %ax"}},
};
// clang-format on

bool covers(const Row& row, Byte opcode) { return opcode >= row.first && opcode <= row.last; }

template <std::size_t kRows>
const char* templateFor(const Row (&rows)[kRows], Byte opcode) {
  for (const Row& row : rows) {
    if (covers(row, opcode)) return row.text;
  }
  return nullptr;
}

// Opcodes, ModRM and SIB bytes all split into fields of two, three and three bits.
int topField(Byte byte) { return byte >> 6; }
int middleField(Byte byte) { return byte >> 3 & 7; }
int lowField(Byte byte) { return byte & 7; }

constexpr int kRegisterMode = 3;
constexpr int kNoRegister = -1;

// The r/m operand is decoded when its byte is fetched: its displacement precedes any immediate,
// although it is printed after it.
struct MemoryOperand {
  int base = kNoRegister;
  int index = kNoRegister;
  int scale = 1;
  std::int32_t displacement = 0;
};

struct Decoder {
  const Byte* next;
  std::FILE* stream;
  RegisterNamer nameRegister;
  bool is386;

  bool longData = is386;
  bool longDisp = is386;
  int segment = kNoRegister;
  Byte opcode = 0;
  Byte modrm = 0;
  int reg = 0;
  MemoryOperand memory{};

  template <typename T>
  T fetch() {
    T value;
    std::memcpy(&value, next, sizeof value);
    next += sizeof value;
    return value;
  }

  std::int32_t fetchSigned(bool isLong) {
    return isLong ? fetch<std::int32_t>() : fetch<std::int16_t>();
  }

  // A direct address is as wide as addresses are, and has no sign.
  std::int32_t fetchOffset() {
    return static_cast<std::int32_t>(longDisp ? fetch<Word>() : fetch<std::uint16_t>());
  }

  void fetchModrm() {
    constexpr int kSibFollows = 4;
    const int noBase = longDisp ? 5 : 6;
    modrm = fetch<Byte>();
    reg = middleField(modrm);
    memory.base = lowField(modrm);
    const int mode = topField(modrm);
    if (mode == kRegisterMode) return;
    if (longDisp && memory.base == kSibFollows) {
      const auto sib = fetch<Byte>();
      memory.base = lowField(sib);
      memory.scale = 1 << topField(sib);
      if (middleField(sib) != kSibFollows) memory.index = middleField(sib);
    }
    if (mode == 0 && memory.base == noBase) memory.base = kNoRegister;
    if (mode == 1) {
      memory.displacement = std::int32_t{fetch<std::int8_t>()};
    } else if (mode == 2) {
      memory.displacement = fetchSigned(longDisp);
    } else if (memory.base == kNoRegister) {
      memory.displacement = fetchOffset();
    }
  }

  void print(const char* text) const { std::fputs(text, stream); }

  void printUnsigned(Word value) const { std::fprintf(stream, value > 9 ? "0x%x" : "%u", value); }

  void printSigned(std::int32_t value) const {
    if (value < 0) print("-");
    printUnsigned(value < 0 ? 0 - static_cast<Word>(value) : value);
  }

  void printTarget(std::int32_t displacement) const {
    std::fprintf(stream, " _%x", addressOf(next) + displacement);
  }

  void printRegister(int number, bool isLong) const {
    if (const char* name = isLong && nameRegister != nullptr ? nameRegister(number) : nullptr) {
      print(name);
    } else {
      std::fprintf(stream, "%%%s%s", isLong ? "e" : "", wordRegisters[number]);
    }
  }

  void printNamed(const char* name) const { std::fprintf(stream, "%%%s", name); }

  void printMemory() const {
    if (segment != kNoRegister) std::fprintf(stream, "%%%s:", sregs[segment]);
    if (memory.base == kNoRegister) {
      printUnsigned(memory.displacement);
      if (memory.index == kNoRegister) return;
    } else if (topField(modrm) != 0) {
      printSigned(memory.displacement);
    }
    print("(");
    if (!longDisp) {
      print(shortAddresses[memory.base]);
    } else if (memory.base != kNoRegister) {
      printRegister(memory.base, true);
    }
    if (memory.index != kNoRegister) {
      print(",");
      printRegister(memory.index, true);
      std::fprintf(stream, ",%d", memory.scale);
    }
    print(")");
  }

  void printOperand(bool isByte) const {
    if (topField(modrm) != kRegisterMode) return printMemory();
    if (isByte) return printNamed(byteRegisters[memory.base]);
    printRegister(memory.base, longData);
  }

  void printFarAddress() {
    const Word offset = longData ? fetch<Word>() : fetch<std::uint16_t>();
    printUnsigned(fetch<std::uint16_t>());
    print(":");
    printUnsigned(offset);
  }

  void expand(const char* text) {
    for (; *text != '\0'; ++text) {
      switch (*text) {
        case 'A': expand(amems[opcode % amems.size()]); break;
        case 'B': printOperand(true); break;
        case 'C': printSigned(fetchSigned(longData)); break;
        case 'D':
          memory.displacement = fetchOffset();
          printMemory();
          break;
        case 'E': print(ariths[reg]); break;
        case 'F': print(shifts[reg]); break;
        case 'H': printNamed(byteRegisters[reg]); break;
        case 'J': printTarget(fetch<std::int8_t>()); break;
        case 'K': std::fprintf(stream, "%d", fetch<Byte>()); break;
        case 'L': printTarget(fetchSigned(longData)); break;
        case 'N': printUnsigned(fetch<std::uint16_t>()); break;
        case 'P': printFarAddress(); break;
        case 'Q': printSigned(fetch<std::int8_t>()); break;
        case 'R': printRegister(reg, longData); break;
        case 'S': printNamed(sregs[reg]); break;
        case 'T': printNamed(sregs[middleField(opcode)]); break;
        case 'W': printOperand(false); break;
        case 'X': fetchModrm(); break;
        case 'Z': reg = 0; break;
        default: std::fputc(*text, stream);
      }
    }
  }

  bool takePrefix() {
    switch (opcode) {
      case 0x26:
      case 0x2E:
      case 0x36:
      case 0x3E: segment = middleField(opcode) % 4; return true;
      case 0xF0: print("lock "); return true;
      case 0xF2: print("rep(ne) "); return true;
      case 0xF3: print("repe "); return true;
      default: break;
    }
    if (!is386) return false;
    switch (opcode) {
      case 0x64:
      case 0x65: segment = lowField(opcode); return true;
      case 0x66: longData = false; return true;
      case 0x67: longDisp = false; return true;
      default: return false;
    }
  }

  // Sixteen opcodes in a row that differ in the condition.
  bool decodeConditional(Byte first, const char* stem, const char* operands) {
    if (opcode < first || opcode >= first + conditions.size()) return false;
    std::fprintf(stream, "%s%s", stem, conditions[opcode - first]);
    expand(operands);
    return true;
  }

  void decodeExtended() {
    opcode = fetch<Byte>();
    if (decodeConditional(0x80, "j", "L") || decodeConditional(0x90, "set", "X B")) return;
    if (const char* text = templateFor(extendedOps, opcode)) return expand(text);
    print(".byte 0x0f,");
    printUnsigned(opcode);
  }

  // The first 64 opcodes hold each of the eight operations in six forms.
  bool decodeArithmetic() {
    constexpr Names kForms = {"A", "A", "A", "A", "b $Q,ZH", " $C,ZR"};
    if (topField(opcode) != 0 || kForms[lowField(opcode)] == nullptr) return false;
    print(ariths[middleField(opcode)]);
    expand(kForms[lowField(opcode)]);
    return true;
  }

  bool decodeFloatingPoint() {
    constexpr Byte kFirstEscape = 0xD8;
    if (opcode < kFirstEscape || opcode > kFirstEscape + 7) return false;
    const bool isArithmetic = opcode % 2 == 0;
    if (topField(*next) != kRegisterMode) {
      if (!isArithmetic) return false;
      constexpr Names kForms = {"f%ss ", nullptr, "fi%sl ", nullptr, "f%sl ", nullptr, "fi%ss "};
      fetchModrm();
      std::fprintf(stream, kForms[lowField(opcode)], fariths[reg]);
      printMemory();
      return true;
    }
    fetchModrm();
    for (const auto& [escape, row] : stackOps) {
      if (escape != opcode || !covers(row, modrm)) continue;
      print(row.text);
      if (row.first != row.last) std::fprintf(stream, " %%st(%d)", lowField(modrm));
      return true;
    }
    constexpr Names kForms = {
        "f%s %%st(%d),%%st", nullptr, nullptr, nullptr, "f%s %%st,%%st(%d)", nullptr,
        "f%sp %%st,%%st(%d)"};
    if (const char* form = kForms[lowField(opcode)]) {
      std::fprintf(stream, form, fariths[reg], lowField(modrm));
    } else {
      std::fprintf(stream, ".byte 0x%x,0x%x", opcode, modrm);
    }
    return true;
  }

  bool decodeGroup() {
    for (const Group& group : groups) {
      if (group.opcode != opcode || group.texts[middleField(*next)] == nullptr) continue;
      fetchModrm();
      expand(group.texts[reg]);
      return true;
    }
    return false;
  }

  void decode() {
    do {
      opcode = fetch<Byte>();
    } while (takePrefix());
    reg = lowField(opcode);
    if (const char* text = templateFor(ops, opcode)) return expand(text);
    if (opcode == 0x0F) return decodeExtended();
    if (decodeArithmetic() || decodeConditional(0x70, "j", "J") || decodeFloatingPoint() ||
        decodeGroup()) {
      return;
    }
    print(".byte ");
    printUnsigned(opcode);
  }
};

const Byte* dis80x86(const Byte* code, std::FILE* stream, RegisterNamer nameRegister, bool is386) {
  Decoder decoder{code, stream, nameRegister, is386};
  decoder.decode();
  return decoder.next;
}

}  // namespace

const Byte* dis80286(const Byte* code, std::FILE* stream, RegisterNamer nameRegister) {
  return dis80x86(code, stream, nameRegister, false);
}

const Byte* dis80386(const Byte* code, std::FILE* stream, RegisterNamer nameRegister) {
  return dis80x86(code, stream, nameRegister, true);
}
