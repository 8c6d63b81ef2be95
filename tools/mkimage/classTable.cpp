/*
 * Checks class definitions and lays out a ClassInfo for each usable one, with an object in the
 * graph and its inherited fields. The constructor works in three rounds: it indexes the
 * definitions by name, defines the classes with each superclass before its subclasses, and then
 * gives each class a metaclass. Mistakes go to the shared log and the work goes on, with a name
 * skipped or a class made a root where needed. The infos sit in deques, so pointers between them
 * hold while more are added.
 */
#include "mkimage/classTable.h"

#include <algorithm>
#include <cstdint>

std::optional<int> ClassInfo::fieldIndex(std::string_view field) const {
  const auto found = std::ranges::find(fields, field);
  if (found == fields.end()) return {};
  return static_cast<int>(found - fields.begin());
}

// Starting from thisClass lets a metaclass see the variables of its class and of the classes
// above.
std::optional<Oop> ClassInfo::bindingOf(std::string_view variable) const {
  for (const ClassInfo* owner = thisClass; owner != nullptr; owner = owner->superclass) {
    const auto found = owner->classVariables.find(variable);
    if (found != owner->classVariables.end()) return found->second;
  }
  return {};
}

bool ClassInfo::inheritsFrom(const ClassInfo& other) const {
  return this == &other || (superclass != nullptr && superclass->inheritsFrom(other));
}

ClassTable::ClassTable(const std::vector<ClassDefinition>& definitions, ObjectGraph& graph,
                       ErrorLog& errors)
    : graph_(graph), errors_(errors) {
  for (const ClassDefinition& definition : definitions) {
    const Name& name = definition.name;
    if (!isNameable(name)) continue;
    if (!definitions_.emplace(name.text, &definition).second) {
      errors_.add({name.position, "there is a class " + name.text + " already"});
    }
  }
  for (const ClassDefinition& definition : definitions) {
    const auto found = definitions_.find(definition.name.text);
    // Skips a definition without a usable name and a later one with a name already taken, as only
    // the first is in the index.
    if (found != definitions_.end() && found->second == &definition) define(definition);
  }
  for (ClassInfo& info : classes_) defineMetaclass(info);
}

const ClassInfo* ClassTable::find(std::string_view name) const {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : found->second;
}

const ClassInfo& ClassTable::kernelClass(std::string_view name) const {
  const ClassInfo* const info = find(name);
  if (info == nullptr) {
    throw std::runtime_error("the class " + std::string(name) +
                             " is missing; is the kernel among the sources?");
  }
  return *info;
}

const ClassInfo* ClassTable::superclassOf(const ClassDefinition& definition) {
  const Name& name = definition.superclass;
  if (name.text == "nil") return nullptr;
  const auto found = definitions_.find(name.text);
  if (found == definitions_.end()) {
    errors_.add({name.position, "there is no class " + name.text});
    return nullptr;
  }
  // Coming here twice for one definition means a cycle. With A under B and B under A, define(A)
  // calls define(B), which calls define(A) again; that inner call logs the error and makes A a
  // root.
  if (!started_.insert(&definition).second) {
    errors_.add({name.position, definition.name.text + " inherits from itself"});
    return nullptr;
  }
  return &define(*found->second);
}

// A class that a mistake has made a root may be defined on the way to its superclass.
const ClassInfo& ClassTable::define(const ClassDefinition& definition) {
  if (const ClassInfo* const known = find(definition.name.text)) return *known;
  const ClassInfo* const superclass = superclassOf(definition);
  // After such a cycle the inner call has defined this class already, and a second ClassInfo must
  // not replace it.
  if (const ClassInfo* const known = find(definition.name.text)) return *known;

  ClassInfo& info = classes_.emplace_back();
  info.name = definition.name.text;
  info.object = graph_.addPointers(Oop::none, {});
  info.superclass = superclass;
  info.thisClass = &info;
  info.indexedPart = definition.indexedPart == IndexedPart::none && superclass != nullptr
                         ? superclass->indexedPart
                         : definition.indexedPart;
  addFields(info, definition.instanceVariables);
  if (info.indexedPart == IndexedPart::bytes && !info.fields.empty()) {
    errors_.add({definition.name.position, "a class of bytes has no instance variables"});
  }
  for (const Name& name : definition.classVariables) {
    if (!isNameable(name)) continue;
    // This looks through the superclasses too, so an inherited class variable cannot be declared
    // again. It needs thisClass and superclass to be set.
    if (info.bindingOf(name.text)) {
      errors_.add({name.position, name.text + " is declared twice"});
      continue;
    }
    info.classVariables[name.text] = graph_.addPointers(Oop::none, {});
  }
  byName_[info.name] = &info;
  return info;
}

void ClassTable::defineMetaclass(ClassInfo& info) {
  ClassInfo& metaclass = metaclasses_.emplace_back();
  metaclass.name = info.name;
  metaclass.object = graph_.addPointers(Oop::none, {});
  // The superclass comes earlier in classes_, so its metaclass exists by now. A root's metaclass
  // inherits from Class instead.
  metaclass.superclass =
      info.superclass != nullptr ? info.superclass->metaclass : &kernelClass("Class");
  metaclass.thisClass = &info;
  addFields(metaclass, definitions_.at(info.name)->classInstanceVariables);
  info.metaclass = &metaclass;
}

void ClassTable::addFields(ClassInfo& info, const std::vector<Name>& names) {
  // Copying the inherited names first keeps a field at the same index in the subclasses: below a
  // class with a and b, a new c gets index 2.
  if (info.superclass != nullptr) info.fields = info.superclass->fields;
  for (const Name& name : names) {
    if (!isNameable(name)) continue;
    if (info.fieldIndex(name.text)) {
      errors_.add({name.position, name.text + " is declared twice"});
    } else if (info.fields.size() == UINT8_MAX) {
      errors_.add({name.position, "a class can have 255 instance variables at most"});
      return;
    } else {
      info.fields.push_back(name.text);
    }
  }
}

// Code could never name a class or a variable that a definition calls self, or 'two words'.
bool ClassTable::isNameable(const Name& name) {
  if (isReservedWord(name.text)) {
    errors_.add({name.position, name.text + " is a reserved word"});
  } else if (!isIdentifier(name.text)) {
    errors_.add({name.position, "'" + name.text + "' is not a name"});
  } else {
    return true;
  }
  return false;
}
