/*
 * Most of these tests start the engine as a process of its own with a given command line and
 * compare what comes back: console output, message boxes and exit status. The first two instead
 * call the number parser and the word splitter directly. A test that needs an image builds it
 * first, under the name that its command line then gives. The later tests go through the launcher,
 * or start the engine in another directory, to check the status that is passed on and the folder
 * that the engine works in.
 */
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "ext/optionParsing.h"
#include "platpc/os/commandLine.h"
#include "support/engineCopy.h"
#include "support/files.h"
#include "support/smalltalk/testImages.h"

namespace {

namespace fs = std::filesystem;

const std::string kUsage = "usage: virtualMachineFilename [options] imageFilename. \n";

// Returns the report from the first occurrence of severity on. If severity is absent, find gives
// npos, which the min turns into the report's size, so that substr returns an empty string instead
// of throwing and the caller's comparison fails with a readable message.
std::string withoutHerald(const std::string& report, const std::string& severity) {
  EXPECT_TRUE(report.starts_with("Tessaron ")) << report;
  return report.substr(std::min(report.find(severity), report.size()));
}

TEST(Options, Numbers) {
  // A leading 0 means octal and 0x hexadecimal, so "010" is 8 while "08" has no value. K, M and G
  // multiply by powers of 1024 in either case, as in "0xFk", 15 * 1024 = 15360. S makes the number
  // an exponent of two: "5S" is 32. A suffix without digits counts as zero, but a sign or 0x
  // without digits is refused, as is anything left over after the suffix.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"010", 8},
      {"0x1f", 31},
      {"4K", 4096},
      {"2m", 1 << 21},
      {"1G", 1 << 30},
      {"5S", 32},
      {"31s", 1U << 31},
      {"K", 0},
      {"-5", -5},
      {"+7", 7},
      {"0", 0},
      {"0xFk", 15360},
      {"-0xFFFFFFFF", -0xFFFFFFFFLL},
      {"08", {}},
      {"0x", {}},
      {"12KB", {}},
      {"-", {}},
      {"", {}},
      {"1 ", {}},
      {"\xE9", {}},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(stringToInt(text), value) << text;
  // What would wrap around stays beyond 32 bits, where no option reaches.
  for (const char* text : {"4294967296", "4294967297", "0x1234567890", "4G", "0xFFFFFFFFG", "32S",
                           "40S", "-4294967297"}) {
    // 4294967297 is 2^32 + 1 and would pass for 1 if it were cut to 32 bits. The exact result is
    // left open; just its magnitude has to stay above 0xFFFFFFFF.
    const auto value = stringToInt(text);
    ASSERT_TRUE(value) << text;
    EXPECT_GT(std::abs(*value), 0xFFFFFFFFLL) << text;
  }
}

TEST(CommandLine, Words) {
  // A slash becomes a dash just at the start of an unquoted word, so "a/b.im" and the quoted "/y"
  // keep theirs. A closing quote ends its word even without a space after it, a quote within a
  // word is an ordinary character, and a tab separates nothing. The explicit length 18 keeps the
  // null inside the string: parsing has to stop there and leave the open quote as an empty word.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"  /O 4   a/b.im ", {"-O", "4", "a/b.im"}},
      {"'my image.im' \"it's\"x", {"my image.im", "it's", "x"}},
      {"a\tb'c d", {"a\tb'c", "d"}},
      {"\"\" x\" '/y", {"\" x", "/y"}},
      {std::string("a \"\0beyond the end", 18), {"a", ""}},
      {"1 2 3 4", {"1", "2", "3"}},
  };
  // Each case is copied, so that line.data() is a writable buffer and the table stays as it is.
  for (auto [line, expected] : cases) {
    // Room for three words: the fourth of "1 2 3 4" is dropped and not counted.
    std::array<const char*, 3> words{};
    const std::size_t count = parseCommandLine(line.data(), words);
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + count), expected);
  }
}

TEST(Options, ABadOneIsReportedOnTheConsoleAndInABox) {
  // The report repeats letter and value as they were typed, so 40S is not shown as a number.
  // 0xA00001 is 10485761, one more than the upper bound.
  const std::pair<const char*, const char*> cases[] = {
      {"-Q x.im", "No such option 'Q'"},
      {"/h -1",
       "Can't set option 'h' (excess mbytes in heap) to -1, should be between 0 and 524288000."},
      {"-Z0xA00001",
       "Can't set option 'Z' (size of nmethod zone) to 0xA00001, should be between 0 and "
       "10485760."},
      {"-z 40S",
       "Can't set option 'z' (size of nmethod zone) to 40S, should be between 0 and 10485760."},
      {"-O 0xFFFFFFFF",
       "Can't set option 'O' (options) to 0xFFFFFFFF, should be between 0 and 536870911."},
      {"-O", "Option 'O' (options) badly formed option value ''."},
      {"-L", "Option 'L' (load policy) badly formed option value ''."},
      {"-=a -=b", "Image filename already specified."},
  };
  for (const auto& [arguments, message] : cases) {
    const Outcome outcome = runEngine(arguments);
    const std::string report = std::string("Fatal error: ") + message + "\n" + kUsage;
    // Console and box have to carry the same text once the herald is cut off.
    EXPECT_EQ(withoutHerald(outcome.output, "Fatal"), report);
    ASSERT_EQ(outcome.boxes.size(), 1);
    EXPECT_EQ(outcome.boxes[0].title, "Smalltalk Error");
    EXPECT_EQ(withoutHerald(outcome.boxes[0].text, "Fatal"), report);
    EXPECT_EQ(outcome.status, 0x20416);
  }
}

TEST(Options, EveryCodeZoneThatTheRangeLetsThroughRuns) {
  buildTestImage("zones.im",
                 "Transcript show: 30 factorial printString; show: (1 / 3) printString");
  // The sizes run up to 10M, which is 10485760, the highest value that the range check lets
  // through.
  for (const char* size : {"1", "1K", "16K", "32K", "0xFFFF", "64K", "10M"}) {
    const Outcome outcome = runEngine(std::string("-nologo -Z ") + size + " zones.im");
    EXPECT_EQ(std::tuple(outcome.status, outcome.output),
              std::tuple(0, "265252859812191058636308480000000(1/3)"))
        << size;
  }
}

TEST(Options, TheVerboseBitAddsTheCause) {
  // The unknown option Q comes last, to raise the fatal report after the options before it have
  // been read.
  const Outcome outcome = runEngine("-O 0x1000 -o16 -Q");
  EXPECT_TRUE(outcome.output.ends_with(kUsage + " caused by the user . \n")) << outcome.output;
}

TEST(CommandLine, TheFirstReadableImageIsTakenAndAnEmptyLineNamesTheProgram) {
  buildTestImage("ownName.IM", "Transcript show: 'ran'");
  // The image that cannot be opened is reported and passed over. The -Q stands after the image
  // that is taken, and is not reported as a wrong option.
  const Outcome skipping = runEngine("-nologo missing.im ownName.IM -Q");
  EXPECT_EQ(withoutHerald(skipping.output, "Error"),
            "Error: Can't open missing.im\n" + kUsage + "ran");
  EXPECT_EQ(skipping.status, 0);
  // Without arguments the image's name comes from the program's own, so this copy of the engine
  // finds ownName.IM.
  EXPECT_EQ(run({.program = copyOfEngine("ownName.exe")}).output, "ran");
}

TEST(CommandLine, NoByteOfAFileThatIsNoImageIsShown) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(19);
  std::string bytes(4096, '\0');
  std::ranges::generate(bytes, [&] { return static_cast<char>(random()); });
  bytes[40] = '\xE3';  // no image type
  const std::string herald = "the herald of a file that is no image";
  // The size + 1 copies the terminating null too, so that the herald is a complete string within
  // the random bytes.
  bytes.replace(310, herald.size() + 1, herald.c_str(), herald.size() + 1);
  writeFile("random.im", bytes);

  const Outcome outcome = runEngine("-nologo random.im");
  EXPECT_EQ(outcome.status, 0x20216);
  ASSERT_EQ(outcome.boxes.size(), 2);
  for (const std::string& shown : {outcome.output, outcome.boxes[0].text, outcome.boxes[1].text}) {
    EXPECT_TRUE(shown.starts_with("Tessaron ")) << shown;
    EXPECT_EQ(shown.find(herald), std::string::npos) << shown;
    // Bytes above 127 are refused whether char is signed or not: as negative values they fail the
    // first comparison, as positive ones the second.
    EXPECT_TRUE(std::ranges::all_of(shown, [](char c) {
      return c == '\n' || (c >= ' ' && c < 127);
    })) << shown;
  }
  EXPECT_NE(outcome.output.find("\nYour image file is not compatible with the virtual machine."),
            std::string::npos)
      << outcome.output;
  EXPECT_TRUE(outcome.output.ends_with(" Error: No image filename supplied.\n" + kUsage))
      << outcome.output;
}

TEST(CommandLine, VersionShowsABoxAndStartsNothing) {
  buildTestImage("version.im", "Transcript show: 'ran'");
  const Outcome withImage = runEngine("-Version version.im");
  ASSERT_EQ(std::tuple(withImage.output, withImage.boxes.size(), withImage.status),
            std::tuple("", 1, 1));
  EXPECT_EQ(withImage.boxes[0].title, "Release identification codes");
  EXPECT_EQ(withImage.boxes[0].text, "VM 30:26:48:8\nVI 0/0/0/0 30-26-48-8");
  // Without an image the version box is followed by a second one with the error.
  const Outcome without = runEngine("-v");
  EXPECT_EQ(withoutHerald(without.output, "Error"),
            "Error: No image filename supplied.\n" + kUsage);
  EXPECT_EQ(std::tuple(without.boxes.size(), without.status), std::tuple(2, 0x20216));
}

// A shell sees eight bits of a status, so the launcher answers one that would be mistaken with 124.
TEST(Launcher, PassesOnTheStatusWhereAShellCanCarryIt) {
  // 123 is the highest status passed on silently. 256 would reach a shell as 0 and look like
  // success, so it is answered with 124 and printed in full. 124 itself is printed too, which
  // tells it from a replaced one.
  const std::tuple<const char*, Word, const char*> cases[] = {
      {"0", 0, ""},
      {"123", 123, ""},
      {"124", 124, "launcher: status 0x7C\n"},
      {"256", 124, "launcher: status 0x100\n"},
      {"16r82400", 124, "launcher: status 0x82400\n"},
  };
  for (const auto& [status, answer, output] : cases) {
    buildTestImage("status.im", std::string("Smalltalk exit: ") + status);
    const Outcome outcome =
        run({.program = builtFile("launcher.exe"),
             .arguments = "--status " + builtFile("zbnt.exe") + " -NOLOGO status.im"});
    EXPECT_EQ(std::tuple(outcome.status, outcome.output), std::tuple(answer, output)) << status;
  }
  // A program that cannot be started is answered with 125.
  EXPECT_EQ(run({.program = builtFile("launcher.exe"), .arguments = "--status missing.exe"}).status,
            125U);
}

// The stack dump shows where the engine works, and is checked on the way.
TEST(CommandLine, StartedFromTheDesktopTheEngineWorksInTheImagesFolder) {
  std::array<char, MAX_PATH> desktop{};
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, desktop.data(), CSIDL_DESKTOPDIRECTORY, TRUE));
  // If the desktop were a link, the folder would be created and removed somewhere else, so the
  // test stops before it touches anything.
  ASSERT_FALSE(fs::is_symlink(desktop.data()));
  const fs::path folder = fs::path(desktop.data()) / "commandLineTests";
  // Clears what an interrupted run may have left.
  fs::remove_all(folder);
  fs::create_directory(folder);
  buildTestImage((folder / "a.im").string(),
                 "#(7) do: [ :each | each primitive: 1004 with: 'why' ]");
  const Outcome outcome = run({.program = builtFile("zbnt.exe"),
                               .arguments = "-nologo commandLineTests\\a.im",
                               .directory = desktop.data()});
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  std::stringstream dump;
  // The engine starts in the desktop folder with a relative image path, so finding the dump beside
  // the image shows that it changed its directory.
  dump << std::ifstream(folder / "stack.txt").rdbuf();
  EXPECT_TRUE(dump.str().starts_with("why\n\n")) << dump.str();
  EXPECT_NE(dump.str().find("a(n) BlockClosure no selector\na(n) Array do:\na Class (Main) main\n"),
            std::string::npos)
      << dump.str();
  fs::remove_all(folder);
}

}  // namespace
