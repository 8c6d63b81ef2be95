/*
 * Runs the loader's own steps on an image file, with all memory taken from one range of addresses
 * that each load clears and starts again. loadHere resets that range, runs the four steps under a
 * guard and turns their result, a fault or a call of vmExit into a LoadOutcome. The arena, its two
 * bounds and the console text belong to the whole process, so loads must follow one another.
 */
#include "loadHere.h"

#include "base/pd.h"
#include "base/report.h"
#include "ext/supervisor.h"
#include "mman/image/mmInit.h"
#include "platpc/os/guard.h"
#include "stack/stackRoots.h"
#include "support/files.h"
#include "tran/codeRoots.h"

namespace {

constexpr Word kArenaBytes = 64 << 20;
constexpr DWORD kExitException = 0xE0000001;

Address nextBlock;
Address limit;
std::string console;

void resetArena(const LoadSetting& setting) {
  static void* const arena = VirtualAlloc(nullptr, kArenaBytes, MEM_RESERVE, PAGE_NOACCESS);
  VirtualFree(arena, kArenaBytes, MEM_DECOMMIT);
  nextBlock = addressOf(arena) + setting.shift * pdGetPagesize();
  limit = nextBlock + setting.memoryLimit;
}

}  // namespace

// Each block is followed by a page that faults.
Address pdMoreMemory(Word bytes, Protection /*protection*/) {
  // nextBlock can pass limit, because the step below counts spare pages too. Without the first
  // test the unsigned difference would then wrap to a huge number.
  if (nextBlock > limit || bytes > limit - nextBlock) return 0;
  void* const block = VirtualAlloc(pointerAt<void>(nextBlock), bytes, MEM_COMMIT, PAGE_READWRITE);
  // With pages of 4096 bytes, a block of 5000 takes two and moves nextBlock by 1 + 2 = 3, which
  // leaves one uncommitted.
  nextBlock += (bytes / pdGetPagesize() + 2) * pdGetPagesize();
  return addressOf(block);
}

std::span<Byte> pdMapMemory(Word bytes, Address /*lowest*/, Protection protection) {
  const Address block = pdMoreMemory(bytes, protection);
  return {pointerAt<Byte>(block), block != 0 ? bytes : 0};
}

bool pdUnmapMemory(Address region, Word bytes) {
  return VirtualFree(pointerAt<void>(region), bytes, MEM_DECOMMIT);
}

// No code runs here, and the zones can be set up only once in a process.
bool initNMethods(Address /*zone*/, Word /*bytes*/) { return true; }
bool initStacks(Address /*zone*/, Word /*stackCount*/) { return true; }

void pdPrint(Channel channel, bool /*newline*/, const char* text) {
  if (channel == Channel::console) console += text;
}

void vmExit(Word /*status*/) {
  // Leaves the loader from any depth and ends up in runGuarded, where loadHere tells this code
  // from a real fault.
  RaiseException(kExitException, 0, 0, nullptr);
  std::abort();
}

LoadOutcome loadHere(const std::string& path, const LoadSetting& setting) {
  resetArena(setting);
  console.clear();
  qrtErrorStatus = 0;
  desiredLoadPolicyName = setting.policy;

  bool isLoaded = false;
  const auto exception = runGuarded([&] {
    // The first step that fails skips the rest, and an exception leaves isLoaded false because the
    // assignment never happens.
    isLoaded = openImageFile(path.c_str()) && readImageHeader() && initMmBefore() && initMmAfter();
  });
  closeImageFile();
  return {isLoaded, exception && exception != kExitException, console};
}

LoadOutcome loadBytesHere(const std::string& image, const LoadSetting& setting) {
  const std::string path = "loaded" + std::to_string(GetCurrentProcessId()) + ".im";
  writeFile(path, image);
  const LoadOutcome outcome = loadHere(path, setting);
  DeleteFileA(path.c_str());
  return outcome;
}
