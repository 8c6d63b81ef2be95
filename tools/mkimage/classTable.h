// The classes of a program, checked and laid out. Each has its object in the graph from the start,
// so that methods and literals can refer to it; the image builder fills those objects in last.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/oop.h"
#include "mkimage/heapWriter.h"
#include "mkimage/tonel.h"

// A class or a metaclass.
struct ClassInfo {
  std::string name;  // a metaclass has its class's
  Oop object = Oop::none;
  const ClassInfo* superclass = nullptr;
  ClassInfo* metaclass = nullptr;        // null in a metaclass
  const ClassInfo* thisClass = nullptr;  // the class itself, or a metaclass's one instance
  IndexedPart indexedPart = IndexedPart::none;
  std::vector<std::string> fields;                         // inherited ones first
  std::map<std::string, Oop, std::less<>> classVariables;  // their bindings

  [[nodiscard]] std::optional<int> fieldIndex(std::string_view field) const;
  [[nodiscard]] std::optional<Oop> bindingOf(std::string_view variable) const;
  [[nodiscard]] bool inheritsFrom(const ClassInfo& other) const;  // or is it
};

class ClassTable {
 public:
  // Logs each mistake in the definitions, and defines the classes as best it can.
  ClassTable(const std::vector<ClassDefinition>& definitions, ObjectGraph& graph, ErrorLog& errors);

  [[nodiscard]] const ClassInfo* find(std::string_view name) const;

  // A class that the image cannot do without; throws when the program lacks it.
  [[nodiscard]] const ClassInfo& kernelClass(std::string_view name) const;

  // Superclasses come before their subclasses.
  [[nodiscard]] const std::deque<ClassInfo>& classes() const { return classes_; }

 private:
  const ClassInfo& define(const ClassDefinition& definition);
  const ClassInfo* superclassOf(const ClassDefinition& definition);
  void defineMetaclass(ClassInfo& info);
  void addFields(ClassInfo& info, const std::vector<Name>& names);
  bool isNameable(const Name& name);

  ObjectGraph& graph_;
  ErrorLog& errors_;
  std::map<std::string, const ClassDefinition*> definitions_;
  std::set<const ClassDefinition*> started_;
  std::deque<ClassInfo> classes_;
  std::deque<ClassInfo> metaclasses_;
  std::map<std::string, const ClassInfo*, std::less<>> byName_;
};
