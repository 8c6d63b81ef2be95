#include "tran/vmethod.h"

#include <climits>

#include "base/classes.h"

namespace {

struct MethodField {
  enum : Word { bytes, owner, alternativeOwner };
};

constexpr Word kCompactHeaderMask = kHeaderHybridReturns - 1;
constexpr Word kBytecodesPerWord = 3;

bool looksLikeMethod(Oop oop) {
  return hasSlots(oop, 1) && classFormat(classWordOf(oop)).isIndexable();
}

}  // namespace

VMethod::VMethod(Oop oop) : oop(oop) {
  if (!looksLikeMethod(oop)) return;
  literals = indexedSlotsOf(oop);
  const Oop code = slotAt(oop, MethodField::bytes);
  if (isSmallInteger(code)) unpackCompact(code);
  valid = isSmallInteger(code) || (isBytes(code) && unpackBytes(bytesOf(code)));
}

void VMethod::takeShortCounts() {
  counts.arguments = shortHeaderArguments(header);
  counts.temporaries = shortHeaderTemporaries(header);
  counts.frameSize = (header & kHeaderHasFrame) != 0 ? kDefaultFrameSize : 0;
}

void VMethod::unpackCompact(Oop word) {
  header = intValue(word) & kCompactHeaderMask;
  takeShortCounts();

  Word count = 0;
  const auto append = [&](Oop packed) {
    for (Word i = kBytecodesPerWord; i > 0; --i)
      compactBytes[count++] = bits(packed) >> i * CHAR_BIT;
  };
  append(word);
  if (!literals.empty() && isSmallInteger(literals.back())) {
    append(literals.back());
    literals = literals.first(literals.size() - 1);
  }
  while (count > 0 && compactBytes[count - 1] == byteOf(Bytecode::noOperation)) --count;
  bytecodes = std::span(compactBytes).first(count);
}

bool VMethod::unpackBytes(std::span<const Byte> bytes) {
  if (bytes.empty()) return false;
  header = bytes[0];
  if ((header & kHeaderExtended) == 0) {
    takeShortCounts();
    bytecodes = bytes.subspan(1);
    return true;
  }
  if (bytes.size() < sizeof(ExtendedHeader)) return false;
  const auto& extended = *reinterpret_cast<const ExtendedHeader*>(bytes.data());
  counts = {extended.arguments, extended.temporaries, extended.frameSize};
  bytecodes = bytes.subspan(sizeof(ExtendedHeader));
  return true;
}

int VMethod::prefixBytes() const {
  if (bytecodes.size() < kPrimitivePrefixBytes || bytecodes[0] != byteOf(Bytecode::primitive)) {
    return 0;
  }
  const auto rest = bytecodes.subspan(kPrimitivePrefixBytes);
  return kPrimitivePrefixBytes + (!rest.empty() && rest[0] == kPrimitiveReturnMark ? 1 : 0);
}

std::optional<Word> VMethod::primitiveNumber() const {
  if (!hasPrimitive()) return std::nullopt;
  return joinOperands(bytecodes[1], bytecodes[2]);
}

Oop VMethod::outerMethod() const {
  for (const Word field : {MethodField::owner, MethodField::alternativeOwner}) {
    if (!hasSlots(oop, field + 1)) break;
    const Oop outer = slotAt(oop, field);
    if (looksLikeMethod(outer) &&
        classFormat(classWordOf(outer)).namedFields() > MethodField::owner) {
      return outer;
    }
  }
  return Oop::none;
}
