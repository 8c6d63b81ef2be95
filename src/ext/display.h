// The portable primitives of the display: opening it, its bell, the clipboard's text and the
// pointer's position.
#pragma once

#include "base/layouts.h"
#include "base/object.h"

// An object that stands for something of the host's (the screen, a window, a pixmap, a font) keeps
// a byte object in its first slot. Takes any oop.
inline bool hasHostHandle(Oop oop, Word minimumBytes = 0) {
  return hasSlots(oop, 1) && isBytes(slotAt(oop, 0)) && byteSizeOf(slotAt(oop, 0)) >= minimumBytes;
}

inline Oop hostHandleOf(Oop object) { return slotAt(object, 0); }

inline bool hasIntegerCoordinates(Oop point) {
  return hasSlots(point, PointField::count) && isSmallInteger(slotAt(point, PointField::x)) &&
         isSmallInteger(slotAt(point, PointField::y));
}

void initIOPrimitives();
void initDisplayPrimitives();
