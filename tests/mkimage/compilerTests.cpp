#include <gtest/gtest.h>

#include <fstream>

#include "mkimage/imageBuilder.h"
#include "support/smalltalk/testImages.h"

namespace {

std::string errorIn(const std::string& text) {
  try {
    Program program;
    addSource(program, {"a.st", text});
    addPath(program, sourceFile("smalltalk/kernel"));
    addPath(program, sourceFile("smalltalk/examples/hello"));
    ObjectGraph graph;
    assembleImage(program, graph);
  } catch (const CompileError& error) {
    return error.what();
  }
  return "no error";
}

std::string repeated(const std::string& text, int count) {
  return count == 0 ? "" : text + repeated(text, count - 1);
}

struct Mistake {
  std::string text;
  std::string report;
};

TEST(Compiler, PointsAtMistakesInMethods) {
  const Mistake mistakes[] = {
      {"^'open", "2:2: this string never ends"},
      {"\"open", "2:1: this comment never ends"},
      {"'é' `", "2:5: this character has no meaning here"},
      {"^8r19", "2:2: 9 is not a digit in this radix"},
      {"^1.0e39", "2:2: this number is too large"},
      {"^#[1 256]", "2:6: expected an integer from 0 to 255 but found '256'"},
      {"^(1 + 2", "3:1: expected ')' but found ']'"},
      {"1 + . 2", "2:5: expected an expression but found '.'"},
      {"3; foo", "2:2: expected a message but found ';'"},
      {"^1. 2", "2:5: nothing can follow a return"},
      {"self := 1", "2:1: expected a variable to assign to but found 'self'"},
      {"<inline>", "2:2: expected 'primitive:' or 'unwind' but found 'inline'"},
      {"| a b a |", "2:7: a is declared twice"},
      {"[ | a | ]. ^a", "2:13: a is not declared"},
      {"[ :a |\n\ta := 1 ]", "3:2: cannot assign to the argument a"},
      {"Array := 1", "2:1: cannot assign to the class Array"},
      {"x ifTrue: [" + repeated("x := x + y. ", 300) + "]",
       "1:10: a branch or loop in this code is too long to jump over"},
      {repeated("x := 'text'. ", 257),
       "1:10: this code has too many literals, variables or arguments"},
      {repeated("x + (", 256) + "x" + repeated(")", 256),
       "1:10: this code needs too large a frame"},
  };
  for (const auto& [body, report] : mistakes) {
    EXPECT_EQ(errorIn("Point >> test [\n" + body + "\n]"), "a.st:" + report);
  }
}

TEST(Compiler, PointsAtMistakesInDefinitions) {
  const std::string head = "Class { #name : #A, #superclass :\n";
  const Mistake mistakes[] = {
      {head + "#Absent }", "2:1: there is no class Absent"},
      {head + "#A }", "2:1: A inherits from itself"},
      {head + "#Point, #instVars : [ 'x' ] }", "2:23: x is declared twice"},
      {head + "#String, #instVars : [ 'x' ] }", "1:17: a class of bytes has no instance variables"},
      {head + "#Object, #type : #words }", "2:18: a class's #type is #variable or #bytes"},
      {head + "#Object, #pools : [ ] }", "2:10: a class has no #pools"},
      {head + "nil }\n" + head + "nil }", "3:17: there is a class A already"},
      {"Class { #name : #A }", "1:1: a class needs one #superclass"},
      {"Absent >> a [ ]", "1:1: there is no class Absent"},
      {"Point >> a [ ]\nPoint >> a [ ]", "2:10: a is defined twice"},
      {"Context >> a [ ^[ pc ] ]", "1:19: a block must reach the fields of a context by messages"},
  };
  for (const auto& [text, report] : mistakes) EXPECT_EQ(errorIn(text), "a.st:" + report);
}

TEST(Compiler, ReportsOnTheCommandLineAndFails) {
  std::ofstream("wrong.st") << "Point >> a [\n  ^ ]";
  const std::string kernel = '"' + sourceFile("smalltalk/kernel") + '"';
  const Mistake mistakes[] = {
      {"-o a.im wrong.st", "wrong.st:2:5: expected an expression but found ']'\n"},
      {"-o a.im absent.st", "mkimage: cannot read absent.st\n"},
      {"-o a.im " + kernel, "mkimage: the program has no method Main class >> main\n"},
      {"-o a.im --eden 4X", "mkimage: 4X is not a size up to 1024M\n\nusage: mkimage"},
  };
  for (const auto& [arguments, report] : mistakes) {
    const Outcome outcome = run({.program = builtFile("mkimage.exe"), .arguments = arguments});
    EXPECT_EQ(outcome.output.substr(0, report.size()), report);
    EXPECT_EQ(outcome.status, 1);
  }
}

}  // namespace
