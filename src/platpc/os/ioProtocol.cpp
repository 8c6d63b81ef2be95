#include "platpc/os/ioProtocol.h"

#include "ext/primUtils.h"
#include "mman/boxing.h"
#include "mman/storeCheck.h"
#include "stack/primitive.h"
#include "tran/accessClass.h"

namespace {

constexpr Word kPathField = 0;

void setOutcome(Oop holder, Oop outcome) {
  if (outcome != Oop::none && hasSlots(holder, AccessorField::outcome + 1)) {
    storeSlot(holder, AccessorField::outcome, outcome);
  }
}

}  // namespace

bool isErrorHolder(Oop oop) {
  return errorHandlerClassX != Slot::none && isKindOf(oop, registry(errorHandlerClassX));
}

IOBlock* accessorBlock(Oop accessor) {
  if (!hasSlots(accessor, AccessorField::count)) return nullptr;
  IOBlock* block = ioBlockNamed(slotAt(accessor, AccessorField::handle));
  return block != nullptr && block->kind != IOKind::search ? block : nullptr;
}

std::optional<std::span<Byte>> transferRange(Oop buffer, Oop start, Oop count, int leastCount) {
  if (!isBytes(buffer) || !isSmallIntegerIn(start, 1, kMaxSmallInteger) ||
      !isSmallIntegerIn(count, leastCount, kMaxSmallInteger)) {
    return std::nullopt;
  }
  const Word offset = intValue(start) - 1;
  if (offset + intValue(count) > byteSizeOf(buffer)) return std::nullopt;
  return bytesOf(buffer).subspan(offset, intValue(count));
}

std::optional<Text> platformText(Oop string, Word limit) {
  Text text;
  if (!copyToCString(string, std::span(text.chars).first(limit + 1))) return std::nullopt;
  return text;
}

std::optional<Text> pathOf(Oop pathObject, Word limit) {
  if (!hasSlots(pathObject, kPathField + 1)) return std::nullopt;
  return platformText(slotAt(pathObject, kPathField), limit);
}

std::span<const Oop> arrayElements(Oop oop) {
  const bool readsLikeArray =
      isPointers(oop) && basicAccessClass(oop, Access::read) == registry(Slot::arrayClass);
  return readsLikeArray ? indexedSlotsOf(oop) : std::span<Oop>{};
}

Oop succeedInto(Oop holder, Oop answer) {
  setOutcome(holder, nilOop());
  return answer;
}

Oop failInto(Oop holder, int error, int argumentCount, Failure failure) {
  setOutcome(holder, signedObject(error));
  return fail(failure, argumentCount);
}

Oop failWithOsError(int error, int argumentCount) {
  return failWith(Failure::osError, signedObject(error), argumentCount);
}

Oop failIntoWithOsError(Oop holder, int error, int argumentCount) {
  setOutcome(holder, signedObject(error));
  return failWithOsError(error, argumentCount);
}
