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
