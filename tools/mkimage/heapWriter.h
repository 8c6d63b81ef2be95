// The heap writer: an object graph in, an image file out.
//
// A value in the graph is an Oop. Immediates are the engine's own (smallInteger(), character());
// every other Oop is a handle that ObjectGraph gave out, and the writer turns it into an address.
// Objects may be made first and filled in later, which is how cycles are built:
//
//   ObjectGraph graph;
//   const Oop nil = graph.addPointers(Oop::none, {});
//   graph[nil].classOop = undefinedObjectClass;
//   graph.registry = {nil, trueObject, falseObject, ...};
//   writeImage(graph, {}, "program.im");
//
// The writer adds what only the memory manager cares about: the registry object, the storage of
// the remembered tables with their entries, the marks of perm objects and the block tables.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/oop.h"

// Where an object's header lies.
enum class Space { old, perm, past };

// Where an object's body lies. Large and fixed space take byte objects only.
enum class BodySpace { withHeader, large, fixed };

struct GraphObject {
  Oop classOop = Oop::none;
  bool hasPointers = false;
  std::vector<Oop> slots;  // the body of a pointer object; Oop::none is written as nil
  std::string bytes;       // the body of a byte object, numbers least significant byte first
  std::uint32_t hash = 0;  // the 14-bit identity hash; 0 leaves it to the engine
  bool isWeak = false;     // weak with an indexable class, an ephemeron with any other
  Space space = Space::old;
  BodySpace bodySpace = BodySpace::withHeader;
};

class ObjectGraph {
 public:
  Oop addPointers(Oop classOop, std::vector<Oop> slots);
  Oop addBytes(Oop classOop, std::string_view bytes);

  // The reference stays valid while more objects are added.
  GraphObject& operator[](Oop object);
  const GraphObject& operator[](Oop object) const;

  // Every object, in the order of adding.
  [[nodiscard]] std::vector<Oop> objects() const;

  // The well-known objects by registry slot, 32 to 38 of them; Oop::none is written as nil. Slot 0
  // (nil), Array and ByteArray must be there. The writer fills the remembered tables' two slots.
  std::vector<Oop> registry;

 private:
  std::deque<GraphObject> objects_;
};

// How the image is laid out and what its header says. The defaults give an ordinary image.
struct ImageOptions {
  std::string herald{};
  // In ten-thousandths of the default size: eden, survivor space, large space, stack zone,
  // nMethod zone, old-space headroom. 0 gives the smallest space that the engine accepts.
  std::array<std::uint32_t, 6> sizeFactors{10000, 10000, 10000, 10000, 10000, 10000};
  std::uint32_t fixedSpaceFactor = 0;  // 0 is the default size
  std::uint32_t lastHash = 0;          // where the engine's sequence of identity hashes goes on
  // 0 normal, 1 promote, 2 demote. With 1 or 2, perm objects are saved as the first old segment.
  std::uint8_t loadPolicy = 0;

  bool bigEndian = false;
  bool type7 = false;     // the older size codes and order of spaces; it has no fixed space
  int oldSegments = 1;    // the old objects are dealt out over this many segments
  int fixedSegments = 1;  // and the fixed bodies over this many
  // Leaves free entries and blocks between the objects, as a collection does.
  bool fragmented = false;
};

// Both throw std::runtime_error for a graph that no image can hold; writeImage also when the file
// cannot be written.
std::string imageBytes(const ObjectGraph& graph, const ImageOptions& options);
void writeImage(const ObjectGraph& graph, const ImageOptions& options, const std::string& path);
