// The address space of the heap: one reservation that is committed upwards, which keeps the first
// spaces in a fixed order, and regions of their own for the segments that are added later.
#include <algorithm>
#include <utility>

#include "base/pd.h"
#include "base/report.h"
#include "platpc/os/platform.h"

namespace {

constexpr Word kMegabyte = 1 << 20;
constexpr ReportCode kMappingFailed = kNote | kNamePlatform | kByArbitraryLimit;

Address virtualAllocCurrent = 0;  // the first page not yet committed; 0 before the reservation
Address virtualAllocLimit = 0;

const SYSTEM_INFO& systemInfo() {
  static SYSTEM_INFO info;
  if (info.dwPageSize == 0) GetSystemInfo(&info);
  return info;
}

// In 64 bits, so that the top of the address space does not wrap to its bottom.
constexpr std::uint64_t roundUp(std::uint64_t value, Word unit) {
  return (value + unit - 1) / unit * unit;
}

Address virtualAlloc(Address at, Word bytes, DWORD how, Protection protection) {
  const DWORD access =
      protection == Protection::readWriteExecute ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
  return addressOf(VirtualAlloc(pointerAt<void>(at), bytes, how, access));
}

Word wantedReservation() {
  if (!gblcapsSystem.hasLargeAddressSpace) return 64 * kMegabyte - 1;
  if (isWin32s()) return 512 * kMegabyte - 1;
  return roundUp(totalInitialAllocBytes + kMegabyte, kMegabyte);
}

// Settles for three quarters of what it cannot have, again and again, down to eight megabytes.
bool reserve() {
  constexpr Word kSmallestRetry = 8 * kMegabyte;
  Word bytes = wantedReservation();
  do {
    virtualAllocCurrent = addressOf(VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS));
    if (virtualAllocCurrent != 0) {
      virtualAllocLimit = virtualAllocCurrent + bytes;
      return true;
    }
    bytes = (bytes + 1) / 4 * 3 / pdGetPagesize() * pdGetPagesize() - 1;
  } while (bytes >= kSmallestRetry);
  return false;
}

Address mapTopDown(Word bytes, Protection protection) {
  return virtualAlloc(0, bytes, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, protection);
}

// Takes the first free stretch that is long enough. A region can only start at a multiple of the
// allocation granularity, which is coarser than a page.
Address mapFirstFreeRegion(Word bytes, Address lowest, Protection protection) {
  const Word granularity = systemInfo().dwAllocationGranularity;
  std::uint64_t at = roundUp(std::max(lowest, granularity), granularity);
  while (at + bytes <= addressOf(systemInfo().lpMaximumApplicationAddress)) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(pointerAt<void>(at), &region, sizeof region) != sizeof region) {
      doReportError("couldn't VirtualQuery memory.", kMappingFailed);
      return 0;
    }
    if (region.State == MEM_FREE && region.RegionSize >= bytes) {
      const Address mapped = virtualAlloc(at, bytes, MEM_RESERVE | MEM_COMMIT, protection);
      if (mapped != 0) return mapped;
    }
    at = roundUp(at + std::max<Word>(region.RegionSize, 1), granularity);
  }
  return 0;
}

// Wine shows only low addresses as free, and hands out high ones when those are used up. So this
// keeps what lies too low, each region linked to the one before, until it is given a high one.
Address mapPastLowRegions(Word bytes, Address lowest, Protection protection) {
  Address kept = 0;
  Address region = mapTopDown(bytes, protection);
  for (; region != 0 && region < lowest; region = mapTopDown(bytes, protection)) {
    *pointerAt<Address>(region) = kept;
    kept = region;
  }
  while (kept != 0) {
    const Address before = *pointerAt<Address>(kept);
    pdUnmapMemory(std::exchange(kept, before), bytes);
  }
  return region;
}

}  // namespace

Word pdGetPagesize() { return systemInfo().dwPageSize; }

Address pdMoreMemory(Word bytes, Protection protection) {
  if (virtualAllocCurrent == 0 && !reserve()) return 0;
  if (std::uint64_t{virtualAllocCurrent} + bytes > virtualAllocLimit) return 0;
  const Address block = virtualAlloc(virtualAllocCurrent, bytes, MEM_COMMIT, protection);
  if (block != 0) virtualAllocCurrent = roundUp(block + bytes, pdGetPagesize());
  return block;
}

std::span<Byte> pdMapMemory(Word bytes, Address lowest, Protection protection) {
  const std::uint64_t size = roundUp(bytes, pdGetPagesize());
  if (isWin32s() || size > UINT32_MAX) return {};

  Address region = mapTopDown(size, protection);
  if (region == 0 || region < lowest) {
    if (region != 0) pdUnmapMemory(region, size);
    region = mapFirstFreeRegion(size, lowest, protection);
  }
  if (region == 0) region = mapPastLowRegions(size, lowest, protection);
  if (region == 0) {
    doReportError("couldn't VirtualAlloc memory.", kMappingFailed);
    return {};
  }
  return {pointerAt<Byte>(region), static_cast<Word>(size)};
}

bool pdUnmapMemory(Address region, Word bytes) {
  void* const start = pointerAt<void>(region);
  if (VirtualFree(start, bytes, MEM_DECOMMIT) && VirtualFree(start, 0, MEM_RELEASE)) return true;
  doReportError("couldn't VirtualFree memory.", kMappingFailed);
  return false;
}
