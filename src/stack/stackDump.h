// Checks and printers of the stack zone. They trust nothing that they read, because they are wanted
// when something has gone wrong. Only the dump has a caller. The others are for a debugger, which
// calls them by these names; the table _CheckFunctions keeps them in the program.
#pragma once

#include "base/oop.h"

struct Frame;
struct StackRecord;

// Appends the bytes of `text`, unless it is none, and the whole sender chain to "stack.txt".
void dumpAllToFileWithString(bool brief, Oop text);

// The whole sender chain of the current stack, with its header unless brief, and to "stack.txt".
void dumpAll(bool brief);
void dumpAllToFile(bool brief);

Word numAllocStacks();
Word numFreeStacks();
bool isAllocated(const StackRecord* sought);
bool isFree(const StackRecord* sought);
bool isStack(const StackRecord* stack);
bool couldBeSP(const void* sp);
bool isFP(const Frame* sought);

// Whether every resume address on the stack, or on all of them, lies in code.
bool stackPCsOK(const StackRecord* stack);
bool allPCsOK();

// A frame's words from sp up, and what they seem to be; or only its receiver and selector.
void printFrame(Frame* frame, const Oop* sp);
void briefPrintFrame(Frame* frame);
void printAllFramesAndContextsFrom(Frame* top, bool brief);
void printAllFramesAndContexts();

void printStackHeader(const StackRecord* stack);
void printTopFrame(const StackRecord* stack);
void printAllFrames(const StackRecord* stack);
void printStack(const StackRecord* stack);
void printCurrent();
// The free and the allocated chain of stacks.
void printChain();
