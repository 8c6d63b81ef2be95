/*
 * Fills an object graph with the classes, compiled methods and start state of a program.
 * assembleImage makes the class table and hands it to a Builder, which files the methods by class,
 * then completes the classes and compiles their methods on the way. The first process is made
 * after that, because it needs a compiled method, and the registry follows. The symbol table comes
 * last, when no new symbol is to be made. Mistakes collect in one shared log, which is checked
 * between the stages.
 */
#include "mkimage/imageBuilder.h"

#include <array>
#include <bit>
#include <map>
#include <string_view>
#include <utility>

#include "base/bytecodes.h"
#include "base/classes.h"
#include "base/registry.h"
#include "mkimage/classTable.h"
#include "mkimage/codeGenerator.h"
#include "mkimage/objectFactory.h"

namespace {

constexpr int kPriorities = 8;
constexpr int kUserPriority = 4;

using NamedSlot = std::pair<Slot, std::string_view>;

// Each name must be in the class table, where fillRegistry looks it up. Slots that neither the two
// lists nor fillRegistry mentions stay nil.
constexpr auto kRegisteredClasses = std::to_array<NamedSlot>({
    {Slot::methodContextClass, "MethodContext"},
    {Slot::blockContextClass, "BlockContext"},
    {Slot::blockClosureClass, "BlockClosure"},
    {Slot::smallIntegerClass, "SmallInteger"},
    {Slot::characterClass, "Character"},
    {Slot::floatClass, "Float"},
    {Slot::pointClass, "Point"},
    {Slot::messageClass, "Message"},
    {Slot::arrayClass, "Array"},
    {Slot::semaphoreClass, "Semaphore"},
    {Slot::byteStringClass, "ByteString"},
    {Slot::largePositiveIntegerClass, "LargePositiveInteger"},
    {Slot::cDataClass, "CData"},
    {Slot::byteSymbolClass, "ByteSymbol"},
    {Slot::byteArrayClass, "ByteArray"},
    {Slot::largeNegativeIntegerClass, "LargeNegativeInteger"},
    {Slot::twoByteStringClass, "TwoByteString"},
    {Slot::twoByteSymbolClass, "TwoByteSymbol"},
    {Slot::doubleClass, "Double"},
    {Slot::weakArrayClass, "WeakArray"},
});

constexpr auto kRegisteredSymbols = std::to_array<NamedSlot>({
    {Slot::doesNotUnderstandSelector, "doesNotUnderstand:"},
    {Slot::cannotReturnSelector, "cannotReturn:"},
    {Slot::mustBeBooleanSelector, "mustBeBoolean"},
    {Slot::cannotResumeSelector, "cannotResume"},
    {Slot::readAccessSelector, "at:"},
    {Slot::writeAccessSelector, "at:put:"},
    {Slot::sizeAccessSelector, "size"},
    {Slot::unwindSelector, "return:through:"},
    {Slot::deadWeakSlot, "reclaimed"},
});

// The number of fields and the flags share one integer. Two fields and no indexed part give 2 |
// kHoldsOops; no fields and indexed bytes give kIndexable alone.
Oop formatOf(const ClassInfo& info) {
  return smallInteger(info.fields.size() |
                      (info.indexedPart != IndexedPart::none ? ClassFormat::kIndexable : 0) |
                      (info.indexedPart != IndexedPart::bytes ? ClassFormat::kHoldsOops : 0));
}

class Builder {
 public:
  Builder(Program& program, const ClassTable& classes, ObjectGraph& graph, ErrorLog& errors)
      : graph_(graph), classes_(classes), objects_(classes_, graph), errors_(errors) {
    // The Builder keeps pointers to these methods, so program.methods must not change while it is
    // in use.
    for (MethodDefinition& definition : program.methods) addMethod(definition);
  }

  std::uint32_t build() {
    if (!hasClassMethod("Main", "main")) {
      errors_.stopIfAny();  // a mistake that it has logged may be why
      throw std::runtime_error("the program has no method Main class >> main");
    }
    std::vector<Oop> allClasses;
    for (const ClassInfo& info : classes_.classes()) {
      // This also compiles the methods, so all classes must be done before makeScheduler looks for
      // the start method. It sets the class variables to nil as well, so the values below have to
      // be set later.
      completeClass(info);
      allClasses.push_back(info.object);
    }
    const Oop scheduler = makeScheduler();
    fillRegistry(scheduler);
    setClassVariable("Object", "Processor", scheduler);
    setClassVariable("Smalltalk", "Classes", objects_.array(allClasses));
    setSymbolTable();
    return objects_.lastHash();
  }

 private:
  using Methods = std::map<std::string, Method*>;

  void addMethod(MethodDefinition& definition) {
    const Name& name = definition.className;
    const ClassInfo* const info = classes_.find(name.text);
    if (info == nullptr) {
      errors_.add({name.position, "there is no class " + name.text});
      return;
    }
    Method& method = definition.method;
    // A reference to the map's own slot, null for a new selector, so that the assignment at the
    // end files the method.
    Method*& entry = sources_[definition.classSide ? info->metaclass : info][method.selector];
    // A repetition within one file is a mistake. A definition from another file replaces the
    // earlier one, so the later in program.methods wins.
    if (entry != nullptr && entry->body.position.file == method.body.position.file) {
      errors_.add({method.body.position, method.selector + " is defined twice"});
      return;
    }
    entry = &method;
  }

  bool hasClassMethod(const std::string& className, const std::string& selector) {
    // Looks at the methods of the class itself, not at those it inherits.
    const ClassInfo* const info = classes_.find(className);
    return info != nullptr && sources_[info->metaclass].contains(selector);
  }

  Method& classMethod(const std::string& className, const std::string& selector) {
    if (!hasClassMethod(className, selector)) {
      throw std::runtime_error("the program has no method " + className + " class >> " + selector);
    }
    return *sources_[classes_.find(className)->metaclass][selector];
  }

  // Open addressing from the selector's identity hash, never more than half full.
  Oop compileMethodDictionary(const ClassInfo& info) {
    const Methods& methods = sources_[&info];
    // No methods give 1 slot, three give 8 and four give 16. A nil key is always left over, and
    // the search below needs it to come to an end.
    const std::size_t capacity = std::bit_ceil((2 * methods.size()) + 1);
    std::vector<Oop> keys(capacity, objects_.nil());
    std::vector<Oop> values(capacity, objects_.nil());
    for (const auto& [selector, method] : methods) {
      const Oop key = objects_.symbol(selector);
      // With 8 slots a hash of 15 starts at index 7, and goes on at 0 if that is taken.
      std::size_t index = objects_.hashOf(key) % capacity;
      while (keys[index] != objects_.nil()) index = (index + 1) % capacity;
      keys[index] = key;
      // The method is also kept under its source, which is how makeScheduler finds it again.
      values[index] = compiled_[method] = compileMethod(*method, info, objects_, errors_);
    }
    // The keys are the dictionary's own indexed part and the values a separate array; a selector
    // and its method have the same index.
    return objects_.instance(
        "MethodDictionary",
        {{"tally", smallInteger(methods.size())}, {"values", objects_.array(values)}}, keys);
  }

  void completeBehavior(const ClassInfo& info, const ClassInfo& itsClass,
                        ObjectFactory::Field own) {
    const Oop superclass = info.superclass != nullptr ? info.superclass->object : objects_.nil();
    // The object was made earlier and is filled in here, so classes can refer to each other
    // whatever the order in which they are completed.
    objects_.initialize(info.object, itsClass,
                        {{"superclass", superclass},
                         {"methodDictionary", compileMethodDictionary(info)},
                         {"format", formatOf(info)},
                         own});
    objects_.hashOf(info.object);  // the method cache is indexed by it
  }

  void completeClass(const ClassInfo& info) {
    completeBehavior(info, *info.metaclass, {"name", objects_.symbol(info.name)});
    completeBehavior(*info.metaclass, classes_.kernelClass("Metaclass"),
                     {"thisClass", info.object});
    for (const auto& [name, binding] : info.classVariables) bind(binding, name, objects_.nil());
  }

  // Refills an existing association instead of making another, so whatever refers to the binding
  // finds the new value.
  void bind(Oop binding, std::string_view name, Oop value) {
    objects_.initialize(binding, classes_.kernelClass("Association"),
                        {{"key", objects_.symbol(name)}, {"value", value}});
  }

  void setClassVariable(std::string_view className, std::string_view name, Oop value) {
    bind(classes_.kernelClass(className).bindingOf(name).value(), name, value);
  }

  // An empty bucket is nil.
  void setSymbolTable() {
    // The table is gathered before the two variables are set. Their names have been symbols since
    // completeClass bound them, so setting them adds no symbol that the table would lack.
    std::vector<Oop> table;
    for (const std::vector<Oop>& bucket : objects_.symbolBuckets()) {
      table.push_back(bucket.empty() ? objects_.nil() : objects_.array(bucket));
    }
    setClassVariable("Symbol", "Tally", smallInteger(objects_.symbolCount()));
    setClassVariable("Symbol", "Table", objects_.array(table));
  }

  // The start method has no temporaries, so its context begins with nothing on its stack.
  Oop makeScheduler() {
    // classMethod reports a missing start method, and at() relies on completeClass having compiled
    // it. The stack has its full size from the start, all nil.
    const Oop context = objects_.instance(
        "MethodContext",
        {{"method", compiled_.at(&classMethod("Smalltalk", "start"))},
         {"pc", smallInteger(kFirstPc)},
         {"receiver", classes_.kernelClass("Smalltalk").object},
         {"stackp", smallInteger(0)},
         {"stack", objects_.array(std::vector(kDefaultFrameSize, objects_.nil()))}});
    const Oop process = objects_.instance(
        "Process", {{"suspendedContext", context}, {"priority", smallInteger(kUserPriority)}});
    // One empty list for each priority, each an object of its own. The process is in none of them,
    // and is named as the active one instead.
    std::vector<Oop> lists(kPriorities);
    for (Oop& list : lists) list = objects_.instance("ProcessList", {});
    return objects_.instance("ProcessorScheduler",
                             {{"processLists", objects_.array(lists)}, {"activeProcess", process}});
  }

  void fillRegistry(Oop scheduler) {
    // Selectors and argument counts alternate: counted from 0, the selector of entry i is at 2 * i
    // and its count at 2 * i + 1.
    std::vector<Oop> specialSelectors;
    for (const std::string_view name : kSpecialSelectorNames) {
      specialSelectors.push_back(objects_.symbol(name));
      specialSelectors.push_back(smallInteger(argumentCountOf(name)));
    }
    // Nil is the right value for slot 0, and holds the place of the remembered tables until the
    // heap writer fills them in.
    graph_.registry.assign(kFixedRegistrySlots, objects_.nil());
    const auto put = [&](Slot slot, Oop object) { graph_.registry[indexOf(slot)] = object; };
    put(Slot::trueObject, objects_.boolean(true));
    put(Slot::falseObject, objects_.boolean(false));
    put(Slot::scheduler, scheduler);
    put(Slot::specialSelectors, objects_.array(specialSelectors));
    for (const auto& [slot, name] : kRegisteredClasses)
      put(slot, classes_.kernelClass(name).object);
    for (const auto& [slot, name] : kRegisteredSymbols) put(slot, objects_.symbol(name));
  }

  ObjectGraph& graph_;
  // Declared before objects_, whose constructor is given it.
  const ClassTable& classes_;
  ObjectFactory objects_;
  ErrorLog& errors_;
  // Instance methods are filed under the class, class methods under its metaclass.
  std::map<const ClassInfo*, Methods> sources_;
  std::map<const Method*, Oop> compiled_;
};

}  // namespace

std::uint32_t assembleImage(Program& program, ObjectGraph& graph) {
  ErrorLog& errors = program.errors;
  // Each stage relies on the one before: the class table on a program read without mistakes, the
  // build on a sound class table.
  errors.stopIfAny();
  const ClassTable classes(program.classes, graph, errors);
  errors.stopIfAny();
  const std::uint32_t lastHash = Builder(program, classes, graph, errors).build();
  // A mistake in one method does not end the build, so the log can report several together. The
  // graph may then hold nil in place of methods, and must not be written.
  errors.stopIfAny();
  return lastHash;
}
