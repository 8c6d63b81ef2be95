// A small object graph with every kind of object that the loader treats in a way of its own.
#pragma once

#include <functional>

#include "mkimage/heapWriter.h"
#include "mman/image/imageFormat.h"

struct SampleShape {
  bool hasPermSpace = true;
  bool hasFixedBodies = true;
  Word registrySlots = 38;
  Word extraObjects = 0;  // in each space
};

ObjectGraph sampleGraph(const SampleShape& shape = {});

inline ImageHeader& headerIn(std::string& image) {
  return *reinterpret_cast<ImageHeader*>(image.data());
}

// Compares what the live registry leads to with the graph, and answers the first difference.
// `spaceNow` says where an object should be that the graph has in a given space.
std::string differenceFromLiveHeap(const ObjectGraph& graph,
                                   const std::function<Space(Space)>& spaceNow = std::identity());
