#include "ext/ffi/exportTable.h"

#include "mman/registrySlots.h"
#include "mman/storeCheck.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

Slot exportTableX = Slot::none;

bool isExportIndex(Word index) {
  return exportTableX != Slot::none && index != 0 && hasSlots(registry(exportTableX), index);
}

Oop primRegisterExportTable(Oop receiver, Oop table) {
  if (!isKindOfArray(table)) return fail(Failure::badArgument, 1);
  if (!ensureSysOopSlot(exportTableX)) return fail(Failure::noMemory, 1);
  registerSysOop(table, exportTableX);
  return receiver;
}

}  // namespace

Oop exportTableAt(Word index) {
  return isExportIndex(index) ? slotAt(registry(exportTableX), index - 1) : nilOop();
}

void exportTableReleaseAt(Word index) {
  const Oop count = exportTableAt(index + 1);
  if (!isExportIndex(index) || !isSmallIntegerIn(count, kMinSmallInteger + 1, kMaxSmallInteger)) {
    return;
  }
  const Oop table = registry(exportTableX);
  if (intValue(count) == 1) storeSlot(table, index - 1, nilOop());
  storeSlot(table, index, smallInteger(intValue(count) - 1));
}

void initExportTablePrimitives() { addCPrimitives({{489, primRegisterExportTable}}); }
