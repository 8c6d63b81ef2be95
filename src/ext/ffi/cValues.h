// Objects as C values and back, by kind. Calls, callbacks, COM and memory access share these rules.
//
// The address of a body is good only until the next allocation. Whoever needs several addresses at
// once first makes every object addressable, which may allocate, and then takes the addresses.
#pragma once

#include <optional>

#include "base/classes.h"
#include "ext/ffi/cTypeKind.h"

// The bytes of a C scalar, least significant first; a float occupies the low four.
using CValue = std::uint64_t;

// ---- The image's classes for C data; Slot::none until the image has registered them ----

inline Slot CCompositeClassX = Slot::none;
inline Slot CCompositePointerClassX = Slot::none;
inline Slot CPointerClassX = Slot::none;
inline Slot CProcedurePointerClassX = Slot::none;
inline Slot CCallbackClassX = Slot::none;
inline Slot CDatumClassX = Slot::none;

// The datum is an address in a pointer object, and a byte object in a composite.
struct DatumField {
  enum : Word { datum, type, count };
};

// A CPointer, CCompositePointer, CProcedurePointer or CCallback, or a kind of one.
bool isCPointer(Oop oop);

// A ByteString, TwoByteString or platform string, or a kind of one.
bool isCString(Oop oop);

// The byte object that holds the data of a kind of CComposite, or of CDatum; else Oop::none.
Oop compositeData(Oop oop);
Oop datumData(Oop oop);

// An instance of the class with these two fields; none if the datum is none, if the class has no
// such fields or if there is no room.
Oop newDatum(Oop datumClass, Oop datum, Oop type);

// A zeroed instance of the C data class, or none.
Oop newCData(Word bytes);

// ---- Integers ----

// The value, in two's complement, of a SmallInteger, a Character or a LargeInteger. The last must
// have exactly four bytes, or at most eight when `size` is 8.
std::optional<CValue> stOopToCValue(Oop oop, Word size);

// The same for a 32-bit word.
inline std::optional<Word> cWordOf(Oop oop) { return stOopToCValue(oop, kWordBytes); }

enum class Signedness { isSigned, isUnsigned };

// An integer in its normal form; none when there is no room.
Oop cValueToSTOop(CValue value, Signedness signedness);

// ---- Addresses ----

// The object itself, unless it is a string that C cannot read in place; then a NUL-terminated copy
// in the platform's encoding. None when a character has no platform code or there is no room.
Oop addressableForm(Oop oop);

// What an addressable object stands for: an integer or pointer object its value, a byte object or
// CDatum its bytes, and nil 0. Never allocates.
std::optional<Address> cAddressOf(Oop addressable);

// The byte object whose body cAddressOf() answers, or none.
Oop addressedObject(Oop addressable);

// The characters of a string with a NUL behind them, good until the next allocation; null on
// failure.
const char* coerceToCString(Oop string);

// ---- By kind ----

// The value of an object as an argument, or as something to store. Allocates only for a pointer
// kind, and only if the object is not yet addressable. No composite has a value.
std::optional<CValue> cValueOf(CTypeKind kind, Oop oop);

// The object for a value, of which only the kind's own bytes count. For a pointer kind this is the
// bare address, as an integer. None for a kind without a value, or when there is no room.
Oop objectOfCValue(CTypeKind kind, CValue value);

// The value that C receives when the image answers it. It is lenient, as the call cannot fail any
// more: an unsuitable answer is 0 for a real, pointer or boolean, and -1 for an integer.
CValue cValueOfAnswer(CTypeKind kind, Oop answer);

// The same for a struct: fills `result` from a composite or byte object, cut or padded with zeros.
void copyCompositeAnswer(Oop answer, std::span<Byte> result);
