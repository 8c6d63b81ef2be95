// Words for the debug printers: what an arbitrary word might be, and a log of recent sends.
#pragma once

#include <cstdio>
#include <string_view>

#include "base/oop.h"

// Where the printers write; null stands for the debug log.
inline std::FILE* debugStream = nullptr;

[[gnu::format(gnu_printf, 1, 2)]] void debugPrint(const char* pattern, ...);

// The characters of a byte object whose body can be read; else a view of null.
std::string_view symbolText(Oop oop);

void printClassName(Oop oop);

// Both answer static buffers. For a class, the first sets the top bit of the first character.
const char* className(Oop oop);
const char* selectorName(Oop symbol);

void logSend(Oop receiver, Oop selector);
void printSendLogFor(int count);
void printSendLog();

// Selectors to stop at, for a debugger's conditional breakpoints. An index, or -1 for none.
void initCSels();
int matchCSel(Oop symbol);
int makeCSel(const char* name, int index);
