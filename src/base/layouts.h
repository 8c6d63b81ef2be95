// The fields that the engine reads by position in the image's kernel objects. An image may add
// fields after these. A layout that only one module knows is declared in that module.
#pragma once

#include "base/oop.h"

struct ClassField {
  enum : Word { superclass, methodDictionary, format, count };
};

struct ContextField {
  enum : Word { method, pc, sender, receiver, stackp, stack, count };
};

struct ClosureField {
  enum : Word { method, outerContext, copiedValues, count };
};

struct MessageField {
  enum : Word { selector, arguments, count };
};

struct PointField {
  enum : Word { x, y, count };
};

struct SchedulerField {
  enum : Word { processLists, activeProcess, count };
};

struct ProcessField {
  enum : Word { nextLink, suspendedContext, priority, myList, count };
};

struct ListField {
  enum : Word { firstLink, lastLink, count };
};

// A Semaphore is the list of the processes that wait on it.
struct SemaphoreField {
  enum : Word { excessSignals = ListField::count, count };
};

struct StreamField {
  enum : Word { collection, position, readLimit, writeLimit, count };
};
