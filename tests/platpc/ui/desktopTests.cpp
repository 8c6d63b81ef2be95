// What takes a whole run of the engine on a screen: the logo, the example, idling, and the forced
// way out.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "platpc/ui/messagePump.h"
#include "support/smalltalk/testImages.h"

namespace {

constexpr const char* kDesktopClasses = "tests/support/desktop/Desktop.st";

// Runs statements that have the display's classes.
Outcome runOnDesktop(const std::string& statements, const std::string& options = "-NOLOGO") {
  // The image stays on disk as desktop.im after the run, so a test can start it again with other
  // options without building it anew.
  buildTestImage(
      "desktop.im", statements,
      {sourceFile("smalltalk/examples/window/graphics.st"), sourceFile(kDesktopClasses)});
  return runEngine(options + " desktop.im");
}

// The second argument is a clock reading of 32 bits, to be placed on the longer time line of the
// first. Ten before the wrap, a reading of 5 means 15 ahead, so kWrap + 5. Five after it,
// 0xFFFFFFF0 lies 21 back, and an alarm that is past answers the present time. At 100 the same
// reading cannot lie before the wrap, as none has happened yet, so it is taken as far ahead: kWrap
// - 16.
TEST(Alarm, IsNotMisledByTheClockWrapping) {
  constexpr Uptime kWrap = Uptime{1} << 32;
  EXPECT_EQ(alarmTime(kWrap - 10, 5), kWrap + 5);
  EXPECT_EQ(alarmTime(kWrap + 5, 0xFFFFFFF0), kWrap + 5);
  EXPECT_EQ(alarmTime(100, 40), 100);
  EXPECT_EQ(alarmTime(100, 0xFFFFFFF0), kWrap - 16);
}

TEST(Example, AnswersMouseAndKeys) {
  const BuildRequest request = testImageRequest(
      "example.im", {sourceFile("smalltalk/examples/window"), sourceFile(kDesktopClasses),
                     sourceFile("tests/platpc/ui/Visitor.st")});
  buildImage(readProgram(request), request);
  const Outcome outcome = runEngine("-NOLOGO example.im");
  EXPECT_EQ(outcome.output, "drawn stamped written accented ");
  EXPECT_EQ(outcome.status, 0U);
}

// The click lands ten pixels above the given origin and ten left of the right edge at 300, so on
// the frame and not on the contents.
TEST(Termination, ClosingWithCtrlAndShiftAsksAndThenExits) {
  const Outcome outcome = runOnDesktop(R"(
    | screen |
    screen := Screen open.
    (screen newWindowAt: 100 @ 100 extent: 200 @ 100 type: 2) show.
    Desktop shell: 'xdotool mousemove 290 90 keydown ctrl keydown shift click 1'.
    [ screen nextEvent type == #close ] whileFalse)");
  EXPECT_EQ(outcome.status, 32768U);
  ASSERT_EQ(outcome.boxes.size(), 1U);
  EXPECT_EQ(outcome.boxes[0].title, "Program termination request");
  EXPECT_EQ(outcome.boxes[0].text,
            "A request to abnormally terminate zbnt has been made.\n"
            "Select OK to terminate, or CANCEL (default) to continue.");
}

// The three answers say whether a logo window exists, whether its client area is higher than 289,
// and whether it still exists once a window has been opened. The fourth word of the RECT is its
// bottom, which is the height because a client area starts at 0.
TEST(Logo, ShowsAPictureIfItCanUntilTheFirstWindow) {
  const std::string report = R"(
    | logo size |
    logo := Desktop user: 'FindWindowA' with: #('PXSTH' 0).
    size := ByteArray new: 16.
    Desktop user: 'GetClientRect' with: { logo. size }.
    Screen open newWindowAt: 0 @ 0 extent: 9 @ 9 type: 0.
    Transcript print: { logo ~= 0. (size wordAt: 4) > 289. Desktop user: 'IsWindow' with: { logo } })";
  // The signature is right but the header behind it is nonsense, so a check of the first two bytes
  // alone would accept this file.
  std::ofstream("damaged.bmp") << "BM" << std::string(100, 'x');
  // This run must come first, as it builds the image that the others start.
  EXPECT_EQ(runOnDesktop(report, "").output, "#(true true 0)");
  EXPECT_EQ(runEngine("-LOGO:../../../logo.bmp desktop.im").output, "#(true true 0)");
  EXPECT_EQ(runEngine("-LOGO:damaged.bmp desktop.im").output, "#(true false 0)");
  EXPECT_EQ(runEngine("-LOGO:missing.bmp desktop.im").output, "#(true false 0)");
  EXPECT_EQ(runEngine("-NOLOGO desktop.im").output, "#(false false 0)");
}

// A row of one pixel takes 3 bytes and is padded to 4, so the twelve bytes are three rows. With
// blue stored first they read red, green and blue from the top, and a row lost or out of place
// would change the output.
TEST(Profile, ImagesCanGoOneRowAtATime) {
  WriteProfileStringA("zbnt", "ImageSingleScans", "1");
  const Outcome outcome = runOnDesktop(R"(
    | pixmap |
    pixmap := Screen open newPixmap: 1 @ 3.
    pixmap graphics image: (Image extent: 1 @ 3 depth: 24 bits: #[0 0 255 0 0 255 0 0 255 0 0 0]) at: 0 @ 0.
    Transcript show: pixmap picture)");
  // The setting outlives the process. A null value deletes the key, and this comes before the
  // expectation so that later runs do not find it.
  WriteProfileStringA("zbnt", "ImageSingleScans", nullptr);
  EXPECT_EQ(outcome.output, "r g b");
}

// Process times count units of 100 nanoseconds, hence the division by 10000. The first delay keeps
// the work of starting and drawing out of the measurement.
TEST(Idling, TakesNextToNoProcessorTime) {
  const Outcome outcome = runOnDesktop(R"(
    | used before |
    used := [ | kernel user |
      kernel := ByteArray new: 8. user := ByteArray new: 8.
      Desktop call: 'GetProcessTimes' in: 'kernel32' with: { -1. ByteArray new: 8. ByteArray new: 8. kernel. user }.
      (kernel wordAt: 1) + (user wordAt: 1) // 10000 ].
    (Screen open newWindowAt: 100 @ 100 extent: 200 @ 100 type: 2) show.
    (Delay forMilliseconds: 300) wait.
    before := used value.
    (Delay forSeconds: 2) wait.
    Transcript print: used value - before)");
  EXPECT_LT(std::stoi(outcome.output), 300) << "milliseconds in two seconds";
}

}  // namespace
