// Runs the worked examples of docs/writing-a-dll.md, so that the document says what works. An
// example is a program in a smalltalk block, followed by a plain block of what it prints. The DLL
// that one of them loads is built from the page's C. Then whole programs that call C and are
// called from it, for what ends the program or outlives its run.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/smalltalk/testImages.h"

namespace {

struct Example {
  std::string program;
  std::string output;
};

std::vector<Example> examplesIn(const std::string& document) {
  std::ifstream file(sourceFile(document));
  std::vector<Example> examples;
  std::vector<std::string> blocks;  // smalltalk blocks start with "smalltalk\n"
  std::string line;
  std::string* block = nullptr;
  while (std::getline(file, line)) {
    if (line.starts_with("```")) {
      if (block == nullptr) {
        blocks.push_back(line.substr(3) + "\n");
        block = &blocks.back();
      } else {
        block = nullptr;
      }
    } else if (block != nullptr) {
      *block += line + "\n";
    }
  }
  for (std::size_t index = 0; index + 1 < blocks.size(); ++index) {
    const std::string& program = blocks[index];
    if (program.starts_with("smalltalk\n") &&
        program.find("Main class >> main") != std::string::npos &&
        blocks[index + 1].starts_with("\n")) {
      examples.push_back({program.substr(10), blocks[index + 1].substr(1)});
    }
  }
  return examples;
}

Outcome runProgram(const std::string& text) {
  const std::string image = "example.im";
  const BuildRequest request = parseBuildRequest({"-o", image, sourceFile("smalltalk/kernel")});
  Program program = readProgram(request);
  addSource(program, {"example", text});
  buildImage(std::move(program), request);
  return runEngine("-NOLOGO " + image);
}

TEST(WritingADll, TheWorkedExamplesPrintWhatItSays) {
  const std::vector<Example> examples = examplesIn("docs/writing-a-dll.md");
  EXPECT_EQ(examples.size(), 5U);
  for (const Example& example : examples) {
    const Outcome outcome = runProgram(example.program);
    EXPECT_EQ(outcome.output, example.output) << example.program;
    EXPECT_EQ(outcome.status, 0U) << example.program;
  }
}

// A saved image runs again with callbacks and sends from C that it makes anew.
TEST(SavedImage, CallsBackAfterARestart) {
  const Outcome first = runSmalltalk(R"(
    | sum |
    Smalltalk snapshotTo: 'called.im'.
    sum := 0.
    (CFunction named: 'EnumWindows' in: 'user32' types: #(bool32 procedure int))
      callWith: { CCallback stdcall: #(bool32 handle int) do: [ :window :one | sum := one. false ]. 1 }.
    Transcript print: sum)");
  EXPECT_EQ(first.output, "1");
  EXPECT_EQ(runEngine("-NOLOGO called.im").output, "1");
}

// An error that nothing handles inside a send from C ends the program as any other, whether the C
// side asked for false or for nothing at all on failure: C is not resumed, and what follows the
// call never runs.
TEST(SendFromC, AnUnhandledErrorEndsTheProgram) {
  const struct {
    const char* call;
    const char* error;
  } cases[] = {
      {"CFunction load: 'probe'. #r primitive: 10010 with: 2 with: #zork with: #()",
       "MessageNotUnderstood: ByteSymbol does not understand #zork\n"},
      {"(CFunction named: 'EnumWindows' in: 'user32' types: #(bool32 procedure int)) callWith: {"
       " CCallback stdcall: #(bool32 handle int) do: [ :window :data | nil zork ]. 0 }",
       "MessageNotUnderstood: UndefinedObject does not understand #zork\n"},
  };
  for (const auto& [call, error] : cases) {
    const Outcome outcome = runSmalltalk(std::string("[ ") + call +
                                         " ] ensure: [ Transcript showCr: 'ensured' ]."
                                         "Transcript showCr: 'went on'");
    EXPECT_TRUE(outcome.output.starts_with(error)) << outcome.output;
    EXPECT_TRUE(outcome.output.ends_with("\nensured\n")) << outcome.output;
    EXPECT_EQ(outcome.status, 1U) << call;
  }
}

}  // namespace
