#include "mman/image/mmInit.h"

#include <string_view>

#include "base/pd.h"
#include "base/report.h"
#include "ext/supervisor.h"
#include "mman/gc/become.h"
#include "mman/gc/mmFinal.h"
#include "mman/gc/mmScavenge.h"
#include "mman/image/conversion.h"
#include "mman/image/loadPolicy.h"
#include "mman/image/loadedObjects.h"
#include "mman/image/relocation.h"
#include "mman/image/snapshot.h"
#include "mman/image/spaceSizes.h"
#include "mman/moreMemory.h"
#include "mman/prims/memoryPrims.h"
#include "mman/prims/objectPrims.h"
#include "mman/registrySlots.h"
#include "mman/scheduler.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/mmOldSpace.h"
#include "mman/space/remembered.h"
#include "prim/userPrimitives.h"
#include "stack/glue.h"
#include "stack/stackRoots.h"
#include "tran/codeRoots.h"
#include "tran/primitiveTable.h"

namespace {

constexpr ReportCode kLoadError = kInMemoryManager | kError;
constexpr const char* kCannotPromote = "Unable to promote objects from OldSpace to PermSpace";
constexpr const char* kCannotConvert = "Unable to convert your image's format";

LoadPolicy loadPolicy;

// Reports an error and answers false.
bool refuse(const char* message, ReportCode code,
            SourceLocation where = SourceLocation::current()) {
  doReportError(message, code, where);
  return false;
}

[[noreturn]] void giveUp(const char* message, SourceLocation where = SourceLocation::current()) {
  reportFatal(message, qrtErrorStatus, where);
}

// ---- The header ----

LoadPolicy loadPolicyNamed(std::string_view name) {
  if (name == "normal") return LoadPolicy::normal;
  if (name == "promote") return LoadPolicy::promote;
  if (name == "demote") return LoadPolicy::demote;
  reportFatal("invalid load policy", kByUser | kUsage);
}

bool isCompatible(ImageVersion version) {
  constexpr std::array<ImageVersion, 4> kAccepted = {
      {kCurrentImageVersion, {8, 0}, kType7ImageVersion, {6, 2}}};
  return std::ranges::find(kAccepted, version) != kAccepted.end();
}

// These images cannot be loaded whatever they hold, and are not even safe to relocate.
void refuseHopelessImage() {
  if (imageLayout.version.type != kCurrentImageVersion.type && !imageLayout.isType7()) {
    giveUp(kCannotConvert);
  }
  const bool hasPermSpace = imageLayout.permData.bytes != 0 || imageLayout.permTable.bytes != 0;
  if (loadPolicy == LoadPolicy::promote && hasPermSpace) giveUp(kCannotPromote);
}

// ---- Reserving and reading ----

constexpr const char* kCannotInitCaches = "Can't initialize VM caches";

// The cause, when it is known, is a line of its own below the space's.
bool refuseSections(SectionGroup group, const char* cause = nullptr) {
  const char* space = group == SectionGroup::perm  ? "Can't initialize PermSpace"
                      : group == SectionGroup::old ? "Can't initialize OldSpace"
                                                   : kCannotInitCaches;
  if (group == SectionGroup::caches) doReportError(nullptr, kLoadError | kCannotLoadImage);
  Text message = Text::format("%s", space);
  if (cause != nullptr) message.append("\n%s", cause);
  return refuse(message.cString(), kSpaceNotAllocated);
}

bool refuseUnsound(const UnsoundSection& section) {
  if (section.missingBytes == 0) {
    return refuseSections(section.group, "Its header gives a section an impossible size or place.");
  }
  const Text cause = Text::format("The file is %llu byte%s shorter than its header says.",
                                  static_cast<unsigned long long>(section.missingBytes),
                                  section.missingBytes == 1 ? "" : "s");
  return refuseSections(section.group, cause.cString());
}

struct SpaceStarts {
  Address nMethodZone;
  Address stackZone;
  Address newSpace;
  Address perm;
  Address large;
  Address fixed;
};

// An old segment that is to be promoted is read where perm space belongs.
SpaceStarts setSpaceStarts(Address block) {
  const auto take = [&](Word slots) {
    block += slots * kWordBytes;
    return block - slots * kWordBytes;
  };
  SpaceStarts starts{};
  starts.nMethodZone = take(spaceSlots.nMethodZone);
  starts.stackZone = take(spaceSlots.stackZone);
  starts.newSpace = take(spaceSlots.newSpace);
  take(kSpaceSegSlots);  // for perm space's record while it is absorbed
  starts.perm = take(loadPolicy == LoadPolicy::promote ? spaceSlots.old : spaceSlots.perm);
  starts.large = take(spaceSlots.large);
  starts.fixed = block;
  return starts;
}

bool initZones(const SpaceStarts& starts) {
  // The stubs at the top of the code zone stay off the page of the first stack's record, which
  // every primitive writes: a processor takes a store so near to running code for a change of that
  // code.
  constexpr Word kPageBytes = 4096;
  if (!initNMethods(starts.nMethodZone,
                    starts.stackZone / kPageBytes * kPageBytes - starts.nMethodZone)) {
    return refuse("Can't allocate N-method zone", kInTranslator | kSpaceNotAllocated);
  }
  return initStacks(starts.stackZone, spaceSlots.stackZone / kSlotsPerStack) ||
         refuse("Can't allocate stack zone", kInStackManager | kSpaceNotAllocated);
}

bool allocObjectMemory() {
  refuseHopelessImage();
  if (const auto section = firstUnsoundSection(pdImageBytes())) return refuseUnsound(*section);
  if (!setSizesInSlots(imageLayout)) return false;

  constexpr Word kBlockAlignment = 32768;
  const bool isPromoting = loadPolicy == LoadPolicy::promote;
  const Word oldBytes = spaceSlots.old * kWordBytes;
  const Address block = moreMemory(totalInitialAllocBytes - (isPromoting ? 0 : oldBytes),
                                   kBlockAlignment, Protection::readWriteExecute)
                            .start;
  if (block == 0) return false;
  const SpaceStarts starts = setSpaceStarts(block);
  const Address oldStart =
      isPromoting ? starts.perm : moreMemory(oldBytes, kWordBytes, Protection::readWrite).start;
  if (oldStart == 0) return false;
  if (starts.perm < block || oldStart < starts.perm) {
    return refuse("Order of memory space is invalid", kLoadError | kNoMemoryForHeap);
  }

  if (!initPermSpace(starts.perm)) return refuseSections(SectionGroup::perm);
  if (!initZones(starts)) return refuse(kCannotInitCaches, kSpaceNotAllocated);
  if (!initNewSpace(starts.newSpace) || !initLargeSpace(starts.large) ||
      !initFixedSpace(starts.fixed)) {
    return refuseSections(SectionGroup::caches);
  }
  return initOldSpace(oldStart) || refuseSections(SectionGroup::old);
}

// ---- Making the heap ready to run ----

// The loaded segment has no room to spare, so free room is a segment of its own. If the whole
// reserve and the image's wish cannot be had, room to tenure eden and less of the wish will do.
bool allocHeadroom() {
  constexpr Word kLeastHeadroom = 25000;
  constexpr Word kBackOff = 5000;
  Word wish = spaceSlots.headroom;
  Word request = osReserveSlots + std::max(wish, kLeastHeadroom);
  while (!growOldSpace(request)) {
    wish -= std::min(wish, kBackOff);
    const Word smaller = spaceSlots.eden + std::max(wish, kLeastHeadroom);
    if (smaller == request) return false;
    request = smaller;
  }
  return true;
}

bool initRememberedTables(Oop savedOldRt) {
  initRt();
  if (savedOldRt == Oop::none) return createOldRt();
  initOldRt(savedOldRt);
  return !imageLayout.isType7() || rememberPermReferences();
}

// Perm objects that were saved as old ones must not keep their marks in old space, whatever the
// option L says.
bool dissolvesPermSpace() {
  const bool wasAbsorbed = imageLayout.loadPolicy != LoadPolicy::normal && spaceSlots.perm == 0;
  return loadPolicy == LoadPolicy::demote || (wasAbsorbed && loadPolicy != LoadPolicy::promote);
}

void applyLoadPolicy() {
  if (loadPolicy == LoadPolicy::promote) {
    if (!loadOldIntoPerm()) giveUp(kCannotPromote);
    permSpaceSwizzled = true;
  } else if (dissolvesPermSpace()) {
    loadPermIntoOld();
    permSpaceSwizzled = true;
  }
}

Slot allocTemporarySlot() {
  const Slot slot = allocSysOopSlot();
  if (slot == Slot::none) giveUp("No room in the sysOopRegistry");
  return slot;
}

Oop permSpaceLoadedCleanly(Oop /*receiver*/) { return booleanOop(!permSpaceSwizzled); }

}  // namespace

void reportBadImage() { giveUp("Bad oop contained in image"); }

bool openImageFile(const char* name) {
  viSig = vmThumb = {};
  return pdOpenImage(name, ImageAccess::reading) == 0;
}

void closeImageFile() { pdCloseImage(); }

bool readImageHeader() {
  ImageHeader& header = imageLayout;
  if (pdRead({reinterpret_cast<Byte*>(&header), sizeof header}) != sizeof header) {
    return refuse(nullptr, kLoadError | kCannotReadImage);
  }
  loadPolicy =
      desiredLoadPolicyName != nullptr ? loadPolicyNamed(desiredLoadPolicyName) : header.loadPolicy;
  if (!hasOption(Option::skipImageVersionCheck) && !isCompatible(header.version)) {
    return refuse(nullptr, kLoadError | kIncompatibleImage);
  }
  // Every report starts with the herald, so it is taken only from a file that is an image.
  viSig = header.viSig;
  vmThumb = header.vmThumb;
  viHeraldString = header.herald;
  viHeraldString.back() = '\0';
  if (header.isBigEndian()) reverseBytesOfEach(header.orderedWords());
  lastHash = header.lastHash;
  return true;
}

bool initMmBefore() {
  return allocObjectMemory() || refuse(nullptr, kLoadError | kNoMemoryForHeap);
}

// Each step may allocate only once those before it have made that possible: first the headroom,
// then the present size codes, the remembered tables and the final place of perm space.
bool initMmAfter() {
  updatePtrs(imageLayout.isBigEndian() || imageLayout.isType7() ||
             loadPolicy == LoadPolicy::promote);
  if (imageLayout.isBigEndian()) fixUpNonPtrData();
  const Oop savedOldRt = loadedRegistrySlot(Slot::oldRt);
  initScavenger();

  if (!allocHeadroom()) return refuse("Can't allocate OldSpace Headroom", kSpaceNotAllocated);
  if (imageLayout.isType7() && !convertImageFormat()) giveUp(kCannotConvert);
  if (!initRememberedTables(savedOldRt)) return refuse("Can't allocate OldRt", kSpaceNotAllocated);
  applyLoadPolicy();

  if (!initSysOopRegistry()) giveUp("Not enough space to initialize the well-known-oop registry");
  initFinalQueue();
  temp1RegisteredOopX = allocTemporarySlot();
  temp2RegisteredOopX = allocTemporarySlot();
  cacheOldRtOop();
  closeImageFile();
  return true;
}

void initMmPrims() {
  initDebugPrims();
  initSubscriptPrims();
  initAllocationPrims();
  initBecomePrims();
  initObjectPrims();
  initScavengePrims();
  initEnumerationPrims();
  initProcessPrims();
  initSnapshotPrims();
  initResourcePrims();
  initOldSpacePrims();
  initGarbagePrims();
  initFinalizationPrims();
  addCPrimitives({{407, permSpaceLoadedCleanly}});
}

void startKernel() {
  // The block only shows that the process heap works.
  constexpr Word kProbeBytes = 102400;
  if (pdAllocMemory(kProbeBytes, MemoryKind::process) == 0) {
    doReportError("Insufficient memory.", kSpaceNotAllocated);
    return;
  }
  if (!initMmBefore() || !initMmAfter()) {
    doReportError(nullptr, kSpaceNotAllocated);
    return;
  }
  initMmPrims();
  initPrimitives();
  initSuper();
  initTranAfter();

  Address resumeAddress = 0;
  markStack(&resumeAddress);
  CStackMain = CStack;
  rebootSystem();
}
