// Float and Double arithmetic gives Python's answers, whether it is called or translated inline.
#include <gtest/gtest.h>
#include <windows.h>

#include "support/engineCopy.h"
#include "support/smalltalk/table.h"
#include "support/smalltalk/testImages.h"

namespace {

bool agreesWithPython(const std::string& engine, const std::string& isInline) {
  Source table = readSource(JUDGED_TABLE);
  table.text += "self translatesFloatPrimitives ==> " + isInline;
  return runTable({.table = table,
                   .imageArguments = {sourceFile("tests/prim/numbers/numbers.st")},
                   .engine = engine});
}

TEST(RealArithmetic, Called) { EXPECT_TRUE(agreesWithPython(builtFile("zbnt.exe"), "false")); }

TEST(RealArithmetic, Inline) {
  ASSERT_TRUE(WriteProfileStringA("inlineFloats", "TxFloatPrims", "1"));
  EXPECT_TRUE(agreesWithPython(copyOfEngine(builtFile("inlineFloats.exe")), "true"));
}

}  // namespace
