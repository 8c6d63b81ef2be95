/*
 * Writes an nMethod's PC map while its code is generated, and reads it back from the finished
 * record. genMapInit starts a map, the point and send writers append to it in code order, and
 * genMapClose ends it; they share one static buffer, so only one map can be in the making. The
 * reading functions start at pcMapTop and step down to the entry that ends the map.
 */
#include "tran/pcMap.h"

#include <array>
#include <vector>

#include "base/spaces.h"
#include "tran/methodCode.h"

namespace {

// Fills the top three bits of a byte. The first four must keep the order of kCommonSends, whose
// index is turned into a Form and back.
enum Form : Byte { send0, send1, nonImmSend0, nonImmSend1, returnEnd, delta, anySend, special };

constexpr int kFormShift = 5;
constexpr Word kMaxOperand = (1 << kFormShift) - 1;

constexpr Byte encode(Form form, Word operand) { return form << kFormShift | operand; }
constexpr Byte encode(MapPoint kind) { return encode(special, static_cast<Word>(kind)); }
constexpr Form formOf(Byte byte) { return static_cast<Form>(byte >> kFormShift); }
constexpr Word operandOf(Byte byte) { return byte & kMaxOperand; }

constexpr bool endsMap(Byte byte) {
  return formOf(byte) == returnEnd || byte == encode(MapPoint::end);
}

// The send types that have a form of their own, by form.
constexpr std::array kCommonSends = {sendType(SendFamily::plain, 0), sendType(SendFamily::plain, 1),
                                     sendType(SendFamily::nonImmediate, 0),
                                     sendType(SendFamily::nonImmediate, 1)};

std::vector<Byte> written;
Address lastPoint;
bool mapHasNew;

// Writes as much of the way to a point as does not fit in one operand, and answers the rest.
Word approach(Address point) {
  assert(point >= lastPoint);
  Word distance = point - lastPoint;
  lastPoint = point;
  // A distance of 70 writes two deltas of 31 and leaves 8; a distance of 31 still fits and writes
  // none.
  for (; distance > kMaxOperand; distance -= kMaxOperand) {
    written.push_back(encode(delta, kMaxOperand));
  }
  return distance;
}

void writeAt(Address point, Byte entry) {
  // The entry's own operand is taken by a kind or type, so the whole distance goes into deltas
  // before it.
  if (const Word rest = approach(point); rest != 0) written.push_back(encode(delta, rest));
  written.push_back(entry);
}

}  // namespace

void genMapInit(Address record) {
  written.clear();
  lastPoint = record + sizeof(NMethod);
  mapHasNew = false;
}

void genMapPoint(MapPoint kind, Address point) {
  writeAt(point, encode(kind));
  mapHasNew |= kind == MapPoint::newLiteral || kind == MapPoint::newSelector;
}

void genMapSend(Oop selector, Address returnAddress, SendType type) {
  const auto* common = std::ranges::find(kCommonSends, type);
  if (common != kCommonSends.end()) {
    const Word rest = approach(returnAddress);
    written.push_back(encode(static_cast<Form>(common - kCommonSends.begin()), rest));
  } else {
    writeAt(returnAddress, encode(anySend, static_cast<Word>(type)));
  }
  // The address is the send's own, so no delta comes between the two entries.
  if (refersToNewSpace(selector)) genMapPoint(MapPoint::newSelector, returnAddress);
}

ClosedMap genMapClose() {
  if (written.empty() || written.back() != encode(MapPoint::methodReturn)) {
    written.push_back(encode(MapPoint::end));
    return {written, mapHasNew};
  }
  written.pop_back();
  // The return is folded into the delta before it: for a return 40 bytes on, delta 31, delta 9 and
  // return become delta 31 and return-end 9. A return at the previous point has no delta to fold
  // into, so it gets one of 0.
  if (written.empty() || formOf(written.back()) != delta) written.push_back(encode(delta, 0));
  written.back() = encode(returnEnd, operandOf(written.back()));
  return {written, mapHasNew};
}

PcMapReader::PcMapReader(const NMethod& nMethod)
    : point(nMethod.at(sizeof(NMethod))), next(pcMapTop(nMethod)) {}

bool PcMapReader::advance() {
  if (ended) return false;
  for (; formOf(*next) == delta; --next) point += operandOf(*next);
  const Byte byte = *next--;
  const Word operand = operandOf(byte);
  // A return-end is still a point to report, so that call answers true and the next one false; a
  // plain end answers false at once.
  ended = endsMap(byte);
  switch (formOf(byte)) {
    case special: kind = static_cast<MapPoint>(operand); break;
    case returnEnd:
      kind = MapPoint::methodReturn;
      point += operand;
      break;
    case anySend:
      kind = MapPoint::send;
      type = static_cast<SendType>(operand);
      break;
    default:
      kind = MapPoint::send;
      type = kCommonSends[formOf(byte)];
      point += operand;
  }
  return kind != MapPoint::end;
}

Byte* pcMapTop(const NMethod& nMethod) {
  const Word counts = nMethod.hasExtendedCounts() ? NMethod::kExtendedCountBytes : 0;
  return pointerAt<Byte>(nMethod.end() - counts - 1);
}

Address endOfCode(const NMethod& nMethod) {
  const Byte* last = pcMapTop(nMethod);
  while (!endsMap(*last)) --last;
  if (!nMethod.has(NMethod::kHasPrimitive)) return addressOf(last);
  // The words are aligned down from the map's last byte: with that byte at 1003, they start at
  // 1000 - 8 = 992.
  return addressOf(last) / kWordBytes * kWordBytes - sizeof(PrimMap);
}

PrimMap& getPrimMap(const NMethod& nMethod) {
  assert(nMethod.has(NMethod::kHasPrimitive));
  // endOfCode walks the map, so the map must be in the record before these words can be found.
  return *pointerAt<PrimMap>(endOfCode(nMethod));
}

Address mapPrimitiveRestart(const NMethod& nMethod) {
  return nMethod.at(getPrimMap(nMethod).restart);
}

Address mapPrimitiveReturn(const NMethod& nMethod) {
  return nMethod.at(getPrimMap(nMethod).primitiveReturn);
}

void printPCMap(const NMethod& nMethod, std::FILE* stream) {
  // Indexed by Form, and the table below by MapPoint, so both must follow the order of the enums.
  static constexpr std::array kFormNames = {"send0",      "send1", "non-imm-send0", "non-imm-send1",
                                            "return-end", "delta", "send"};
  static constexpr std::array kPointNames = {"return",   "end",      "new-lit",   "new-sel",
                                             "rel-call", "loc-prog", "inner-exit"};
  for (const Byte* next = pcMapTop(nMethod);; --next) {
    const Byte byte = *next;
    if (formOf(byte) != special) {
      std::fprintf(stream, "%s(%u)", kFormNames[formOf(byte)], operandOf(byte));
    } else if (operandOf(byte) < kPointNames.size()) {
      std::fputs(kPointNames[operandOf(byte)], stream);
    } else {
      std::fprintf(stream, "0x%x?", byte);
    }
    std::fputc(endsMap(byte) ? '\n' : ' ', stream);
    if (endsMap(byte)) return;
  }
}
