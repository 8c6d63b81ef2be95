// Engine modules that want to hear of every collection.
#pragma once

#include "base/oop.h"

enum class Collection { newSpace = 0, oldSpace = 1 };

using CollectionListener = void (*)(Collection kind);

// Answers the listener's position, counted from 1. One too many is fatal.
Word mmRegisterNotify(CollectionListener listener);

void notifyRegisteredProcs(Collection kind);
