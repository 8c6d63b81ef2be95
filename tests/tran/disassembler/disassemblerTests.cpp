/*
 * Disassembles single instructions given as bytes and compares the text, and the length that was
 * decoded, with what is expected. The 80386 and 80286 entry points go through the same helper.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tran/disassembler.h"

namespace {

using Code = std::vector<Byte>;

std::string textOf(const Code& code, decltype(dis80386) disassemble,
                   RegisterNamer namer = nullptr) {
  // The disassembler prints to a FILE, so the text takes a detour through a file in the working
  // directory.
  std::FILE* file = std::fopen("instruction.txt", "w");
  // The answer is the address after the instruction, so this fails if too few or too many bytes
  // were taken.
  EXPECT_EQ(disassemble(code.data(), file, namer) - code.data(), code.size());
  std::fclose(file);
  std::string text;
  std::getline(std::ifstream("instruction.txt"), text);
  return text;
}

TEST(Disassembler, PrintsTheSourceOperandFirst) {
  const std::pair<Code, const char*> cases[] = {
      {{0x8B, 0x5D, 0xEC}, "mov -0x14(%ebp),%ebx"},
      {{0x88, 0x54, 0xB0, 0x01}, "movb %dl,1(%eax,%esi,4)"},
      {{0xC7, 0x44, 0x24, 0x04, 0x03, 0, 0, 0}, "mov $3,4(%esp)"},
      {{0x83, 0xEC, 0x0C}, "sub $0xc,%esp"},
      {{0x66, 0x3D, 0xFF, 0xFF}, "cmp $-1,%ax"},
      {{0x64, 0xA1, 0x18, 0, 0, 0}, "mov %fs:0x18,%eax"},
      {{0x67, 0xA1, 0x0F, 0x86}, "mov 0x860f,%eax"},
      {{0x67, 0x8B, 0x1E, 0x0F, 0x86}, "mov 0x860f,%ebx"},
      {{0x67, 0x8B, 0x5F, 0xFE}, "mov -2(%bx),%ebx"},
      {{0xC1, 0xF8, 0x02}, "sar $2,%eax"},
      {{0x0F, 0xB6, 0xC3}, "movzb %bl,%eax"},
      {{0xFF, 0xD0}, "call *%eax"},
      {{0xDC, 0x0E}, "fmull (%esi)"},
      {{0xD9, 0xFD}, "fscale"},
      {{0xF4}, ".byte 0xf4"},
      {{0x0F, 0x05}, ".byte 0x0f,5"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(textOf(code, dis80386), text);
  // With 16-bit addressing the operand byte 0x42 means (%bp,%si) plus a byte.
  EXPECT_EQ(textOf({0x8B, 0x42, 0x06}, dis80286), "mov 6(%bp,%si),%ax");
  // Register 3 is %ebx and gets the namer's word; a null answer leaves %eax its usual name.
  EXPECT_EQ(
      textOf({0x89, 0xD8}, dis80386, [](int number) { return number == 3 ? "self" : nullptr; }),
      "mov self,%eax");
}

}  // namespace
