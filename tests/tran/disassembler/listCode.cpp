// Lists every opcode with seeded operands and prefixes, and then, after a line of dashes, all that
// the translator makes of the kernel's methods.
#include <array>
#include <cstdio>
#include <random>

#include "support/smalltalk/testImages.h"
#include "tran/codePrinter.h"

int main() {
  // The generator keeps its default seed, so each run lists the same bytes.
  std::mt19937 random;
  // -1 stands for no prefix: the listing then starts at code[1], and code[0] is not shown.
  for (const int prefix : {-1, 0x0F, 0x66, 0x67}) {
    for (int round = 0; round < 256 * 24; ++round) {
      std::array<Byte, 32> code{};
      // All 32 bytes are random, so that an opcode finds operands after it whatever their length.
      for (Byte& byte : code) byte = random();
      code[0] = prefix;
      // The round is cut to a byte, so each of the 256 opcodes comes 24 times, with other
      // operands.
      code[1] = round;
      const Address start = addressOf(&code[prefix < 0 ? 1 : 0]);
      fprintNCode(stdout, start, start + 1);
    }
  }
  // The 32 added to the answer of __p__iob steps over one 32-byte FILE, from stdin to stdout. Mode
  // 0 of setvbuf is full buffering.
  const Outcome outcome = runSmalltalk(R"(
      | list stdout |
      list := [ :method | { method } primitive: 1002 with: (ByteArray new: 8) ].
      "The first listing makes standard output unbuffered, which is too slow for the rest."
      list value: thisContext method.
      stdout := ((CFunction named: '__p__iob' in: 'msvcrt' types: #(uint)) callWith: #()) + 32.
      (CFunction named: 'setvbuf' in: 'msvcrt' types: #(int uint uint int uint))
        callWith: { stdout. 0. 0. 32768 }.
      Smalltalk classes do: [ :class |
        { class. class class } do: [ :side |
          ((side instVarAt: 2) instVarAt: 2) do: [ :method | method ifNotNil: list ] ] ])");
  std::printf("-----\n%s", outcome.output.c_str());
  return static_cast<int>(outcome.status);
}
