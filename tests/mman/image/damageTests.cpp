// Damages the header and the tables of small images at random. For a long run:
//
//   loaderTests.exe --gtest_filter=Damage.* --gtest_random_seed=SEED --gtest_repeat=COUNT
//
// Each repetition goes on with the next seed.
#include <gtest/gtest.h>

#include <random>

#include "loadHere.h"
#include "mman/image/imageFormat.h"
#include "sampleGraph.h"

namespace {

struct Victim {
  std::string image;
  std::vector<Extent> targets;  // by their place in the file
};

Victim victimFrom(const SampleShape& shape, ImageOptions options) {
  options.sizeFactors = {};
  options.fixedSpaceFactor = 1;
  options.fragmented = true;
  Victim victim{imageBytes(sampleGraph(shape), options), {}};

  ImageHeader header = headerIn(victim.image);
  if (options.bigEndian) reverseBytesOfEach(header.orderedWords());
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
      victimFrom({}, {}),
      victimFrom({}, {.bigEndian = true, .oldSegments = 3, .fixedSegments = 2}),
      victimFrom({}, {.loadPolicy = 1}),
      victimFrom({}, {.loadPolicy = 2, .oldSegments = 2}),
      victimFrom({.hasFixedBodies = false}, {.type7 = true}),
      victimFrom(oldest, {.loadPolicy = 1, .bigEndian = true, .type7 = true}),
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
  EXPECT_GT(refused, kRounds / 4);
  EXPECT_LT(refused, kRounds);
}

}  // namespace
