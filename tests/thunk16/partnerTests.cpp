/*
 * Checks how the engine behaves when its thunk partner DLL is absent or has only one entry. Each
 * test gets a folder with a copy of the engine, a small image and perhaps a partner, runs the
 * image there, and compares the printed answers and the message boxes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/engineCopy.h"
#include "support/smalltalk/testImages.h"

namespace {

namespace fs = std::filesystem;

// Runs the engine on Windows 95, from a folder in which it finds only the given partner, if any.
Outcome tryFarCalls(const std::string& name, const std::string& partner) {
  // Leftovers of an earlier run go first, since an old partner in the folder would be found.
  fs::remove_all(name);
  fs::create_directory(name);
  // The copy gets the name ZBFT32.DLL whatever the built file is called.
  if (!partner.empty()) fs::copy_file(builtFile(partner), name + "/ZBFT32.DLL");
  buildTestImage(name + ".im", R"(
      Transcript
        print: (nil primitive: 337 withArguments: {16r10000. 1. #(). #[18]. 0. 0. nil. nil}) name;
        print: (nil primitive: 386 withArguments: {8. 2. 0. #(). #()}) name;
        print: (nil primitive: 397 with: 10 with: 12))");
  const std::string engine = copyOfEngine(name + "\\" + name + ".exe", "win95");
  return run({.program = engine, .arguments = "-NOLOGO " + name + ".im"});
}

// The answers of the three primitives, printed without separators: #unsupported,
// #hostObjectNotCreated and 0.
constexpr const char* kAllRefused = "#unsupported#hostObjectNotCreated0";

TEST(ThunkPartner, MayBeAbsent) {
  const Outcome outcome = tryFarCalls("noPartner", "");
  EXPECT_EQ(outcome.output, kAllRefused);
  EXPECT_TRUE(outcome.boxes.empty());
}

TEST(ThunkPartner, EachMissingEntryIsShownAndNeverCalled) {
  const Outcome outcome = tryFarCalls("halfPartner", "incompletePartner.dll");
  EXPECT_EQ(outcome.output, kAllRefused);
  std::string missing;
  for (const MessageBoxText& box : outcome.boxes) {
    EXPECT_EQ(box.title, "Thunking Init Error");
    missing += box.text + " ";
  }
  // The texts are joined in the order in which the boxes came, so the order is tested too.
  // DRUV16LoadLibrary, which the partner does export, is not among them.
  EXPECT_EQ(missing,
            "DRUV16FreeLibrary DRUV16GetProcAddress DRUV16InitCall DRUV16CallFar DRUV16Xlate1632 "
            "DRUV16Alloc DRUV16Free DRUV16InitCallback DRUV16Xlate3216 DRUV16AllocCbThunk "
            "DRUV16FreeCbThunk ");
}

}  // namespace
