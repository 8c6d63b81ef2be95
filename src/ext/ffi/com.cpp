#include "ext/ffi/com.h"

#include <algorithm>

#include "base/pd.h"
#include "ext/ffi/cValues.h"
#include "ext/ffi/callOut.h"
#include "ext/ffi/exportTable.h"
#include "mman/boxing.h"
#include "mman/registrySlots.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

// ---- Calling out ----

Slot comMethodClassX = Slot::none;
std::int32_t comMethodInstVarOffset = -1;
std::int32_t comInterfaceInstVarOffset = -1;

Oop interfacePointerOf(Oop object) {
  const std::int32_t field = comInterfaceInstVarOffset;
  return field >= 0 && hasSlots(object, field + 1) ? slotAt(object, field) : nilOop();
}

std::optional<Word> wordAt(Address address) {
  Word word = 0;
  if (!pdCopyFromExternalHeap(&word, address, MemoryKind::process, sizeof word)) return {};
  return word;
}

std::optional<Address> functionOf(Oop interfacePointer, Word index) {
  const Address object = cWordOf(interfacePointer).value_or(0);
  const auto functionTable = object != 0 ? wordAt(object) : std::nullopt;
  return functionTable ? wordAt(*functionTable + index * kWordBytes) : std::nullopt;
}

Oop callMethodOf(Oop object, const FunctionDescriptor& descriptor, std::span<const Oop> arguments,
                 int argumentCount) {
  if (!isSmallInteger(descriptor.function)) return fail(Failure::badArgument, argumentCount);
  if ((descriptor.flagBits() & (kThreadedCall | kHighThreadChoice)) != 0) {
    return fail(Failure::unsupported, argumentCount);
  }
  const Oop interfacePointer = interfacePointerOf(object);
  const auto function = functionOf(interfacePointer, intValue(descriptor.function));
  if (!function) return fail(Failure::badArgument, argumentCount);
  return performCall(descriptor, *function, interfacePointer, arguments, argumentCount);
}

Oop primCallCOMMethod(Oop receiver, int count, Oop* returnAddress) {
  const Oop method = runningPrimitiveMethod();
  if (comMethodClassX == Slot::none || !isKindOf(method, registry(comMethodClassX))) {
    return fail(Failure::badReceiver, count);
  }
  const auto descriptor = descriptorIn(method, comMethodInstVarOffset);
  if (!descriptor || !descriptor->describes(count + 1)) return fail(Failure::badArgument, count);
  const MethodArguments arguments(count, returnAddress);
  return callMethodOf(receiver, *descriptor, arguments.all(), count);
}

Oop primCallCOMMethodSlow(Oop /*receiver*/, Oop object, Oop index, Oop flags, Oop arguments,
                          Oop types, Oop structSize, Oop resultStructSize, Oop resultClass,
                          Oop resultType) {
  const FunctionDescriptor descriptor{index,       flags,     types, structSize, resultStructSize,
                                      resultClass, resultType};
  if (!descriptor.describesExactly(arguments, 1)) return fail(Failure::badArgument, 9);
  return callMethodOf(object, descriptor, slotsOf(arguments), 9);
}

Oop primCOMMethodInstVarOffset(Oop receiver, Oop offset) {
  if (!isSmallInteger(offset)) return fail(Failure::badArgument, 1);
  if (!ensureSysOopSlot(comMethodClassX)) return fail(Failure::noMemory, 1);
  registerSysOop(receiver, comMethodClassX);
  comMethodInstVarOffset = intValue(offset);
  return receiver;
}

Oop primInterfaceInstVarOffset(Oop receiver, Oop offset) {
  if (!isSmallInteger(offset)) return fail(Failure::badArgument, 1);
  comInterfaceInstVarOffset = intValue(offset);
  return receiver;
}

// ---- Method tables ----

struct SignatureField {
  enum : Word { selectorIndex, flags, argumentCount, kinds, firstExtraWord };
};

constexpr Word kMinSignatureSlots = SignatureField::firstExtraWord + 1;
constexpr Word kPointerExtraWords = 2;
constexpr Word kStructExtraWords = 3;

Word extraWordsFor(CTypeKind kind) {
  if (kind == CTypeKind::composite) return kStructExtraWords;
  return isPointerKind(kind) ? kPointerExtraWords : 0;
}

// Good until the next allocation.
struct MethodSignature {
  Word flags;
  Word codeWords;
  ComEntry entry;
  std::span<const CTypeKind> kinds;
  std::span<const Oop> extraWords;

  Word entryBytes() const {
    return sizeof(ComEntryPrefix) + codeWords * kWordBytes + sizeof entry +
           roundUpToWord(kinds.size()) + extraWords.size_bytes();
  }
};

std::optional<MethodSignature> readSignature(Oop signature) {
  constexpr CTypeKind kRefusedKind{14};
  if (!isKindOfArray(signature) || slotCountOf(signature) < kMinSignatureSlots) return {};
  const auto fields = slotsOf(signature);
  const Oop kindBytes = fields[SignatureField::kinds];
  if (!std::ranges::all_of(fields.first(SignatureField::kinds), isSmallInteger) ||
      !isBytes(kindBytes) || !isKindOf(kindBytes, registry(Slot::byteArrayClass))) {
    return {};
  }
  const Word flags = intValue(fields[SignatureField::flags]);
  const auto codeWords = pdCOMMethodThunkSize(flags);
  const Word count = intValue(fields[SignatureField::argumentCount]);
  if (!codeWords || count >= byteSizeOf(kindBytes)) return {};

  const auto kinds = elementsOf<CTypeKind>(kindBytes).first(count + 1);
  Word extraCount = 0;
  for (const CTypeKind kind : kinds) {
    if (kind == kRefusedKind || kind == CTypeKind::procedurePointer) return {};
    extraCount += extraWordsFor(kind);
  }
  if (SignatureField::firstExtraWord + extraCount > fields.size()) return {};
  const Word selectorIndex = intValue(fields[SignatureField::selectorIndex]);
  return MethodSignature{flags,
                         *codeWords,
                         {selectorIndex, count},
                         kinds,
                         fields.subspan(SignatureField::firstExtraWord, extraCount)};
}

// Nothing if a signature is malformed.
std::optional<std::uint64_t> countTableBytes(std::span<const Oop> signatures) {
  std::uint64_t bytes = kWordBytes + signatures.size_bytes();
  for (const Oop oop : signatures) {
    const auto signature = readSignature(oop);
    if (!signature) return std::nullopt;
    bytes += signature->entryBytes();
  }
  return bytes;
}

// Answers the address of the entry's code, or 0.
Address writeEntry(Address at, Address table, const MethodSignature& signature) {
  *pointerAt<ComEntryPrefix>(at) = {table, signature.flags};
  const Address code = at + sizeof(ComEntryPrefix);
  auto* entry = pointerAt<ComEntry>(code + signature.codeWords * kWordBytes);
  *entry = signature.entry;
  std::ranges::copy(signature.kinds, reinterpret_cast<CTypeKind*>(entry + 1));

  auto* extraWords = pointerAt<Word>(ComParameters(*entry).position());
  for (const Oop oop : signature.extraWords) {
    const auto word = cWordOf(oop);
    if (!word) return 0;
    *extraWords++ = *word;
  }
  return pdCOMPlaceThunkInto(code, signature.flags, *entry) ? code : 0;
}

bool populateMethodTable(Address table, std::span<const Oop> signatures) {
  auto* words = pointerAt<Word>(table);
  *words++ = signatures.size();
  Address at = addressOf(words + signatures.size());
  for (const Oop oop : signatures) {
    const auto signature = readSignature(oop);
    const Address code = signature ? writeEntry(at, table, *signature) : 0;
    if (code == 0) return false;
    *words++ = code;
    at += signature->entryBytes();
  }
  return true;
}

Oop primCreateCOMMethodTable(Oop /*receiver*/, Oop signatures) {
  if (!isKindOfArray(signatures) || slotCountOf(signatures) == 0) {
    return fail(Failure::badArgument, 1);
  }
  const auto bytes = countTableBytes(slotsOf(signatures));
  if (!bytes) return fail(Failure::badArgument, 1);
  const Address table = *bytes <= kMaxIndexedSize ? pdAllocCode(*bytes) : 0;
  if (table == 0) return fail(Failure::noMemory, 1);

  const bool populated = populateMethodTable(table, slotsOf(signatures));
  const Oop answer = populated ? unsignedObject(table + kWordBytes) : Oop::none;
  if (answer != Oop::none) return answer;
  pdFreeCode(table);
  return fail(populated ? Failure::noMemory : Failure::badArgument, 1);
}

// Answers where the next entry starts.
Address releaseExportsOfEntry(Address at) {
  const Word codeWords = pdCOMMethodThunkSize(pointerAt<ComEntryPrefix>(at)->flags).value_or(0);
  const auto& entry = *pointerAt<ComEntry>(at + sizeof(ComEntryPrefix) + codeWords * kWordBytes);
  exportTableReleaseAt(entry.selectorIndex);
  ComParameters parameters(entry);
  for (Word i = 0; i <= entry.argumentCount; ++i) {
    const ComParameter parameter = parameters.next();
    if (extraWordsFor(parameter.kind) == 0) continue;
    exportTableReleaseAt(parameter.classIndex);
    exportTableReleaseAt(parameter.typeIndex);
  }
  return parameters.position();
}

Oop primDestroyCOMMethodTable(Oop receiver, Oop address) {
  const Address functionTable = cWordOf(address).value_or(0);
  if (functionTable == 0) return fail(Failure::badArgument, 1);
  const Address table = functionTable - kWordBytes;
  const Word methodCount = *pointerAt<Word>(table);
  Address entry = functionTable + methodCount * kWordBytes;
  for (Word i = 0; i < methodCount; ++i) entry = releaseExportsOfEntry(entry);
  pdFreeCode(table);
  return receiver;
}

}  // namespace

ComParameters::ComParameters(const ComEntry& entry)
    : kinds_(reinterpret_cast<const CTypeKind*>(&entry + 1)),
      extraWords_(pointerAt<Word>(addressOf(kinds_) + roundUpToWord(entry.argumentCount + 1))) {}

ComParameter ComParameters::next() {
  ComParameter parameter{*kinds_++};
  if (extraWordsFor(parameter.kind) == 0) return parameter;
  parameter.classIndex = *extraWords_++;
  parameter.typeIndex = *extraWords_++;
  if (parameter.kind == CTypeKind::composite) parameter.structSize = *extraWords_++;
  return parameter;
}

void initCOMPrimitives() {
  addCPrimitives({
      {338, primCOMMethodInstVarOffset},
      {339, primInterfaceInstVarOffset},
      {389, primCallCOMMethodSlow},
      {487, primCreateCOMMethodTable},
      {488, primDestroyCOMMethodTable},
  });
  addVarArgCPrimitive(390, primCallCOMMethod);
}
