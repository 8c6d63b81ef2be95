/*
 * Unpacks a method object into header, counts, bytecodes and literals, and answers questions about
 * them. The constructor picks the form from the first field: a SmallInteger holds a short method's
 * code itself, a byte object holds a header followed by bytecodes. Queries on primitives and
 * fields read the resulting spans: prefixBytes decides where statements start, and fits relies on
 * fieldsNamed, which unpacks nested blocks as methods of their own.
 */
#include "tran/vmethod.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>

#include "base/classes.h"
#include "tran/instructions.h"

namespace {

struct MethodField {
  enum : Word { bytes, owner, alternativeOwner };
};

constexpr Word kCompactHeaderMask = kHeaderHybridReturns - 1;
constexpr Word kBytecodesPerWord = 3;

bool looksLikeMethod(Oop oop) {
  return hasSlots(oop, 1) && classFormat(classWordOf(oop)).isIndexable();
}

// The arguments that a selector's spelling gives it; none for a spelling that is no selector's.
std::optional<Word> arityOf(std::string_view name) {
  constexpr std::string_view kBinaryCharacters = "+-*/\\~<>=@%|&?,!";
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
  constexpr std::string_view kDigits = "0123456789";
  if (name.empty()) return std::nullopt;
  // Counts the colons, so at:put: gives 2; further down, + gives 1, size gives 0 and 3x gives
  // nullopt.
  if (name.back() == ':') return std::ranges::count(name, ':');
  if (name.find_first_not_of(kBinaryCharacters) == std::string_view::npos) return 1;
  const bool isIdentifier = kLetters.find(name.front()) != std::string_view::npos &&
                            std::ranges::all_of(name, [&](char each) {
                              return kLetters.find(each) != std::string_view::npos ||
                                     kDigits.find(each) != std::string_view::npos;
                            });
  return isIdentifier ? std::optional<Word>(0) : std::nullopt;
}

// Blocks within blocks are followed this deep; a damaged image may make literals a cycle.
constexpr int kDeepestBlock = 16;

}  // namespace

VMethod::VMethod(Oop oop) : oop(oop) {
  if (!looksLikeMethod(oop)) return;
  // Set before the code is unpacked, because unpackCompact may take the last literal away.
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
    // The shifts are 24, 16 and 8, so 0x11223344 appends 0x11, 0x22 and 0x33; the lowest byte,
    // which includes the tag, is left out.
    for (Word i = kBytecodesPerWord; i > 0; --i)
      compactBytes[count++] = bits(packed) >> i * CHAR_BIT;
  };
  append(word);
  // A SmallInteger at the end of the literals is three more bytecodes, not a literal; with it the
  // six compact bytes are full.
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
    // An indexable object with one slot already looks like a method, and an Array can be that;
    // asking for named fields beyond the owner's index, at least two, turns an Array away.
    if (looksLikeMethod(outer) &&
        classFormat(classWordOf(outer)).namedFields() > MethodField::owner) {
      return outer;
    }
  }
  return Oop::none;
}

// The result is a count, not an index: a highest field index of 4 gives 5, and code that names no
// field gives 0.
Word VMethod::fieldsNamed(int depth) const {
  Word fields = 0;
  for (int at = firstStatementPc() - kFirstPc; at < std::ssize(bytecodes);) {
    const Instruction instruction = decode(bytecodes, at);
    at = instruction.next;
    switch (instruction.operation) {
      case Operation::pushField:
      case Operation::storeField: fields = std::max<Word>(fields, instruction.index + 1); break;
      case Operation::pushFullBlock:
      case Operation::pushCopyingBlock: {
        // This break leaves the switch, not the loop: a block that is too deep or has no literal
        // is skipped, and the scan goes on.
        if (depth == 0 || std::cmp_greater_equal(instruction.index, literals.size())) break;
        const VMethod block(literals[instruction.index]);
        if (block.isValid()) fields = std::max(fields, block.fieldsNamed(depth - 1));
        break;
      }
      default: break;
    }
  }
  return fields;
}

// Doubt counts as a fit: a selector that is no byte object, or is not spelled like a selector,
// skips the arity test, and an owner that is no class then ends in true.
bool VMethod::fits(Oop selector, Oop owner) const {
  if (isBytes(selector)) {
    const auto spelling = bytesOf(selector);
    const auto arity = arityOf({reinterpret_cast<const char*>(spelling.data()), spelling.size()});
    if (arity && *arity != counts.arguments) return false;
  }
  if (classType(owner) == ClassType::notAClass) return true;
  const ClassFormat format = classFormat(owner);
  return fieldsNamed(kDeepestBlock) <= (format.isByteIndexable() ? 0 : format.namedFields());
}
