/*
 * Feeds small pieces of source to the image builder and compares its complaints, with file, line
 * and column, or runs the built image and compares what it prints. Most tests go through errorIn,
 * which builds within the test's own process and turns the thrown errors into text. Tests of
 * running code use runSmalltalk, and the last one starts mkimage itself. The bounds on nesting and
 * literals are tried from both sides: the last size that is accepted and the first that is
 * refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "mkimage/imageBuilder.h"
#include "support/smalltalk/testImages.h"

namespace {

// Builds a whole program around the text and returns the report, or "no error" when the image
// could be assembled. The kernel supplies classes such as Point, and the hello example the Main
// class >> main without which a program is refused. Any exception other than CompileErrors passes
// through and fails the test.
std::string errorIn(const std::string& text) {
  try {
    Program program;
    addSource(program, {"a.st", text});
    addPath(program, sourceFile("smalltalk/kernel"));
    addPath(program, sourceFile("smalltalk/examples/hello"));
    ObjectGraph graph;
    assembleImage(program, graph);
  } catch (const CompileErrors& errors) {
    return errors.what();
  }
  return "no error";
}

std::string repeated(const std::string& text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

constexpr int kDeepest = 256;  // levels of nesting, the statement's own included

// 255 literals, which leave room for one more.
const std::string kLiteralsButOne = repeated("x := 'text'. ", 255);
const std::string kLiterals = "this is more than the 256 literals that a method or block can have";

// An input and the report expected for it. The input is a method body, a whole source text or a
// command line, depending on the test.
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
      {repeated("x := 'text'. ", 257), "2:3334: " + kLiterals},
      {kLiteralsButOne + "x foo bar baz", "2:3322: " + kLiterals},
      {kLiteralsButOne + "x foo: 'y'", "2:3318: " + kLiterals},
      {repeated("x + (", kDeepest - 1) + "x" + repeated(")", kDeepest - 1),
       "1:10: this code needs too large a frame"},
      {"^'a\U0001F600b'", "2:2: no string holds a character above U+FFFF"},
      {"^#(#'\U0001F600')", "2:4: no string holds a character above U+FFFF"},
      {"1.\r2.\r\n3.\r  zork", "5:3: zork is not declared"},
      {repeated("(", kDeepest) + "1" + repeated(")", kDeepest),
       "2:257: this is nested more than 256 levels deep"},
      {repeated("[", kDeepest) + "1" + repeated("]", kDeepest),
       "2:257: this is nested more than 256 levels deep"},
      {repeated("{", kDeepest + 1) + repeated("}", kDeepest + 1),
       "2:257: this is nested more than 256 levels deep"},
      {"#" + repeated("(", kDeepest) + repeated(")", kDeepest),
       "2:257: this is nested more than 256 levels deep"},
      {repeated("y := ", kDeepest) + "1", "2:1281: this is nested more than 256 levels deep"},
  };
  // The nesting cases are reported at the first token beyond level 256. With 256 parentheses that
  // is the 1 in column 257; with 256 assignments of five characters each it is column 1281.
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
      {head + "#Object, #pools : [ ] }", "2:10: #pools is not a key of a class definition"},
      {"Class { #name : #A, #superClass : #Object }",
       "1:21: #superClass is not a key of a class definition"},
      {head + "nil }\n" + head + "nil }", "3:17: there is a class A already"},
      {"Class { #name : #A }", "1:1: a class needs one #superclass"},
      {"Absent >> a [ ]", "1:1: there is no class Absent"},
      {"Point >> a [ ]\nPoint >> a [ ]", "2:10: a is defined twice"},
      {"Context >> a [ ^[ pc ] ]", "1:19: a block must reach the fields of a context by messages"},
      {"Class { #name : #self, #superclass : #Object }", "1:17: self is a reserved word"},
      {"Class { #name : #'two words', #superclass : #Object }", "1:17: 'two words' is not a name"},
      {head + "#Object, #instVars : [ 'nil' ] }", "2:24: nil is a reserved word"},
  };
  for (const auto& [text, report] : mistakes) EXPECT_EQ(errorIn(text), "a.st:" + report);
}

// The deepest nesting of the kind that takes the most of the builder's stack.
TEST(Compiler, TakesNestingUpToTheBound) {
  // The statement is one level and the 255 blocks are the others, which makes exactly 256. One
  // more bracket is refused.
  const std::string blocks = repeated("[", kDeepest - 1) + "^x" + repeated("] value", kDeepest - 1);
  EXPECT_EQ(errorIn("Point >> test [\n" + blocks + "\n]"), "no error");
}

// The last literal that there is room for is read as any other.
TEST(Compiler, TakesLiteralsUpToTheLimit) {
  std::string statements = "| x |\n";
  // 254 texts leave two of the 256 places to the statement that prints x. Each text is different,
  // so a literal read from a wrong place would show in the output.
  for (int i = 1; i <= 254; ++i) statements += "x := 'text" + std::to_string(i) + "'.\n";
  const Outcome outcome = runSmalltalk(statements + "Transcript showCr: x");
  EXPECT_EQ(outcome.output, "text254\n");
  EXPECT_EQ(outcome.status, 0);
}

// Each stage reports all that it finds, in the order of their places, and the next does not start.
TEST(Compiler, ReportsEveryMistakeOfAStage) {
  // Method b comes before a, and its mistake is reported first: the order is that of the places in
  // the source, not of names.
  EXPECT_EQ(errorIn("Point >> b [ ^Set new ]\n"
                    "Point >> a [ Bag new: 1 + nothing.\n\t^SortedCollection new ]"),
            "a.st:1:15: Set is not declared\n"
            "a.st:2:14: Bag is not declared\n"
            "a.st:2:27: nothing is not declared\n"
            "a.st:3:3: SortedCollection is not declared");
  EXPECT_EQ(errorIn("Point >> a [ ^(1 ]\n"
                    "Point >> b [ ^Set new ]\n"
                    "Point class >> c [ ^#(1 `) ]\n"
                    "{ #category : #tests }\n"
                    "Point >> d [\n\t^1 + ]\n"
                    "Class { #name : #B, #superclass : #Object, #colour : #red }\n"
                    "Point >> e [ ^'open ]"),
            "a.st:1:18: expected ')' but found ']'\n"
            "a.st:3:25: this character has no meaning here\n"
            "a.st:6:7: expected an expression but found ']'\n"
            "a.st:7:44: #colour is not a key of a class definition\n"
            "a.st:8:15: this string never ends");
  // Class definitions are checked before method bodies, so Set goes unreported here as well.
  EXPECT_EQ(errorIn("Class { #name : #A, #superclass : #Absent, #instVars : [ 'x', 'x' ] }\n"
                    "Point >> a [ ^Set new ]"),
            "a.st:1:35: there is no class Absent\n"
            "a.st:1:63: x is declared twice");
}

TEST(Compiler, ShowsTwentyMistakesAndCountsTheRest) {
  std::string body;
  for (int i = 1; i <= 25; ++i) body += "\nundeclared" + std::to_string(i) + " foo.";
  const std::string report = errorIn("Point >> a [" + body + "\n]");
  // Twenty shown mistakes end in a line break each, and the closing count has none, hence 20
  // breaks for 21 lines.
  EXPECT_EQ(std::ranges::count(report, '\n'), 20);
  EXPECT_TRUE(report.starts_with("a.st:2:1: undeclared1 is not declared\n")) << report;
  EXPECT_TRUE(
      report.ends_with("a.st:21:1: undeclared20 is not declared\n"
                       "mkimage: 5 more errors are not shown"))
      << report;
}

// Generated code writes chains of sends of any length.
TEST(Compiler, BuildsAndRunsLongChainsOfSends) {
  // A chain does not count as nesting, so thousands of sends have to pass where 257 levels would
  // not. The sum of 10000 ones prints 10000. An odd number of negations makes -3, from which 3 is
  // taken 10000 times, so max: picks x. An odd number of nots turns true into false, which gives
  // 'even'. The size of '3' is 1, and stays 1 however often it is repeated.
  constexpr int kTerms = 10000;
  const Outcome outcome = runSmalltalk(
      "| x | x := 3.\n"
      "Transcript showCr: (1" +
      repeated(" + 1", kTerms - 1) +
      ") printString;\n"
      "  showCr: (x max: x" +
      repeated(" negated", kTerms + 1) + repeated(" - x", kTerms) +
      ") printString;\n"
      "  showCr: ((x > 2)" +
      repeated(" not", kTerms + 1) +
      " ifTrue: ['odd'] ifFalse: ['even']);\n"
      "  showCr: x printString" +
      repeated(" size printString", kTerms));
  EXPECT_EQ(outcome.output, "10000\n3\neven\n1\n");
  EXPECT_EQ(outcome.status, 0);
}

TEST(Compiler, ReportsOnTheCommandLineAndFails) {
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // mkimage reads it.
  std::ofstream("wrong.st") << "Point >> a [\n  ^ ]";
  // Quoted, since the path may contain spaces.
  const std::string kernel = '"' + sourceFile("smalltalk/kernel") + '"';
  const Mistake mistakes[] = {
      {"-o a.im wrong.st", "wrong.st:2:5: expected an expression but found ']'\n"},
      {"-o a.im absent.st", "mkimage: cannot read absent.st\n"},
      {"-o a.im " + kernel, "mkimage: the program has no method Main class >> main\n"},
      {"-o a.im --eden 4X", "mkimage: 4X is not a size up to 1024M\n\nusage: mkimage"},
  };
  for (const auto& [arguments, report] : mistakes) {
    const Outcome outcome = run({.program = builtFile("mkimage.exe"), .arguments = arguments});
    // Just the beginning is compared, because the last report is followed by the rest of the usage
    // text.
    EXPECT_EQ(outcome.output.substr(0, report.size()), report);
    EXPECT_EQ(outcome.status, 1);
  }
}

}  // namespace
