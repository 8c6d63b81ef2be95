// How 32-bit Windows code passes arguments and results, in both directions. Arguments lie on the
// stack in order, each in whole words. A result comes in ST(0), in EAX or EDX:EAX, or in a buffer
// whose address the caller passes before the first argument.
#pragma once

#include <bit>

#include "ext/ffi/cValues.h"

// `structSize` counts only for a struct.
constexpr Word stackBytesOf(CTypeKind kind, Word structSize) {
  if (kind == CTypeKind::composite) return roundUpToWord(structSize);
  const bool wide = kind == CTypeKind::longDouble || sizeOfKind(kind) > kWordBytes;
  return wide ? sizeof(CValue) : kWordBytes;
}

constexpr bool returnsInSt0(CTypeKind kind) { return familyOf(kind) == KindFamily::real; }

// Only structs of 1, 2, 4 and 8 bytes travel in registers.
constexpr bool returnsInBuffer(CTypeKind kind, Word structSize) {
  return kind == CTypeKind::composite && structSize != 0 &&
         (structSize > sizeof(CValue) || !std::has_single_bit(structSize));
}

constexpr Word hiddenArgumentBytes(CTypeKind resultKind, Word resultStructSize) {
  return returnsInBuffer(resultKind, resultStructSize) ? kWordBytes : 0;
}
