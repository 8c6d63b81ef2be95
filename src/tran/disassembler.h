// Prints i386 code for debug output, source operand first.
#pragma once

#include <cstdio>

#include "base/oop.h"

// Answers another name for a 32-bit register, or null for its own.
using RegisterNamer = const char* (*)(int registerNumber);

// Prints one instruction, without a line end, and answers the next one.
const Byte* dis80386(const Byte* code, std::FILE* stream, RegisterNamer nameRegister = nullptr);

// The same for 16-bit code.
const Byte* dis80286(const Byte* code, std::FILE* stream, RegisterNamer nameRegister = nullptr);
