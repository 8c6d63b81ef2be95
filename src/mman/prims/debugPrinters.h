// Routines to call by hand from a debugger, which print or answer facts about one object. Nothing
// in the engine calls them; the table mmDebugFunctions keeps them in the program.
#pragma once

#include "base/oop.h"

// With C linkage, so that a debugger finds them by name. Each dbx routine is its db twin.
extern "C" {
void dbObjHeader(Oop oop);
void dbObjData(Oop oop);
Address dbObjDataPtr(Oop oop);
Word dbObjDataField(Oop oop, Word index);
Oop dbObjClass(Oop oop);
void dbObjClassName(Oop oop);
bool dbObjClassNameIs(Oop oop, const char* name);
Word dbObjDataSize(Oop oop);
bool dbObjHasPtrs(Oop oop);
bool dbObjInOldRt(Oop oop);
bool dbObjIsMarked(Oop oop);
bool dbObjIsForwarded(Oop oop);
bool dbObjInRt(Oop oop);
Word dbObjHash(Oop oop);
void dbSelectorName(Oop oop);
void dbObjResidence(Oop oop);
void dbObjOwners(Oop oop);

void dbxHeader(Oop oop);
void dbxData(Oop oop);
void dbxClassName(Oop oop);
void dbxSelectorName(Oop oop);
void dbxObjResidence(Oop oop);
void dbxObjOwners(Oop oop);
}
