// The bookkeeping of translated code, in corners that running Smalltalk seldom reaches.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tran/emitter.h"
#include "tran/nmethodZone.h"
#include "tran/pcMap.h"

namespace {

// Gives each test a new zone in memory of its own.
class CodeZone : public testing::Test {
 protected:
  CodeZone() { initNMethodAlloc(addressOf(memory.data()), memory.size() * kWordBytes); }

  // Members are initialized before the constructor's body runs, so the memory exists when the zone
  // is laid over it.
  std::vector<Word> memory = std::vector<Word>(16384);
};

// Allocates, shortens and frees at random, and after each round walks the zone to compare it with
// the test's own list of live records.
TEST_F(CodeZone, RecordsAndHolesAlwaysTileIt) {
  std::mt19937 random;
  std::vector<NMethod*> live;
  int refusals = 0;
  for (int round = 0; round < 3000; ++round) {
    const Word bytes = 60 + random() % 3000;
    if (NMethod* record = nMethodAlloc(bytes)) {
      ASSERT_GE(record->size(), bytes);
      // Even rounds cut off at most 29 bytes, odd rounds nearly anything, down to 31 bytes kept,
      // so both tiny and large remainders occur.
      const Word kept = bytes - random() % (round % 2 == 0 ? 30 : bytes - 30);
      nMethodShorten(*record, kept);
      ASSERT_GE(record->size(), kept);
      live.push_back(record);
    } else {
      ++refusals;
      // After the shuffle the five freed records lie anywhere in the zone, which scatters the
      // holes.
      std::ranges::shuffle(live, random);
      for (int i = 0; i < 5; ++i, live.pop_back()) nMethodDealloc(*live.back());
    }

    std::vector<NMethod*> found;
    Word holeBytes = 0;
    Address end = nmZone.start;
    forEachBlockInZone([&](NMethod& block) {
      block.isFree() ? void(holeBytes += block.size()) : found.push_back(&block);
      end = block.end();
    });
    // The walk meets blocks by rising address, so the list must be sorted by address to compare
    // equal.
    std::ranges::sort(live);
    ASSERT_EQ(found, live);
    ASSERT_EQ(end, nmZone.bump);
    ASSERT_EQ(holeBytes, nmZone.holeBytes);
  }
  // Without many refusals the zone would hardly have been full, and the reuse of holes would go
  // untested.
  EXPECT_GT(refusals, 100);
}

TEST_F(CodeZone, PermanentBlocksMoveTheNewReferenceList) {
  const std::vector listed = {nMethodAlloc(100), nMethodAlloc(100)};
  for (NMethod* record : listed) ASSERT_TRUE(nMethodAddToList(*record));
  // Overwriting the whole permanent block would spoil the list if the two still overlapped.
  std::fill_n(pointerAt<Byte>(nMethodPermAlloc(7)), 7, 0xFF);
  std::vector<NMethod*> found;
  nMethodSelectFromList([&](NMethod& record) { return found.emplace_back(&record); });
  EXPECT_EQ(found, listed);
}

TEST_F(CodeZone, PcMapsHaveTheirFormatAndReadBack) {
  struct Point {
    MapPoint kind;
    Word offset;  // from the start of the code
    SendType type{};
    bool operator==(const Point&) const = default;
  };
  using enum MapPoint;
  // Offsets within a case never fall, but neighbours may share one, as the send and the return at
  // 31 do.
  const std::pair<std::vector<Point>, std::vector<Byte>> cases[] = {
      {{}, {0xE1}},
      {{{methodReturn, 0}}, {0x80}},
      {{{methodReturn, 5}}, {0x85}},
      {{{send, 100}}, {0xBF, 0xBF, 0xBF, 0x07, 0xE1}},
      {{{send, 31, sendType(SendFamily::nonImmediate, 1)}, {methodReturn, 31}}, {0x7F, 0x80}},
      {{{ownAddress, 62},
        {send, 70, sendType(SendFamily::super, 9)},
        {methodReturn, 71},
        {outsideCall, 80}},
       {0xBF, 0xBF, 0xE5, 0xA8, 0xD3, 0xA1, 0xE0, 0xA9, 0xE4, 0xE1}},
  };
  for (const auto& [points, bytes] : cases) {
    NMethod& record = *nMethodAlloc(200);
    record.setCounts({.arguments = 4, .temporaries = 0, .frameSize = 12});
    const Address code = record.at(sizeof(NMethod));
    genMapInit(record.at(0));
    for (const auto& [kind, offset, type] : points) {
      kind == send ? genMapSend(smallInteger(0), code + offset, type)
                   : genMapPoint(kind, code + offset);
    }
    const auto written = genMapClose().bytes;
    EXPECT_EQ(std::vector(written.begin(), written.end()), bytes);

    // The map is stored downwards. A reverse iterator writes to the byte before its base, so the +
    // 1 puts the first byte at pcMapTop itself.
    std::ranges::copy(written, std::reverse_iterator(pcMapTop(record) + 1));
    std::vector<Point> read;
    for (PcMapReader map(record); map.advance();) {
      // Only sends have a type; the others get the default one, to equal the points in the table.
      read.push_back({map.kind, map.point - code, map.kind == send ? map.type : SendType{}});
    }
    EXPECT_EQ(read, points);
    // Shows that writing the map left the record's counts alone.
    EXPECT_EQ(record.argumentCount(), 4);
  }
}

// The jump and the push take 5 bytes each, so here() must reach 10 though only 3 bytes may be
// written; the other 13 keep their 0xCC. Binding the label must not write there either.
TEST(Encoder, CountsButDoesNotWriteBeyondItsBuffer) {
  std::vector<Byte> memory(16, 0xCC);
  const Address start = addressOf(memory.data());
  Emitter as(start, start + 3);
  Label label(Reach::word);
  as.jmp(label);
  as.pushWord(0);
  as.bind(label);
  EXPECT_TRUE(as.overflowed());
  EXPECT_EQ(as.here(), start + 10);
  EXPECT_EQ(std::count(memory.begin() + 3, memory.end(), 0xCC), 13);
}

}  // namespace
