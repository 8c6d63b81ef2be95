// Damages the header and the tables of small images at random. For a long run:
//
//   loaderTests.exe --gtest_filter=Damage.* --gtest_random_seed=SEED --gtest_repeat=COUNT
//
// Each repetition goes on with the next seed. A fatal report frees nothing, so give one process no
// more than fifty.
#include <gtest/gtest.h>
#include <process.h>

#include <random>

#include "loadHere.h"
#include "mman/image/snapshot.h"
#include "mman/space/mmOldSpace.h"
#include "sampleGraph.h"
#include "support/files.h"

namespace {

struct Victim {
  std::string image;
  std::vector<Extent> targets;  // by their place in the file
};

std::string smallImage(const SampleShape& shape, ImageOptions options) {
  options.sizeFactors = {};
  options.fixedSpaceFactor = 1;
  options.fragmented = true;
  return imageBytes(sampleGraph(shape), options);
}

// Perm space of this image lies where it was saved, and without the headroom all else does too.
std::string settledImage(bool keepsHeadroom) {
  std::string image = smallImage({}, {});
  for (int generation = 0; generation < 3; ++generation) {
    EXPECT_TRUE(loadBytesHere(image).isLoaded);
    if (!keepsHeadroom) shrinkOldSpace(1);
    const std::string path = "settled" + std::to_string(_getpid()) + ".im";
    EXPECT_TRUE(writeSnapshotFile(path.c_str(), LoadPolicy::normal).isSaved);
    image = contentsOf(path);
    std::filesystem::remove(path);
  }
  return image;
}

Victim victimFrom(std::string image) {
  Victim victim{std::move(image), {}};
  ImageHeader header = headerIn(victim.image);
  if (header.isBigEndian()) reverseBytesOfEach(header.orderedWords());
  constexpr Word kFirstField = offsetof(ImageHeader, version);
  victim.targets.push_back({kFirstField, offsetof(ImageHeader, unused3) - kFirstField});
  Word position = sizeof header;
  const auto pass = [&](Word dataBytes, Word tableBytes) {
    if (tableBytes != 0) victim.targets.push_back({position + dataBytes, tableBytes});
    position += dataBytes + tableBytes;
  };
  pass(header.permData.bytes, header.permTable.bytes);
  pass(0, header.past.bytes);  // its headers lie among its bodies
  pass(header.largeData.bytes, header.largeTable.bytes);
  pass(header.fixedData.bytes, header.fixedTables.bytes);
  pass(header.oldData.bytes, header.oldSpaceMapBytes());
  pass(0, header.oldTables.bytes);
  return victim;
}

// Nearly right is what gets past checks, so most damage is slight or borrows a neighbour's value.
void damage(std::string& image, Extent target, std::mt19937& random) {
  const std::span words{reinterpret_cast<Word*>(image.data() + target.start), target.bytes / 4};
  const bool isBigEndian = headerIn(image).isBigEndian();
  const auto ordered = [&](Word word) { return isBigEndian ? __builtin_bswap32(word) : word; };
  constexpr Word kExtremes[] = {0, 1, 3, 4, 0x7FFFFFFC, 0x80000000, 0xFFFFFFFC, 0xFFFFFFFF};
  constexpr Word kSteps[] = {1, kWordBytes, kHeaderBytes, kBlockRowBytes, 1 << kSizeShift};

  Word& word = words[random() % words.size()];
  Word value = ordered(word);
  switch (random() % 5) {
    case 0: value ^= 1U << random() % 32; break;
    case 1: value += (random() % 9 - 4) * kSteps[random() % std::size(kSteps)]; break;
    case 2: value = ordered(words[random() % words.size()]); break;
    case 3: value = kExtremes[random() % std::size(kExtremes)]; break;
    default: value = random();
  }
  word = ordered(value);
}

TEST(Damage, IsRefusedWithAReportOrLoadsButNeverFaults) {
  constexpr int kRounds = 1000;
  const SampleShape oldest{.hasPermSpace = false, .hasFixedBodies = false, .registrySlots = 32};
  const Victim victims[] = {
      victimFrom(smallImage({}, {})),
      victimFrom(smallImage({}, {.bigEndian = true, .oldSegments = 3, .fixedSegments = 2})),
      victimFrom(smallImage({}, {.loadPolicy = 1})),
      victimFrom(smallImage({}, {.loadPolicy = 2, .oldSegments = 2})),
      victimFrom(smallImage({.hasFixedBodies = false}, {.type7 = true})),
      victimFrom(smallImage(oldest, {.loadPolicy = 1, .bigEndian = true, .type7 = true})),
      victimFrom(settledImage(true)),
      victimFrom(settledImage(false)),
  };
  static int seed = GTEST_FLAG_GET(random_seed);
  std::mt19937 random(seed++);

  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Victim& victim = victims[round % std::size(victims)];
    std::string image = victim.image;
    for (Word blows = 1 + random() % 2 * (random() % 4); blows > 0; --blows) {
      damage(image, victim.targets[random() % victim.targets.size()], random);
    }
    const LoadOutcome outcome = loadBytesHere(image);
    ASSERT_FALSE(outcome.hasFaulted) << "seed " << seed - 1 << ", round " << round;
    ASSERT_NE(outcome.isLoaded, !outcome.reports.empty()) << "seed " << seed - 1;
    refused += outcome.isLoaded ? 0 : 1;
  }
  std::printf("seed %d: %d of %d refused\n", seed - 1, refused, kRounds);
  EXPECT_GT(refused, kRounds / 4);
  EXPECT_LT(refused, kRounds);
}

}  // namespace
