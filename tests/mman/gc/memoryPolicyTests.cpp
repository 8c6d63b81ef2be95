// Whole programs that need all the memory there is.
#include <gtest/gtest.h>

#include "support/smalltalk/testImages.h"

namespace {

// Rows of a megabyte each: a big body, and small objects that must be tenured and marked.
TEST(MemoryPolicy, AProgramHoldsFiveHundredMegabytes) {
  const Outcome outcome = runSmalltalk(R"(| rows |
    rows := (1 to: 500) collect: [ :number |
      ((ByteArray new: 1048576 - 20000) at: 1000000 put: number \\ 251; yourself)
        -> ((1 to: 1000) collect: [ :each | each -> number ]) ].
    ObjectMemory garbageCollect.
    Transcript showCr: (rows collect: [ :row | (row key at: 1000000) + row value last value ]) sum printString)");
  EXPECT_EQ(outcome.output, "187750\n");
  EXPECT_EQ(outcome.status, 0U);
}

// Each scavenge tenures an eden full of small objects from one Array, and must remember them all.
TEST(MemoryPolicy, TheRememberedTableDoesNotOutgrowTheReserve) {
  const Outcome outcome = runSmalltalk(R"(| wide each |
    wide := Array new: 1100000.
    1 to: 800000 do: [ :index | each := Array new: 1. wide at: index put: (each at: 1 put: each) ].
    Transcript showCr: wide first size printString)",
                                       "", {"--survivor", "0", "--headroom", "10M"});
  EXPECT_EQ(outcome.output, "1\n");
}

// The engine's mark stack cannot take that Array, so the policy has to fall back on incremental
// steps.
TEST(MemoryPolicy, GarbageIsCollectedBesideAVeryWideArray) {
  const Outcome outcome = runSmalltalk(R"(| wide weak |
    wide := (1 to: 60000) collect: [ :each | each -> each ].
    weak := WeakArray new: 1.
    [ weak at: 1 put: Object new. nil primitive: 530. nil ] value.
    Transcript showCr: (nil primitive: 138) printString.
    ObjectMemory garbageCollect.
    Transcript showCr: (weak at: 1) printString , ' ' , wide last key printString)",
                                       "-Z100000");
  EXPECT_EQ(outcome.output, "#general\n0 60000\n");
}

// Takes nearly all of the address space with segments of fixed space, which stay untouched.
constexpr const char* kLeaveLittleMemory = R"(
  #(268435456 16777216) do: [ :bytes | [ nil primitive: 1042 with: bytes ] whileTrue ].
)";

// The error is signalled in the process that ran out, where it was.
TEST(MemoryPolicy, AllocatingForEverEndsInAClearError) {
  for (const std::string allocation : {"Array new: 100", "ByteArray new: 3000000"}) {
    const Outcome outcome = runSmalltalk(std::string("| list |") + kLeaveLittleMemory +
                                         "[ list := list -> (" + allocation + ") ] repeat");
    EXPECT_TRUE(outcome.output.starts_with("OutOfMemory: there is no more memory to be had\n"))
        << outcome.output;
    EXPECT_NE(outcome.output.find("\tMain class >> main\n\tSmalltalk class >> start\n"),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.status, 1U);
    EXPECT_TRUE(outcome.boxes.empty());
  }
}

// Its handlers run, and one that resumes goes on where the process was, until it runs out again.
TEST(MemoryPolicy, AProgramThatRunsOutMeetsItsOwnHandlers) {
  const std::vector<std::string> runaway{sourceFile("tests/mman/gc/runaway.st")};
  const struct {
    const char* statements;
    const char* output;
  } cases[] = {
      {"Transcript showCr: ([ Runaway forever: 0 ] on: Error do: [ :error | error messageText ])",
       "there is no more memory to be had\n"},
      {"Transcript print: ([ [ list := list -> (Array new: 100) ] repeat ]"
       "  on: OutOfMemory do: [ :error | list := nil. #handled ])",
       "#handled"},
      {"[ [ count < 2 ] whileTrue: [ list := list -> (Array new: 100) ] ]"
       "  on: OutOfMemory do: [ :error | count := count + 1. error resume: 0 ]."
       "Transcript print: count",
       "2"},
  };
  for (const auto& [statements, output] : cases) {
    const Outcome outcome =
        runSmalltalk(std::string("| list count | count := 0.") + kLeaveLittleMemory + statements +
                         ". Transcript show: ' went on'",
                     "", runaway);
    EXPECT_EQ(outcome.output, std::string(output) + " went on") << statements;
    EXPECT_EQ(outcome.status, 0U) << statements;
  }
  const Outcome outcome =
      runSmalltalk(std::string(kLeaveLittleMemory) + "Runaway forever: 0", "", runaway);
  EXPECT_TRUE(
      outcome.output.starts_with("OutOfMemory: there is no more memory to be had\n"
                                 "\tRunaway class >> forever:\n"
                                 "\tRunaway class >> forever:\n"))
      << outcome.output.substr(0, 500);
  EXPECT_EQ(outcome.status, 1U);
}

TEST(MemoryPolicy, AnImageThatIgnoresLowSpaceIsStoppedByTheScavenger) {
  const Outcome outcome = runSmalltalk(R"(| list signal |
    signal := Semaphore new.
    nil primitive: 116 with: signal with: 0 with: 100000.
    [ signal wait. Transcript showCr: 'low space' ] forkAt: 7.
    [ list := list -> (Array new: 100) ] repeat)",
                                       "", {"--headroom", "1M"});
  EXPECT_TRUE(outcome.output.starts_with("low space\n")) << outcome.output;
  EXPECT_NE(outcome.output.find("Out of memory."), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.status, 0x460CU);
}

}  // namespace
