/*
 * Turns the bytecodes of one method into one machine code record. The record is allocated at an
 * estimated size, filled by a single pass, then trimmed and completed, or given back and tried
 * again at twice the size. The two pc mappings run the same translation, search the resume offsets
 * that it noted, and discard the record. The selector and the mapping flag are shared state, which
 * each way in must set before it translates.
 */
#include "tran/tmain.h"

#include "base/pd.h"
#include "base/report.h"
#include "base/spaces.h"
#include "tran/codePrinter.h"
#include "tran/nmethodZone.h"
#include "tran/stubs.h"
#include "tran/translation.h"
#include "tran/txPrims.h"

namespace {

// What the translation under way is for.
Oop tSelector;
// Read only by the report in TAbort; the code made is the same either way.
bool tIsMapping;

// By now the image is loaded and every subsystem has registered its primitives.
void initFirstTime() {
  static bool done = false;
  if (done) return;
  done = true;
  initStubs();
  makeTranslatedPrimitives();
}

// Only a first guess: one too low costs another pass, and one too high is trimmed by finishRecord.
// Ten bytecodes give 394 + 13 * 10 = 524 bytes.
Word estimateRecordBytes(const VMethod& method) {
  constexpr Word kBytesPerBytecode = 13;
  constexpr Word kFixedBytes = 394;
  return kFixedBytes + kBytesPerBytecode * method.bytecodes.size();
}

// The emitter starts behind the header, so counting from the record's start includes it. A PrimMap
// has to be word-aligned, so code that ends at byte 401 is counted as 404 before the map is added.
Word bytesNeeded(const Translation& t, const ClosedMap& map) {
  Word bytes = t.as.here() - t.record;
  if (t.method.hasPrimitive()) bytes = roundUpToWord(bytes) + sizeof(PrimMap);
  if (NMethod::needsExtendedCounts(t.counts)) bytes += NMethod::kExtendedCountBytes;
  return bytes + map.bytes.size();
}

Byte flagsFor(const VMethod& method, const ClosedMap& map) {
  // Mappings translate with Oop::none, which must not reach the test for new space.
  const bool hasNewSelector = tSelector != Oop::none && refersToNewSpace(tSelector);
  Byte flags = NMethod::kFreshFlags;
  if (method.isBlock()) flags |= NMethod::kIsBlock;
  if (method.hasHybridReturns()) flags |= NMethod::kHybridReturns;
  if (method.hasPrimitive()) flags |= NMethod::kHasPrimitive;
  if (map.hasNewRefs || isNew(method.oop) || hasNewSelector) flags |= NMethod::kHasNewRef;
  return flags;
}

void finishRecord(NMethod& nMethod, Translation& t, const ClosedMap& map) {
  nMethodShorten(nMethod, bytesNeeded(t, map));
  nMethod.link = nullptr;
  nMethod.flags = flagsFor(t.method, map);
  nMethod.vmethod = t.method.oop;
  nMethod.selector = tSelector;
  nMethod.setCounts(t.counts);
  // The map grows downwards: its first byte lands at pcMapTop, and the next one below that.
  std::ranges::copy(map.bytes, std::reverse_iterator(pcMapTop(nMethod) + 1));
  if (t.method.hasPrimitive()) getPrimMap(nMethod) = t.primMap;
  t.as.fillTo(endOfCode(nMethod));
}

// Translates into ever larger records until the code fits, and then shows the translation to
// `inspect`.
template <typename Inspector>
Lookup translate(const VMethod& method, Inspector inspect) {
  if (!method.isValid()) return NoCode::invalidMethod;
  initFirstTime();
  for (Word estimate = estimateRecordBytes(method);; estimate *= 2) {
    NMethod* nMethod = nMethodAlloc(estimate);
    if (nMethod == nullptr) return NoCode::noRoom;
    Translation t(method, countsForCode(method), nMethod->at(0), nMethod->end());
    genMapInit(t.record);
    tMainLoop(t);
    const ClosedMap map = genMapClose();
    // Code that fits can still leave too little room for the maps and counts behind it, so the
    // whole sum is compared.
    if (t.isValid() && bytesNeeded(t, map) <= nMethod->size()) {
      finishRecord(*nMethod, t, map);
      inspect(t);
      return nMethod;
    }
    nMethodDealloc(*nMethod);
    // A rejected method would fail at any size, so it ends the loop here, after its record is
    // given back.
    if (!t.isValid()) return NoCode::invalidMethod;
  }
}

// Answers what `search` finds among the method's resume offsets, or 0 if there is no translation.
template <typename Search>
int searchResumeOffsets(const VMethod& method, Search search) {
  tSelector = Oop::none;
  tIsMapping = true;
  int answer = 0;
  const Lookup nMethod =
      translate(method, [&](const Translation& t) { answer = search(t.resumeOffsets); });
  if (nMethod) nMethodDealloc(*nMethod);
  return answer;
}

int pcBehindLast(const VMethod& method) { return kFirstPc + std::ssize(method.bytecodes); }

}  // namespace

Lookup nmTranslate(const VMethod& method, Oop selector) {
  tSelector = selector;
  tIsMapping = false;
  return translate(method, [](const Translation& /*t*/) {});
}

int mapVToNPC(Oop method, int pc) {
  const VMethod unpacked(method);
  if (unpacked.isValid() && pc == pcBehindLast(unpacked)) return nMethodCannotResumeEntry;
  return searchResumeOffsets(unpacked, [pc](const std::vector<Word>& offsets) {
    // A pc below kFirstPc wraps to a huge Word, so the one comparison with the size rejects it
    // too.
    const Word position = pc - kFirstPc;
    const bool isMapped = position < offsets.size() && offsets[position] != 0;
    return isMapped ? static_cast<int>(offsets[position]) : kUnmapped;
  });
}

int mapNToVPC(Oop method, int offset) {
  const VMethod unpacked(method);
  if (offset == nMethodCannotResumeEntry) return pcBehindLast(unpacked);
  return searchResumeOffsets(unpacked, [offset](const std::vector<Word>& offsets) {
    const auto found = std::ranges::find(offsets, static_cast<Word>(offset));
    // An entry of 0 means no resume point, so without the test for a positive offset, 0 would
    // match the first such entry. With offsets {0, 0, 52}, 52 gives kFirstPc + 2.
    return offset > 0 && found != offsets.end() ? kFirstPc + (found - offsets.begin()) : kUnmapped;
  });
}

void TAbort(const char* message, const Translation* translation) {
  std::FILE* log = pdDebugLog(DebugStream::standardOutput);
  std::fprintf(log, "\nTranslator problem: %s\n", message);
  if (translation != nullptr) {
    std::fprintf(log, "   vPC = %d\n", translation->position);
    fprintCurrentVMethod(log, translation->method, tSelector, tIsMapping);
    fprintNCode(log, translation->record + sizeof(NMethod), translation->as.here());
  }
  // The report has to be out before doPanic stops the engine.
  std::fflush(log);
  doPanic();
}
