// Prints methods and their code, for debugging.
#pragma once

#include <cstdio>

#include "tran/nmethod.h"

class VMethod;

// Set from a debugger.
constexpr Word kDebugRegisterNames = 0x40;
constexpr Word kDebugStubs = 0x80;
inline volatile Word tDebug = 0;

void traceStub(const char* name, Address from, Address to);

// To be called from a debugger.
void dbPrintNMethod(const NMethod& nMethod);

void fprintCurrentVMethod(std::FILE* stream, const VMethod& method, Oop selector, bool isMapping);
void fprintNCode(std::FILE* stream, Address from, Address to);
void printEntireNMethod(const NMethod& nMethod, std::FILE* stream);
