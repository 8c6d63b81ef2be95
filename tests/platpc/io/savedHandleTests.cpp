#include <gtest/gtest.h>

#include "support/smalltalk/testImages.h"

namespace {

// The restarted image opens the same things in the same order, which would give them the same
// addresses and the same Windows handles as those that it saved.
TEST(SavedHandles, NameNothingAfterARestart) {
  const Outcome first = runSmalltalk(R"(
    | open saved resumed |
    open := [ | search |
      Accessor inform.
      nil primitive: 698 with: { ByteArray }.
      search := ByteArray new: 4.
      Accessor new holding: 736 on: '.' asPath with: { search }.
      { Accessor file: 'saved.txt' access: 2 creation: 3. Accessor open: 670 with: #(2 2 0). search } ].
    saved := open value.
    resumed := Smalltalk snapshotTo: 'saved.im'.
    resumed ifTrue: [ open value ].
    Transcript
      print: ((saved at: 1) write: 'x'); space;
      print: ((saved at: 2) call: 678); space;
      print: (Accessor new holding: 737 on: nil with: { saved at: 3 }) class)",
                                     "", {sourceFile("tests/platpc/io/accessors.st")});
  EXPECT_EQ(first.output, "1 #done ByteString");
  EXPECT_EQ(runEngine("-NOLOGO saved.im").output, "#general->22 #general->22 Association");
}

}  // namespace
