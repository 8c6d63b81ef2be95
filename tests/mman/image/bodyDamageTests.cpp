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

// Where the engine's own code lies, and the address of one of its variables, by its file.
struct Engine {
  Extent code;
  Word pollCounter;
};

Engine engineOf(const std::string& file) {
  const auto& start = *reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
  const auto& headers = *reinterpret_cast<const IMAGE_NT_HEADERS32*>(file.data() + start.e_lfanew);
  const Word base = headers.OptionalHeader.ImageBase;
  const auto* sections = IMAGE_FIRST_SECTION(&headers);
  const auto* symbols =
      reinterpret_cast<const IMAGE_SYMBOL*>(file.data() + headers.FileHeader.PointerToSymbolTable);
  const char* names = reinterpret_cast<const char*>(symbols + headers.FileHeader.NumberOfSymbols);
  Word pollCounter = 0;
  for (Word at = 0; at < headers.FileHeader.NumberOfSymbols;
       at += 1 + symbols[at].NumberOfAuxSymbols) {
    const IMAGE_SYMBOL& symbol = symbols[at];
    const std::string name =
        symbol.N.Name.Short != 0
            ? std::string(reinterpret_cast<const char*>(symbol.N.ShortName),
                          strnlen(reinterpret_cast<const char*>(symbol.N.ShortName), 8))
            : std::string(names + symbol.N.Name.Long);
    if (name == "_pollCounter" && symbol.SectionNumber > 0) {
      pollCounter = base + sections[symbol.SectionNumber - 1].VirtualAddress + symbol.Value;
    }
  }
  EXPECT_NE(pollCounter, 0U) << "the engine carries no symbols";
  return {{base, headers.OptionalHeader.SizeOfImage}, pollCounter};
}

const Engine& engine() {
  static const Engine engine = engineOf(contentsOf(builtFile("zbnt.exe")));
  return engine;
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

// Translated code counts the poll counter down at every method entry and backward jump, and
// resets it when it runs out; the engine's own code only sets it to -1, from any thread, to raise a
// request. So while it moves, control keeps coming back to Smalltalk, however long each primitive
// or collection that the program asks for may take.
bool smalltalkRuns(const Outcome& outcome) {
  constexpr Word kRequested = ~Word{0};
  const auto& words = outcome.watchedWords;
  return std::ranges::any_of(words,
                             [&](Word word) { return word != words[0] && word != kRequested; });
}

Fate fateOf(const Outcome& outcome, const std::string& expected) {
  constexpr std::uint32_t kExceptionStatus = 0xC0000000;
  if (outcome.timedOut) {
    const bool isInEngine =
        std::ranges::all_of(outcome.lastPlaces, [](Word at) { return engine().code.holds(at); });
    const bool loops = isInEngine && !outcome.lastPlaces.empty() && !smalltalkRuns(outcome);
    return loops ? Fate::hung : Fate::ranOn;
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

// Each collection takes long enough that every place taken falls inside one, but the program's own
// loop asks for them.
TEST(BodyDamage, AProgramThatCollectsForEverIsNoHang) {
  buildTestImage("collecting.im", R"(
	| kept |
	kept := (1 to: 100000) collect: [ :each | each printString ].
	[ kept notNil ] whileTrue: [ ObjectMemory garbageCollect ])");
  const Outcome outcome = run({.program = builtFile("zbnt.exe"),
                               .arguments = "-NOLOGO collecting.im",
                               .seconds = 2,
                               .watched = engine().pollCounter});
  ASSERT_TRUE(outcome.timedOut) << outcome.output;
  EXPECT_EQ(fateOf(outcome, ""), Fate::ranOn) << placesOf(outcome);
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
    const Outcome outcome = run({.program = builtFile("zbnt.exe"),
                                 .arguments = "-NOLOGO damaged.im",
                                 .seconds = seconds,
                                 .watched = engine().pollCounter});
    const Fate fate = fateOf(outcome, victim.output);
    ++counts[fate];
    if (fate == Fate::faulted || fate == Fate::hung) {
      const std::string kept =
          victim.name + "-" + std::to_string(seed) + "-" + std::to_string(round);
      // The library's copy will not overwrite here, whatever it is told, so an earlier copy goes.
      std::filesystem::remove(kept + ".im");
      std::filesystem::copy_file("damaged.im", kept + ".im");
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
