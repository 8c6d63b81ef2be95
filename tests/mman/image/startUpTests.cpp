// Starts that fail, seen from outside the engine; and the platform's memory and image files.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "base/pd.h"
#include "mman/image/imageFormat.h"
#include "platpc/os/platform.h"
#include "platpc/ui/herald.h"
#include "sampleGraph.h"
#include "support/files.h"
#include "support/launch.h"

namespace {

using Texts = std::vector<std::string>;

// Each report is a box of its own. Its pattern is what follows the herald.
void expectRefusal(const std::string& arguments, const Texts& reports, Word status) {
  // The log still holds what earlier runs wrote, so the search at the end starts from the length
  // it has now.
  const std::size_t logged = contentsOf("wine.log").size();
  const Outcome outcome = runEngine("-NOLOGO " + arguments);
  EXPECT_EQ(outcome.status, status);

  // The patterns joined together must match the whole console output, so the reports come in the
  // same order as the boxes with no other text between them.
  std::string all;
  // This has to stop the function on a mismatch, because the loop indexes boxes and reports with
  // one counter.
  ASSERT_EQ(outcome.boxes.size(), reports.size()) << outcome.output;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    // The herald may not contain a line break, since the class before the blank excludes it. The
    // reports are regular expressions themselves, which is why callers escape dots and brackets.
    const std::string pattern = "[^\n]* " + reports[i] + "\\s*";
    EXPECT_EQ(outcome.boxes[i].title, "Smalltalk Error");
    EXPECT_TRUE(std::regex_match(outcome.boxes[i].text, std::regex(pattern)))
        << outcome.boxes[i].text;
    all += pattern;
  }
  EXPECT_TRUE(std::regex_match(outcome.output, std::regex(all))) << outcome.output;

  // The status is compared in hexadecimal with any number of leading zeros: 20 is looked for as
  // 0x0*14 and a comma. The comma keeps a longer number with the same start from matching.
  std::ostringstream errorEvent;
  errorEvent << "ReportEvent. .*,0x0001,0x0000,0x0*" << std::hex << status << ",";
  EXPECT_TRUE(
      std::regex_search(contentsOf("wine.log").substr(logged), std::regex(errorEvent.str())));
}

void expectRefusalOf(const std::string& image, const Texts& reports, Word status,
                     const std::string& options = "") {
  writeFile("refused.im", image);
  expectRefusal(options + " refused.im", reports, status);
}

// The message is optional and has a line of its own; the place and the meaning follow. The number
// after the place may be any, so that edits to mmInit do not break the tests.
std::string error(const std::string& message, const std::string& meaning) {
  return "Error: " + (message.empty() ? "" : message + "\n") + "mman/mmInit \\d+\n" + meaning;
}

// Here the place comes last, and there is no meaning after it.
std::string fatal(const std::string& message) {
  return "Fatal error: " + message + "\nmman/mmInit \\d+";
}

const std::string kUsage = "usage: virtualMachineFilename \\[options\\] imageFilename\\.";
const std::string kNoName = "Error: No image filename supplied\\.\n" + kUsage;
const std::string kNoSpace = "Space could not be allocated\\.";

// Adds the two reports that close a start without a heap. With an empty list these two are all
// that is expected.
Texts failedStart(Texts reports) {
  reports.push_back(error("", "Insufficient memory to allocate heap\\."));
  reports.push_back(error("", kNoSpace));
  return reports;
}

// What nothing in the process has reserved.
std::uint64_t freeBytes() {
  // Both sums need 64 bits. The region that ends at 4 GB would take a 32-bit address back to 0,
  // and the walk would never end.
  std::uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (std::uint64_t at = 0; at <= UINT32_MAX; at += region.RegionSize) {
    // Above the addresses open to the process the query fails, which ends the walk early.
    if (VirtualQuery(pointerAt<void>(static_cast<Address>(at)), &region, sizeof region) !=
        sizeof region)
      break;
    if (region.State == MEM_FREE) total += region.RegionSize;
  }
  return total;
}

std::string sampleImage() { return imageBytes(sampleGraph(), {.oldSegments = 2}); }

// An argument that is no image is passed over, so the start ends for want of one.
TEST(StartUp, RefusesWhatIsNoImage) {
  expectRefusal("-Q 1", {"Fatal error: No such option 'Q'\n" + kUsage}, 0x20416);
  expectRefusal("missing.im", {"Error: Can't open missing\\.im\n" + kUsage, kNoName}, 0x20216);

  std::string image = sampleImage();
  // This cut counts as a file that cannot be read, and the start goes on to miss an image name.
  // The cuts in the next test end with status 20 instead.
  expectRefusalOf(image.substr(0, 511), {error("", "Unable to read the image file\\."), kNoName},
                  0x20216);
  // The cut above was made in a copy, so the image is still whole and only its version is wrong.
  headerIn(image).version = {8, 2};
  expectRefusalOf(
      image, {error("", "Your image file is not compatible with the virtual machine\\."), kNoName},
      0x20216);
}

// The reports name the space of the first section that the file cuts short, and the whole
// shortfall.
TEST(StartUp, RefusesAFileCutShortAtEachSection) {
  // Builds the reports that come before the two closing ones. For the VM caches a general report
  // goes first, and the one with the shortfall follows it.
  const auto cutShort = [](const std::string& space, std::size_t missingBytes) {
    const std::string shortfall =
        std::to_string(missingBytes) + (missingBytes == 1 ? " byte" : " bytes");
    const Texts reports = {error("Can't initialize " + space + "\nThe file is " + shortfall +
                                     " shorter than its header says\\.",
                                 kNoSpace)};
    if (space != "VM caches") return reports;
    return Texts{error("", "Can't load image\\."), reports[0]};
  };

  std::string image = sampleImage();
  const ImageHeader header = headerIn(image);
  // The order must be that of the sections in the file, because the loop adds up their sizes to
  // find where each one ends. An empty section would repeat the cut before it, and fail if its
  // space had another name.
  const std::pair<Word, const char*> sections[] = {
      {header.permData.bytes, "PermSpace"},    {header.permTable.bytes, "PermSpace"},
      {header.past.bytes, "VM caches"},        {header.largeData.bytes, "VM caches"},
      {header.largeTable.bytes, "VM caches"},  {header.fixedData.bytes, "VM caches"},
      {header.fixedTables.bytes, "VM caches"}, {header.oldData.bytes, "OldSpace"},
      {header.oldSpaceMapBytes(), "OldSpace"}, {header.oldTables.bytes, "OldSpace"}};
  Word end = sizeof header;
  for (const auto& [bytes, space] : sections) {
    end += bytes;
    SCOPED_TRACE(end);
    // The file loses the last byte of this section and all that follows. With 1000 bytes and a
    // section that ends at 900, 899 are kept and 101 are reported missing.
    expectRefusalOf(image.substr(0, end - 1), failedStart(cutShort(space, image.size() - end + 1)),
                    20);
  }
}

TEST(StartUp, RefusesWhatItCannotLoad) {
  const std::string sound = sampleImage();
  // Each call changes a fresh copy of the sound image, so one case cannot spoil the next.
  const auto changed = [&](void (*change)(ImageHeader&)) {
    std::string image = sound;
    change(headerIn(image));
    return image;
  };
  const std::string cannotConvert = fatal("Unable to convert your image's format");
  expectRefusalOf(changed([](auto& it) { it.sizeFactors[0] = ~0U; }), failedStart({}), 20);
  // The file has all its bytes, but the header claims one word more for this table. The report
  // must blame the header and not speak of a short file.
  expectRefusalOf(changed([](auto& it) { it.permTable.bytes += kWordBytes; }),
                  failedStart({error("Can't initialize PermSpace\nIts header gives a section an "
                                     "impossible size or place\\.",
                                     kNoSpace)}),
                  20);
  expectRefusalOf(changed([](auto& it) { it.registry = asOop(4); }),
                  {fatal("Bad oop contained in image")}, 0x400);
  expectRefusalOf(changed([](auto& it) { it.version = {6, 2}; }), {cannotConvert}, 0x400);
  expectRefusalOf(changed([](auto& it) {
                    it.version = {5, 0};
                  }),
                  {cannotConvert}, 0x400, "-O0x40000");
  // The image is sound in these last two cases and the option alone ends the start. The policy's
  // name is case-sensitive: with a capital it is a usage error, not a failed promotion.
  expectRefusalOf(sound, {fatal("Unable to promote objects from OldSpace to PermSpace")}, 0x400,
                  "-Lpromote");
  expectRefusalOf(sound, {"Fatal error: invalid load policy\n" + kUsage}, 0x20416, "-LPromote");
}

// Old space grows segment by segment, each above the one before. Where the next one comes from
// depends on the system, so this asks only for what holds wherever there is room above.
TEST(AddressSpace, MapsAtOrAboveABoundary) {
  constexpr Word kBytes = 10'000'000;
  const auto first = pdMapMemory(kBytes, 0, Protection::readWrite);
  // The size is rounded up to whole pages: 2442 pages of 4096 bytes are 10,002,432 bytes.
  ASSERT_EQ(first.size(), 10'002'432U);
  const Address boundary = addressOf(first.data() + first.size());

  const std::uint64_t unused = freeBytes();
  const auto next = pdMapMemory(kBytes, boundary, Protection::readWrite);
  ASSERT_EQ(next.size(), first.size());
  EXPECT_GE(addressOf(next.data()), boundary);
  // Writing to both ends would fault if the region were only reserved or shorter than it claims.
  next.front() = next.back() = 1;
  // The regions that were tried and lay too low have all been given back.
  EXPECT_LE(unused - freeBytes(), next.size());

  const std::uint64_t left = freeBytes();
  // Neither request can be met: above this boundary only 64 KB remain below 4 GB, and the next
  // size would pass 32 bits when rounded up to pages. Both must leave the free space as it was.
  EXPECT_TRUE(pdMapMemory(kBytes, 0xFFFF0000, Protection::readWrite).empty());
  EXPECT_TRUE(pdMapMemory(0xFFFFFFFF, 0, Protection::readWrite).empty());
  EXPECT_EQ(freeBytes(), left);
  for (const auto region : {next, first}) {
    EXPECT_TRUE(pdUnmapMemory(addressOf(region.data()), region.size()));
  }
}

TEST(AddressSpace, TheReservationHasAMegabyteToSpare) {
  constexpr Word kMegabyte = 1 << 20;
  gblcapsSystem.hasLargeAddressSpace = true;
  // The figures below fit a reservation of 4 MB: 2 MB and a byte, the spare megabyte, and rounding
  // up. The first request takes 3 MB after rounding, so exactly one is left; a byte more is
  // refused.
  totalInitialAllocBytes = 2 * kMegabyte + 1;
  const Address first = pdMoreMemory(3 * kMegabyte - 1, Protection::readWrite);
  EXPECT_EQ(pdMoreMemory(kMegabyte + 1, Protection::readWrite), 0U);
  EXPECT_EQ(pdMoreMemory(0xFFFFFFFF, Protection::readWrite), 0U);
  // The two refusals have used up nothing, so this piece follows directly on the first.
  EXPECT_EQ(pdMoreMemory(kMegabyte, Protection::readWrite), first + 3 * kMegabyte);
}

TEST(AddressSpace, ExternalAccessSurvivesBadAddresses) {
  const auto pages = pdMapMemory(2 * pdGetPagesize(), 0, Protection::readWrite);
  // The second page is taken away, so the edge is the first address that faults.
  const Address edge = addressOf(pages.data()) + pdGetPagesize();
  ASSERT_TRUE(VirtualFree(pointerAt<void>(edge), pdGetPagesize(), MEM_DECOMMIT));

  std::string copy = "....";
  // The two letters and their terminator just fit in the last three bytes before the edge.
  EXPECT_TRUE(pdCopyToExternalHeap(edge - 3, "ab", MemoryKind::process, 3));
  EXPECT_EQ(pdStringLength(edge - 3, MemoryKind::process), 2U);
  // The c replaces the terminator before the second byte faults. The string now runs into the
  // missing page, so its length is unknown, and reading four bytes yields abc before it fails.
  EXPECT_FALSE(pdCopyToExternalHeap(edge - 1, "cd", MemoryKind::process, 2));
  EXPECT_EQ(pdStringLength(edge - 3, MemoryKind::process), std::nullopt);
  EXPECT_FALSE(pdCopyFromExternalHeap(copy.data(), edge - 3, MemoryKind::process, 4));
  EXPECT_EQ(copy, "abc.");
  EXPECT_FALSE(pdCopyFromExternalHeap(copy.data(), edge - 3, MemoryKind::far16, 1));
}

TEST(ImageFile, ADraftReplacesTheFileOnlyWhenItIsComplete) {
  // Each step runs only if the one before succeeded, and the file must be closed before it is
  // blessed.
  const auto replace = [](const std::string& text, Word expectedBytes) {
    OsError error = pdOpenImage("drafts/a.im", ImageAccess::writing);
    const bool isBlessed =
        error == 0 && pdWrite({reinterpret_cast<const Byte*>(text.data()), text.size()}) == 0 &&
        pdCloseImage() == 0 && pdBlessSnapshot("drafts/a.im", expectedBytes, error);
    // This runs after success too, and must then leave the new file alone.
    pdDiscardSnapshot();
    return isBlessed;
  };
  for (const auto platform : {WinPlatform::windows95, WinPlatform::windowsNT}) {
    winPlatformId = platform;
    makeEmptyFolder("drafts");
    EXPECT_TRUE(replace("first", 5));
    EXPECT_TRUE(replace("second", 6));
    // Five bytes were written where six are expected, so the earlier text stays and no draft is
    // left in the folder.
    EXPECT_FALSE(replace("third", 6));
    EXPECT_EQ(contentsOf("drafts/a.im"), "second");
    EXPECT_EQ(filesIn("drafts"), Texts{"a.im"});
  }
}

TEST(ImageFile, TellsTheLogoOfEachPieceThatItReads) {
  // The counter is static because a lambda with captures does not convert to a window procedure.
  static int pieces = 0;
  gblhwndHerald = CreateWindowA("STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  const WNDPROC count = [](HWND window, UINT message, WPARAM first, LPARAM second) WINAPI {
    pieces += message == kHeraldProgressMessage ? 1 : 0;
    return DefWindowProcA(window, message, first, second);
  };
  SetWindowLongA(gblhwndHerald, GWL_WNDPROC, reinterpret_cast<LONG>(count));

  std::vector<Byte> buffer(600 * 1024);
  // The different last byte shows that the final piece lands at the very end of the buffer.
  writeFile("pieces.im", std::string(buffer.size() - 1, 'a') + 'z');
  ASSERT_EQ(pdOpenImage("pieces.im", ImageAccess::reading), 0);
  EXPECT_EQ(pdRead(buffer), buffer.size());
  EXPECT_EQ(buffer.back(), 'z');
  // If all pieces but the last have one size, three of them for 600 KB mean at least 200 KB and
  // less than 300 KB each.
  EXPECT_EQ(pieces, 3);
  pdCloseImage();
  // The global is cleared before the window goes, so that later reads have no dead window to
  // notify.
  DestroyWindow(std::exchange(gblhwndHerald, nullptr));
}

TEST(ImageFile, IsSharedAsTheProfileSays) {
  std::strcpy(AppName.data(), "startUpTests");
  writeFile("shared.im", "image");
  // A null string deletes the key, so the second round tests the default and also leaves the
  // profile as it should be for other runs.
  for (const char* sharing : {"0", static_cast<const char*>(nullptr)}) {
    WriteProfileStringA(AppName.data(), "SnapshotFileShared", sharing);
    ASSERT_EQ(pdOpenImage("shared.im", ImageAccess::reading), 0);
    // This open can succeed only if the handle that the engine holds allows others to read.
    HANDLE second =
        CreateFileA("shared.im", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, sharing == nullptr);
    CloseHandle(second);
    pdCloseImage();
  }
}

}  // namespace
