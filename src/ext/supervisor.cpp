#include "ext/supervisor.h"

#include "base/failure.h"
#include "base/options.h"
#include "base/pd.h"
#include "base/report.h"
#include "ext/bitBlt.h"
#include "ext/display.h"
#include "ext/environment.h"
#include "ext/ffi/callOut.h"
#include "ext/ffi/externalMessage.h"
#include "ext/inputQueue.h"
#include "ext/optionParsing.h"
#include "ext/scanCharacters.h"
#include "ext/timers.h"
#include "mman/allocation.h"
#include "mman/image/mmInit.h"
#include "mman/registrySlots.h"

namespace {

constexpr const char* versionString = "Tessaron 1.0 of " __DATE__;

constexpr ReportCode kNoImage = kError | kByUser | kUsage;
constexpr ReportCode kStartUpLimit = kInInitialization | kByArbitraryLimit;

// A later registration of a number replaces an earlier one, so the order matters.
void initExternPrimitives() {
  initIOPrimitives();
  initEnvironmentPrimitives();
  initLeavePrimitives();
  initTimePrimitives();
  initBitBltPrimitives();
  initScanCharPrimitives();
  initDisplayPrimitives();
  initSignalPrimitives();
  initNewIO();
  initWindowPrimitives();
  initCPrimitives();
  initMessagePrimitives();
  initDynamicLoadPrimitives();
}

Slot reserveRegistrySlot() {
  const Slot slot = allocSysOopSlot();
  if (slot == Slot::none) reportFatal("No room in registry", kStartUpLimit);
  return slot;
}

void installDefaultErrorCodes() {
  const Oop table = allocVSObj(registry(Slot::arrayClass), kDefaultErrorCodes);
  if (table == Oop::none) reportFatal(nullptr, kStartUpLimit | kSpaceNotAllocated);
  // Immediates need no store check.
  for (Word i = 0; i < kDefaultErrorCodes; ++i) slotsOf(table)[i] = defaultErrorCode(i);
  registerSysOop(table, Slot::errorCodes);
}

void registerKnownIndices() {
  timerSemaphoreX = reserveRegistrySlot();
  inputSemaphoreX = reserveRegistrySlot();
  if (!hasSlots(registry(Slot::errorCodes), kMinErrorCodes)) installDefaultErrorCodes();
}

}  // namespace

const char* heraldText() {
  return viHeraldString[0] != '\0' ? viHeraldString.data() : versionString;
}

bool loadImageHeader(const char* name) {
  viSig = vmThumb = {};
  viHeraldString = {};
  closeImageFile();
  if (name == nullptr) {
    doReportError("No image filename supplied.", kNoImage);
    return false;
  }
  if (!openImageFile(name)) {
    doReportError(Text::format("Can't open %s", name).cString(), kNoImage);
    return false;
  }
  return readImageHeader();
}

void startSupervisor() {
  enableTP = !hasOption(Option::noTranslatedPrimitives);
  const bool loaded = loadImageHeader(imageFilename);
  if (reportVersionOnly) {
    pdReportVersion(vmId, viSig, vmThumb);
  } else if (loaded) {
    pdHerald(heraldText());
    startKernel();  // returns only if the start failed
  }
  closeImageFile();
  pdExit(qrtErrorStatus);
}

void initSuper() {
  initExternPrimitives();
  registerKnownIndices();
  initInput();
  initTime();
}

void vmExit(Word status) {
  pdTerminateTimer();
  pdTerminateWindow();
  pdExit(status);
}
