#include "ext/environment.h"

#include <algorithm>
#include <cstring>

#include "base/options.h"
#include "base/pd.h"
#include "ext/inputQueue.h"
#include "ext/primUtils.h"
#include "ext/supervisor.h"
#include "mman/inspection.h"
#include "mman/registrySlots.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

bool unicodeRequested = false;
CharacterMap* baseCharMap = nullptr;  // the platform's own table, once the image has asked for it

Oop getVersionId(Oop /*receiver*/) {
  const std::array id = {vmId, viSig, vmThumb};
  const Oop bytes = newByteArray(id.data(), sizeof id);
  return bytes != Oop::none ? bytes : fail(Failure::general, 0);
}

// ---- Strings ----

Oop primTurnOffUnicode(Oop /*receiver*/) { return falseOop(); }

// The table that typed keys go through changes at once, not when 340 is next asked for it.
Oop primTurnOnUnicode(Oop receiver) {
  unicodeRequested = true;
  pdStringEncoding(unicodeRequested);
  return receiver;
}

Oop platformStringEncoding(Oop /*receiver*/) {
  const auto [name, map] = pdStringEncoding(unicodeRequested);
  baseCharMap = map;
  return answerAllocated(
      newArrayOf({newByteObject(registry(Slot::byteStringClass), name, std::strlen(name)),
                  newByteObject(registry(Slot::twoByteStringClass), map, sizeof *map)}),
      0);
}

Oop bePreferredStringClass(Oop receiver, Oop characters) {
  if (!isInstanceOf(characters, Slot::twoByteStringClass) ||
      byteSizeOf(characters) < sizeof(CharacterMap)) {
    return fail(Failure::badArgument, 1);
  }
  const CharacterMap map = *bodyOf<CharacterMap>(characters);
  if (!setStringEncoding(receiver, map)) return fail(Failure::noMemory, 1);
  if (baseCharMap != nullptr) *baseCharMap = map;
  return receiver;
}

// ---- Failure codes ----

Oop failToCopy(Oop table, int argumentCount) {
  return failWith(Failure::noMemory, smallInteger(byteSizeOf(table)), argumentCount);
}

Oop queryErrorCodes(Oop /*receiver*/) {
  const Oop copy = createShallowCopyOf(registry(Slot::errorCodes));
  return copy != Oop::none ? copy : failToCopy(registry(Slot::errorCodes), 0);
}

Oop setErrorCodes(Oop receiver, Oop table) {
  if (!isInstanceOf(table, Slot::arrayClass) || !hasSlots(table, kMinErrorCodes)) {
    return fail(Failure::badArgument, 1);
  }
  const Oop copy = createShallowCopyOf(table);
  if (copy == Oop::none) return failToCopy(table, 1);
  registerSysOop(copy, Slot::errorCodes);
  return receiver;
}

// ---- Leaving ----

Oop exitToExec(Oop /*receiver*/) { vmExit(0); }

Oop invokeDebugger(Oop receiver) {
  pdInvokeDebugger();
  return receiver;
}

Oop breakIfBogus(Oop receiver, Oop oop) {
  return isImmediate(oop) || couldBeObject(oop) ? receiver : invokeDebugger(receiver);
}

}  // namespace

void initEnvironmentPrimitives() {
  addCPrimitives({
      {255, primTurnOffUnicode},
      {302, getVersionId},
      {340, platformStringEncoding},
      {341, bePreferredStringClass},
      {400, queryErrorCodes},
      {401, setErrorCodes},
      {470, primTurnOnUnicode},
      {915, primGetSizeOfInput},
  });
}

void initLeavePrimitives() {
  addCPrimitives({{113, exitToExec}, {114, invokeDebugger}, {118, breakIfBogus}});
}
