// Makes the objects of an image in the graph: instances of kernel classes, literals, and symbols,
// of which there is one for each name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mkimage/classTable.h"
#include "mkimage/heapWriter.h"
#include "mkimage/literal.h"

class ObjectFactory {
 public:
  // Fields go by name, so that the kernel's source alone decides their order.
  struct Field {
    std::string_view name;
    Oop value;
  };
  using Fields = std::initializer_list<Field>;

  ObjectFactory(const ClassTable& classes, ObjectGraph& graph);

  [[nodiscard]] const ClassTable& classes() const { return classes_; }
  [[nodiscard]] Oop nil() const { return nil_; }
  [[nodiscard]] Oop boolean(bool value) const { return value ? true_ : false_; }

  // An object that initialize() will complete, for objects that lie on a cycle.
  Oop reserve();
  void initialize(Oop object, const ClassInfo& info, Fields fields,
                  const std::vector<Oop>& indexed = {});

  Oop instance(std::string_view className, Fields fields, const std::vector<Oop>& indexed = {});
  Oop array(const std::vector<Oop>& elements) { return instance("Array", {}, elements); }
  Oop bytes(std::string_view className, std::string_view contents);
  Oop symbol(std::string_view name) { return symbol(decodeUtf8(name)); }
  Oop literal(const Literal& literal);

  // Every symbol, in buckets by the hash of its characters, where Symbol class >> intern: looks for
  // it: a power of two of them, at least half as many as the symbols.
  [[nodiscard]] std::vector<std::vector<Oop>> symbolBuckets() const;
  [[nodiscard]] std::size_t symbolCount() const { return symbols_.size(); }

  // Assigns the identity hash if need be, continuing the sequence that the engine will continue.
  std::uint32_t hashOf(Oop object);
  [[nodiscard]] std::uint32_t lastHash() const { return lastHash_; }

 private:
  Oop symbol(const std::u32string& name);
  Oop text(const std::u32string& characters, const std::string& family);
  Oop integer(const Literal& literal);

  const ClassTable& classes_;
  ObjectGraph& graph_;
  Oop nil_;
  Oop true_;
  Oop false_;
  std::map<std::u32string, Oop> symbols_;
  std::uint32_t lastHash_ = 0;
};
