// Damages the spaces of saved images, past their headers, and runs each copy in the engine with a
// time limit: a damaged image may be refused with a report, or run, but the engine must neither
// fault nor hang, in its loader, its collectors or translated code. For a long run:
//
//   BODY_DAMAGE_SEED=1 BODY_DAMAGE_IMAGES=5000 bodyDamageTests.exe
//
// The counts of each outcome are printed at the end, and every fault and hang as it comes, with the
// seed and the number of the image that shows it, and for a hang the addresses at which the engine
// was seen.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "mman/image/imageFormat.h"
#include "support/files.h"
#include "support/settings.h"
#include "support/smalltalk/testImages.h"

namespace {

// It computes, collects in every way, prints and quits: after loading, each collector walks what
// the file held, and translated code runs over it.
const char* const kProgram = R"(
	| words sum |
	(Smalltalk snapshotTo: 'victim.im') ifFalse: [ ^Smalltalk exit: 0 ].
	words := (1 to: 400) collect: [ :each | each printString ].
	ObjectMemory scavenge; garbageCollect.
	sum := words inject: 0 into: [ :total :each | total + each size ].
	words := nil.
	ObjectMemory garbageCollect.
	Transcript show: sum printString; show: ' '; show: (1 bitShift: 70) printString.
	Smalltalk exit: 0)";

// A damaged image may well loop or wait in its own code; only a loop in the engine is a hang.
enum class Fate { refused, ranToTheEnd, wrongOutput, ranOn, faulted, hung };

const char* nameOf(Fate fate) {
  constexpr const char* kNames[] = {
      "refused with a report",          "ran to the end", "wrong output",
      "went on in Smalltalk or waited", "fault",          "hang"};
  return kNames[static_cast<int>(fate)];
}

// Where the engine's own code lies, by its file.
Extent engineCode() {
  const std::string file = contentsOf(builtFile("zbnt.exe"));
  const auto& start = *reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
  const auto& headers = *reinterpret_cast<const IMAGE_NT_HEADERS32*>(file.data() + start.e_lfanew);
  return {headers.OptionalHeader.ImageBase, headers.OptionalHeader.SizeOfImage};
}

struct Victim {
  std::string name;  // of the sound image, which stays beside the damaged ones that are kept
  std::string image;
  std::string output;  // that of the sound image
};

Victim victimSavedWith(const std::string& name, const std::vector<std::string>& layout) {
  buildTestImage("saving.im", kProgram, layout);
  EXPECT_EQ(runEngine("-NOLOGO saving.im").status, 0U);
  std::filesystem::rename("victim.im", name + ".im");
  Victim victim{name, contentsOf(name + ".im"), {}};
  const Outcome sound = runEngine("-NOLOGO " + name + ".im");
  EXPECT_EQ(sound.status, 0U) << sound.output;
  victim.output = sound.output;
  return victim;
}

// One to three bits, bytes or words, anywhere past the header.
void damage(std::string& image, std::mt19937& random) {
  const std::size_t room = image.size() - sizeof(ImageHeader);
  for (Word blows = 1 + random() % 3; blows > 0; --blows) {
    const std::size_t at = sizeof(ImageHeader) + random() % room;
    switch (random() % 3) {
      case 0: image[at] = static_cast<char>(image[at] ^ 1 << random() % 8); break;
      case 1: image[at] = static_cast<char>(random()); break;
      default: {
        const std::size_t word = at / kWordBytes * kWordBytes;
        const Word value = random() % 2 != 0 ? random() : random() % 64;
        std::memcpy(image.data() + word, &value, kWordBytes);
      }
    }
  }
}

Fate fateOf(const Outcome& outcome, const std::string& expected) {
  constexpr std::uint32_t kExceptionStatus = 0xC0000000;
  static const Extent engine = engineCode();
  if (outcome.timedOut) {
    const bool isInEngine =
        std::ranges::all_of(outcome.lastPlaces, [](Word at) { return engine.holds(at); });
    return isInEngine && !outcome.lastPlaces.empty() ? Fate::hung : Fate::ranOn;
  }
  if ((outcome.status & kExceptionStatus) == kExceptionStatus) return Fate::faulted;
  if (outcome.status != 0 && !outcome.boxes.empty()) return Fate::refused;
  return outcome.output == expected && outcome.status == 0 ? Fate::ranToTheEnd : Fate::wrongOutput;
}

std::string placesOf(const Outcome& outcome) {
  std::ostringstream places;
  for (const Word place : outcome.lastPlaces) places << " 0x" << std::hex << place;
  return places.str();
}

TEST(BodyDamage, IsRefusedOrRunsButNeverFaultsOrHangs) {
  const Victim victims[] = {
      victimSavedWith("cramped", {"--cramped", "--headroom", "0"}),
      victimSavedWith("perm", {"--perm"}),
  };
  const std::uint32_t seed = setting("BODY_DAMAGE_SEED", 1);
  const std::uint32_t count = setting("BODY_DAMAGE_IMAGES", 40);
  const int seconds = static_cast<int>(setting("BODY_DAMAGE_SECONDS", 10));
  std::mt19937 random(seed);

  std::map<Fate, int> counts;
  for (std::uint32_t round = 0; round < count; ++round) {
    const Victim& victim = victims[round % std::size(victims)];
    std::string image = victim.image;
    damage(image, random);
    writeFile("damaged.im", image);
    const Outcome outcome = run(
        {.program = builtFile("zbnt.exe"), .arguments = "-NOLOGO damaged.im", .seconds = seconds});
    const Fate fate = fateOf(outcome, victim.output);
    ++counts[fate];
    if (fate == Fate::faulted || fate == Fate::hung) {
      const std::string kept =
          victim.name + "-" + std::to_string(seed) + "-" + std::to_string(round);
      std::filesystem::copy_file("damaged.im", kept + ".im",
                                 std::filesystem::copy_options::overwrite_existing);
      ADD_FAILURE() << nameOf(fate) << " with seed " << seed << ", image " << round << " (kept as "
                    << kept << ".im), status 0x" << std::hex << outcome.status << ", last seen at"
                    << placesOf(outcome) << ":\n"
                    << outcome.output;
    }
  }
  for (const auto& [fate, times] : counts) std::printf("%s: %d\n", nameOf(fate), times);
  std::filesystem::remove("damaged.im");
}

}  // namespace
