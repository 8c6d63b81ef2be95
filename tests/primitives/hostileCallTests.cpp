// Every primitive in Catalogue.st is called with wrong and extreme operands. The engine must come
// to the end, and the heaps that it saves on the way must be sound. tests/README.md has the
// settings.
#include <map>
#include <sstream>

#include "ext/supervisor.h"
#include "mman/space/loadedHeap.h"
#include "support/engineCopy.h"
#include "support/files.h"
#include "support/settings.h"
#include "support/smalltalk/testImages.h"
#include "support/verifier/heapVerifier.h"
#include "tran/primitiveEntries.h"

namespace {

// The engine works in this folder, and is given no name that leads out of it.
const std::string kFolder = "hostileCalls.run";

const Word kLength = setting("HOSTILE_LENGTH", 1);
constexpr Word kSecondsPerLength = 200;

struct Configuration {
  std::vector<std::string> imageOptions;
  std::string engineOptions{};
  std::string windows{};
};

// The seeds take turns.
const Configuration kConfigurations[] = {
    {{"--perm"}, "-O0x10"},
    {{"--perm", "--cramped", "--large", "64K"}},
    {{}},
    {{"--cramped", "--large", "64K"}},
    {{"--eden", "256K"}, "", "win95"},
    {{"--eden", "256K"}, "", "win31"},
};

Outcome runInFolder(const std::string& statements, const Configuration& configuration = {}) {
  std::vector<std::string> arguments = configuration.imageOptions;
  for (const char* source :
       {"smalltalk/examples/window/graphics.st", "tests/support/desktop/Desktop.st",
        "tests/support/smalltalk/cInterface", "tests/platpc/io/accessors.st", "tests/primitives"}) {
    arguments.push_back(sourceFile(source));
  }
  makeEmptyFolder(kFolder);
  buildTestImage(kFolder + "/start.im", statements, arguments);
  const std::string& windows = configuration.windows;
  return run({.program = copyOfEngine(builtFile("hostile-" + windows + ".exe"), windows),
              .arguments = "-NOLOGO " + configuration.engineOptions + " start.im",
              .directory = kFolder,
              .seconds = static_cast<int>(kLength * kSecondsPerLength)});
}

std::string lastWordsOf(const Outcome& outcome) {
  constexpr std::size_t kShown = 1500;
  const std::string& output = outcome.output;
  std::string text = output.substr(output.size() - std::min(output.size(), kShown));
  for (const MessageBoxText& box : outcome.boxes) text += "[" + box.title + "] " + box.text + "\n";
  return text + (outcome.timedOut ? "(out of time)" : "");
}

// The loaded heap brings the engine's own table of primitives with it.
class HostileCalls : public LoadedHeap {
 protected:
  static void SetUpTestSuite() {
    load(false);
    initSuper();
  }
};

TEST_F(HostileCalls, TheCatalogueNamesEveryPrimitiveOnce) {
  constexpr int kLeftOut = -1;
  std::map<Word, int> listed;
  std::istringstream lines(runInFolder("HostileCalls list").output);
  for (int number = 0, argumentCount = 0; lines >> number >> argumentCount;) {
    EXPECT_TRUE(listed.emplace(number, argumentCount).second) << number << " is listed twice";
  }

  for (Word number = 0; number <= UINT16_MAX; ++number) {
    const PrimTableEntry& entry = getPrimEntry(number);
    const bool isRegistered = entry.function != nullPrimTableEntry.function;
    EXPECT_EQ(listed.contains(number), isRegistered) << "primitive " << number;
    if (isRegistered && listed.contains(number) && listed[number] != kLeftOut) {
      EXPECT_EQ(listed[number], entry.argumentCount) << "primitive " << number;
    }
  }
}

void survive(Word seed) {
  const Outcome outcome = runInFolder(
      "HostileCalls new seed: " + std::to_string(seed) + " length: " + std::to_string(kLength) +
          " tracing: " + std::to_string(setting("HOSTILE_TRACE", 0)),
      kConfigurations[seed % std::size(kConfigurations)]);
  const std::size_t summary = outcome.output.rfind("survived ");
  ASSERT_TRUE(outcome.status == 0 && outcome.boxes.empty() && summary != std::string::npos)
      << "status 0x" << std::hex << outcome.status << " after\n"
      << lastWordsOf(outcome);

  int heaps = 0;
  for (const std::string& name : filesIn(kFolder)) {
    if (!name.starts_with("after-")) continue;
    ASSERT_EQ(verifyImageFile(kFolder + "/" + name), "") << name;
    ++heaps;
  }
  EXPECT_GT(heaps, 0);
  std::printf("seed %u %s", seed, outcome.output.substr(summary).c_str());
  std::fflush(stdout);
}

TEST_F(HostileCalls, AnswerOrFailAndLeaveASoundHeap) {
  const Word first = setting("HOSTILE_SEED", 1);
  for (Word seed = first; seed != first + setting("HOSTILE_SEEDS", 1); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    survive(seed);
  }
}

}  // namespace
