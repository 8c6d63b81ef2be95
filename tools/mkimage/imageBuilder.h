// A program to the object graph of an image: classes with their compiled methods, the registry, and
// one process that is about to run Smalltalk class >> start.
#pragma once

#include <cstdint>

#include "mkimage/heapWriter.h"
#include "mkimage/tonel.h"

// Answers the last identity hash that it assigned. Throws CompileErrors after the first stage that
// finds mistakes: reading the sources, defining the classes or compiling the methods.
std::uint32_t assembleImage(Program& program, ObjectGraph& graph);
