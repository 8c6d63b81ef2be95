#include <gtest/gtest.h>

#include "support/smalltalk/table.h"
#include "support/smalltalk/testImages.h"

namespace {

// The program then ends as terminating its process would, with its unwind blocks run.
TEST(Program, AnUnhandledErrorPrintsABacktraceUnwindsAndFails) {
  const Outcome outcome = runSmalltalk(R"(Transcript showCr: 'é€'.
      [ [ #(1) do: [ :each | each foo ] ] ifCurtailed: [ Transcript showCr: 'curtailed' ] ]
        ensure: [ Transcript showCr: 'ensured' ].
      Transcript showCr: 'went on')");
  EXPECT_EQ(outcome.output,
            "é€\n"
            "MessageNotUnderstood: SmallInteger does not understand #foo\n"
            "\tSmallInteger(Object) >> doesNotUnderstand:\n"
            "\t[] in [] in [] in Main class >> main\n"
            "\tArray(SequenceableCollection) >> do:\n"
            "\t[] in [] in Main class >> main\n"
            "\tBlockClosure >> ifCurtailed:\n"
            "\t[] in Main class >> main\n"
            "\tBlockClosure >> ensure:\n"
            "\tMain class >> main\n"
            "\tSmalltalk class >> start\n"
            "curtailed\n"
            "ensured\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.boxes.empty());
}

// The process that runs main, terminated by itself or by another, ends the program with its unwind
// blocks run, as a return from main does, however many processes are left.
TEST(Program, TerminatingTheMainProcessEndsTheProgram) {
  const std::pair<const char*, const char*> cases[] = {
      {"[ Transcript show: 'main'. Processor activeProcess terminate. Transcript show: 'unseen' ]"
       "  ensure: [ Transcript show: ' ensured' ]."
       "Transcript show: 'unseen'",
       "main ensured"},
      {"| main | main := Processor activeProcess."
       "[ (Delay forMilliseconds: 20) wait. main terminate. Transcript show: 'unseen' ] fork."
       "[ Transcript show: 'waits'. Semaphore new wait ] ensure: [ Transcript show: ' ensured' ]",
       "waits ensured"},
  };
  for (const auto& [statements, output] : cases) {
    const Outcome outcome = runSmalltalk(statements);
    EXPECT_EQ(outcome.output, output);
    EXPECT_EQ(outcome.status, 0) << statements;
    EXPECT_FALSE(outcome.timedOut) << statements;
  }
}

// What is shown waits in a buffer, and comes out in the order it was shown: when a process ends
// or is terminated, when the program waits, before an error is reported, and before the engine
// reports an end of its own that follows a wait.
TEST(Program, TheTranscriptKeepsItsOrder) {
  const char* const fatalEnd =
      "(Object shallowCopy instVarAt: 1 put: nil; instVarAt: 2 put: #(); yourself) new foo";
  const struct {
    std::string statements;
    const char* output;
    std::uint32_t status;
  } cases[] = {
      {"Transcript showCr: 'one'. [ Transcript showCr: 'forked' ] forkAt: 5."
       "Transcript show: 'two'; cr. nil foo",
       "one\nforked\ntwo\nMessageNotUnderstood: UndefinedObject does not understand #foo\n", 1},
      {std::string("Transcript show: 'waited'. (Delay forMilliseconds: 20) wait.") + fatalEnd,
       "waited", 0x22400},
      {std::string("Transcript show: 'one'. [ Processor activeProcess terminate ] forkAt: 5.") +
           fatalEnd,
       "one", 0x22400},
      {std::string("Transcript show: 'two'. ([ ] forkAt: 3) terminate.") + fatalEnd, "two",
       0x22400},
  };
  for (const auto& [statements, output, status] : cases) {
    const Outcome outcome = runSmalltalk(statements);
    EXPECT_TRUE(outcome.output.starts_with(output)) << outcome.output.substr(0, 500);
    EXPECT_EQ(outcome.status, status) << statements;
  }
  // Many buffers full, the last of them part full, whichever way the program ends. Printing
  // numbers is slow under an emulator, so most of each line is a string.
  const std::string padding(60, '.');
  std::string lines;
  for (int line = 1; line <= 2000; ++line) lines += std::to_string(line) + padding + "\n";
  for (const auto& [ending, status] : {std::pair{"", 0U}, {". Smalltalk exit: 3", 3U}}) {
    const Outcome outcome = runSmalltalk(
        "1 to: 2000 do: [ :each | Transcript print: each; show: '" + padding + "'; cr ]" + ending);
    EXPECT_EQ(outcome.output, lines) << ending;
    EXPECT_EQ(outcome.status, status) << ending;
  }
}

// An error while the Transcript starts is shown on the console by other means, and ends the
// program as any other.
TEST(Program, AKernelThatCannotStartItsTranscriptSaysWhy) {
  const Outcome outcome = runSmalltalk("Transcript showCr: 'unseen'", "",
                                       {sourceFile("tests/kernel/damagedKernel.st")});
  EXPECT_TRUE(
      outcome.output.starts_with("Error: no C today\n"
                                 "\tCFunction class(Object) >> error:\n"
                                 "\tCFunction class >> named:in:types:\n"
                                 "\tTranscript class >> findHost\n"))
      << outcome.output;
  EXPECT_EQ(outcome.status, 1U);
}

TEST(Program, OldSpaceIsCollectedAndGrown) {
  const Outcome outcome = runSmalltalk(R"(
      | kept |
      kept := (1 to: 40000) collect: [ :index | Array new: 100 withAll: index ].
      1 to: 80000 do: [ :round | kept at: round \\ 40000 + 1 put: (kept at: round \\ 40000 + 1) copy ].
      Transcript print: (kept inject: 0 into: [ :sum :each | sum + each last ]); space.
      Transcript print: (ByteArray new: 100000000) size; space.
      Transcript print: ([ Array new: 268435456 ] on: OutOfMemory do: [ #refused ]))",
                                       "", {"--headroom", "0"});
  EXPECT_EQ(outcome.output, "800020000 100000000 #refused");
  EXPECT_EQ(outcome.status, 0);
}

// Every table relies on this.
TEST(Tables, FailWhenARowFailsOrTheEngineEndsEarly) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(runTable({{"t", "3 ==> 3\n{3} ==> #(3.0)\n1 / 0"}}));
  EXPECT_FALSE(runTable({{"t", "3 ==> 3\nSmalltalk quit"}}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "t:2: {3} ==> #(3.0)\n  expected: #(3.0)\n  got:      #(3)\n"
            "t:3: 1 / 0\n  got:      ZeroDivide: division by zero\n"
            "2 of 3 rows failed\n"
            "The engine ended, status 0x0, in\nt:2: Smalltalk quit\n");
}

}  // namespace
