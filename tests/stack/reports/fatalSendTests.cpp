// What ends the engine because execution cannot go on.
#include <gtest/gtest.h>

#include "support/smalltalk/testImages.h"

namespace {

TEST(Execution, StopsWithAReportWhenItCannotGoOn) {
  const struct {
    const char* statements;
    const char* report;
    std::uint32_t status;
  } cases[] = {
      {"(Object shallowCopy instVarAt: 1 put: nil; instVarAt: 2 put: #(); yourself) new foo",
       "No method found for doesNotUnderstand:", 0x22400},
      {"(Object shallowCopy instVarAt: 2 put: #(foo 3); yourself) new foo",
       "unexpected translation failure (selector 'foo'), code = 4", 0x61414},
      // Methods that no compiler makes: one that takes fewer arguments than its selector, one
      // that reads a field where a SmallInteger has none, one that stores into a constant 3, and
      // one that sends to 1 as to no immediate.
      {"Object addSelector: #broken: withMethod: (CompiledMethod bytecodes: #[0 96] literals: "
       "#()).\n"
       "3 broken: 4",
       "unexpected translation failure (selector 'broken:'), code = 4", 0x61414},
      {"Integer addSelector: #broken withMethod: (CompiledMethod bytecodes: #[0 9] literals: "
       "#()).\n"
       "3 broken",
       "unexpected translation failure (selector 'broken'), code = 4", 0x61414},
      {"Object addSelector: #broken withMethod: (CompiledMethod bytecodes: #[0 70 28 202 1 101]\n"
       "  literals: #(3)).\nnil broken",
       "unexpected translation failure (selector 'broken'), code = 4", 0x61414},
      {"Object addSelector: #broken withMethod: (CompiledMethod bytecodes: #[0 74 205 0 101]\n"
       "  literals: #(yourself)).\nnil broken",
       "unexpected translation failure (selector 'broken'), code = 4", 0x61414},
      {"thisContext sender instVarAt: 1 put: 3",
       "Unable to translate method for execution. Invalid method.", 0x400},
      {"(CompiledMethod bytecodes: #[16r10 66] literals: #()) runOn: nil", "Bad bytecode", 0x21400},
      {"(CompiledMethod bytecodes: #[16r10 64 227 253] literals: #()) runOn: nil",
       "Translator problem: Loop head stack error\n   vPC = 3", 0x60400},
      {"(CompiledMethod bytecodes: #[16r10 68 68 242 0 101] literals: #(foo)) runOn: nil",
       "Translator problem: Send to non-literal super", 0x60400},
  };
  for (const auto& [statements, report, status] : cases) {
    const Outcome outcome = runSmalltalk(statements);
    EXPECT_NE(outcome.output.find(report), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.status, status) << statements;
  }
}

TEST(Execution, SaysWhichOptionSizesACodeZoneTooSmallForAMethod) {
  std::string statements = "| sum | sum := 0.";
  for (int i = 0; i < 3000; ++i) statements += " sum := sum + 1.";
  const Outcome outcome = runSmalltalk(statements, "-Z64K");
  EXPECT_NE(outcome.output.find("Fatal error: The code zone is too small for the method 'main'; "
                                "the option -Z sets its size.\n"),
            std::string::npos)
      << outcome.output;
  EXPECT_EQ(outcome.output.find("bug"), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.status, 0x81414);
  EXPECT_EQ(runSmalltalk(statements + " Transcript show: sum printString", "-Z1M").output, "3000");

  // The sender resumes in a method whose code could never fit.
  const Outcome resumed = runSmalltalk(R"(
	| bytes |
	bytes := ByteArray new: 20002.
	bytes at: 1 put: 16r10; at: 20002 put: 98.
	2 to: 20000 by: 2 do: [ :i | bytes at: i put: 70; at: i + 1 put: 102 ].
	thisContext sender instVarAt: 1 put: (CompiledMethod bytecodes: bytes literals: #()))",
                                       "-Z64K");
  EXPECT_NE(resumed.output.find("Fatal error: Unable to translate method for execution. No room in "
                                "code cache. The option -Z sets its size.\n"),
            std::string::npos)
      << resumed.output;
  EXPECT_EQ(resumed.status, 0x400);
}

}  // namespace
