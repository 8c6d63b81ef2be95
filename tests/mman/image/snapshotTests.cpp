// Programs that save themselves, and what comes of starting the saved image.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <bit>
#include <filesystem>
#include <regex>

#include "support/files.h"
#include "support/smalltalk/testImages.h"
#include "support/verifier/heapVerifier.h"

namespace {

void build(const std::string& image, const std::string& statements,
           std::vector<std::string> arguments = {}) {
  arguments.push_back(sourceFile("tests/mman/image/Saver.st"));
  buildTestImage(image, statements, arguments);
}

std::string outputOf(const std::string& arguments) {
  const Outcome outcome = runEngine("-NOLOGO " + arguments);
  EXPECT_EQ(outcome.status, 0U) << outcome.output;
  return outcome.output;
}

// Each run goes on from the middle of the computation, saves itself once more at another depth, and
// finishes. It prints the sum, what the waiting processes made of it, and primitive 407.
TEST(Snapshot, ResumesADeepComputationWithItsWaitingProcesses) {
  const std::string answer = "500500 #(500500 1001000 1501500) intact ";
  const std::pair<int, const char*> cases[] = {
      {0, "--perm"}, {0, "--cramped"}, {1, "--big-endian"}, {2, "--perm"}};
  for (const auto& [policy, layout] : cases) {
    SCOPED_TRACE(testing::Message() << "policy " << policy << ", " << layout);
    build("deep.im", "Saver new computeSavingWith: " + std::to_string(policy), {layout});
    ASSERT_EQ(outputOf("deep.im"), answer + "false");
    ASSERT_EQ(verifyImageFile("deep1.im"), "");

    if (policy == 0) {
      EXPECT_EQ(outputOf("deep1.im"), answer + "true");
    }
    EXPECT_EQ(outputOf("-Z700K deep1.im"), answer + "false");
    ASSERT_EQ(verifyImageFile("deep2.im"), "");
    EXPECT_EQ(outputOf("deep2.im"), answer + "false");
  }
}

// The sweep has yet to free contexts whose methods it has freed already.
TEST(Snapshot, CanBeTakenAtAnyPointOfAnIncrementalCollection) {
  makeEmptyFolder("steps");
  build("steps.im", "Saver new saveAfterEachStep", {"--cramped"});
  EXPECT_EQ(outputOf("steps.im"), "intact");
  const auto files = filesIn("steps");
  ASSERT_GE(files.size(), 5U);
  for (const std::string& file : files) EXPECT_EQ(verifyImageFile("steps/" + file), "") << file;
  EXPECT_EQ(outputOf("steps/" + files.back()), "intact");
}

// This program runs with a limit on the size of files, which the last attempt exceeds.
TEST(Snapshot, AFailureHarmsNeitherTheEarlierImageNorTheRunningOne) {
  SetFileAttributesA("kept/readOnly.im", FILE_ATTRIBUTE_NORMAL);  // as an earlier run left it
  makeEmptyFolder("kept");
  for (const char* name : {"locked", "full", "readOnly"}) {
    build("kept/" + std::string(name) + ".im", "Transcript show: 'earlier'");
  }
  ASSERT_TRUE(SetFileAttributesA("kept/readOnly.im", FILE_ATTRIBUTE_READONLY));
  build("failing.im", R"(
      | saver ballast |
      saver := Saver new fill.
      saver report: 'absent/a.im' policy: 0; report: 'kept/locked.im' policy: 1;
        report: 'kept/readOnly.im' policy: 0.
      ballast := ByteArray new: 20000000.
      saver report: 'kept/full.im' policy: 2; report: 'kept/new.im' policy: 0.
      ObjectMemory garbageCollect.
      Transcript show: saver state)",
        {"--perm"});
  HANDLE lock = CreateFileA("kept/locked.im", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  const std::string output = outputOf("failing.im");
  CloseHandle(lock);

  EXPECT_TRUE(std::regex_match(
      output, std::regex("osError 3 osError 32 osError 5 (osError -?\\d+ ){2}intact")))
      << output;
  EXPECT_EQ(filesIn("kept"), (std::vector<std::string>{"full.im", "locked.im", "readOnly.im"}));
  EXPECT_TRUE(GetFileAttributesA("kept/readOnly.im") & FILE_ATTRIBUTE_READONLY);
  for (const char* name : {"locked", "full", "readOnly"}) {
    EXPECT_EQ(outputOf("kept/" + std::string(name) + ".im"), "earlier");
  }
}

// Runs a command of the Unix below Wine, and answers its status.
int unixCommand(const std::string& command) {
  using Spawn = LONG(WINAPI*)(const char* const* arguments, BOOL wait);
  const auto spawn =
      std::bit_cast<Spawn>(GetProcAddress(GetModuleHandleA("ntdll"), "__wine_unix_spawnvp"));
  const std::array<const char*, 4> arguments = {"/bin/sh", "-c", command.c_str(), nullptr};
  return spawn(arguments.data(), TRUE);
}

// A file system too small for the image fills up part-way through the write.
TEST(Snapshot, ADiskThatFillsUpGivesTheSystemsReason) {
  std::filesystem::create_directory("small");
  if (unixCommand("mountpoint -q small || mount -t tmpfs -o size=32k tmpfs small") != 0) {
    GTEST_SKIP() << "A small file system cannot be mounted here: that needs root.";
  }
  build("filling.im", "Saver new report: 'small/a.im' policy: 0");
  const std::string output = outputOf("filling.im");
  const auto left = filesIn("small");
  EXPECT_EQ(unixCommand("umount small"), 0);
  EXPECT_EQ(output, "osError 112 ");
  EXPECT_TRUE(left.empty());
}

// A process that waits in a threaded call is saved ready to run, and its call fails when the saved
// image starts; without that it would wait for ever.
TEST(Snapshot, AThreadedCallInProgressFailsInTheSavedImage) {
  build("threaded.im", "Saver new saveDuringThreadedCall");
  EXPECT_EQ(outputOf("threaded.im"), "#returned nil");
  const Outcome resumed =
      run({.program = builtFile("zbnt.exe"), .arguments = "-NOLOGO calling.im", .seconds = 20});
  EXPECT_FALSE(resumed.timedOut);
  EXPECT_EQ(resumed.output, "#threadNotStarted -> -15 nil");
}

}  // namespace
