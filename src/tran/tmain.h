// The translation driver: makes one nMethod of one compiled method. Translations never nest, and no
// object or code moves during one. Translating a method again gives the same offsets, which is how
// native and bytecode pcs are mapped.
#pragma once

#include "tran/methodCode.h"

class VMethod;
struct Translation;

// The record is in no table and on no list yet.
Lookup nmTranslate(const VMethod& method, Oop selector);

// Writes what is known to the debug log, and stops the engine.
[[noreturn]] void TAbort(const char* message, const Translation* translation = nullptr);
