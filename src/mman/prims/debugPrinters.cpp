/*
 * Prints or answers facts about one oop, which may be an immediate, a filler, a hybrid context or
 * an ordinary object. The small predicates sort out these kinds first, because the fields of a
 * header do not mean the same in all of them. Class names depend on field positions that
 * initDebugPrims finds in the class Array, so it must run before names can be shown.
 * soleInstanceOf and nameOfClass use those positions, and namingOf builds on them for both
 * printing and comparing names.
 */
#include "mman/prims/debugPrinters.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

#include "mman/boxing.h"
#include "mman/gc/mmFinal.h"
#include "mman/inspection.h"
#include "mman/prims/memoryPrims.h"
#include "mman/space/bodies.h"
#include "mman/space/fixedSpace.h"
#include "mman/space/largeSpace.h"
#include "mman/space/remembered.h"
#include "mman/space/search.h"

namespace {

constexpr Word kNoField = ~Word{0};

// Until initDebugPrims has set these positions, nameOfClass answers an empty text and
// soleInstanceOf answers Oop::none.
Word classNameX = kNoField;
Word thisClassX = kNoField;
Word metaclassInstBytes;

template <typename Test>
Word fieldWhere(Oop object, Test test) {
  if (!isPointers(object)) return kNoField;
  const auto slots = slotsOf(object);
  const auto found = std::ranges::find_if(slots, test);
  return found != slots.end() ? found - slots.begin() : kNoField;
}

Oop fieldOf(Oop object, Word index) {
  // kNoField must be ruled out first, because adding one to it wraps round to 0.
  return index != kNoField && hasSlots(object, index + 1) ? slotAt(object, index) : Oop::none;
}

// For printf, whose formats here all take longs.
unsigned long wide(Word value) { return value; }
int lengthOf(std::string_view text) { return static_cast<int>(text.size()); }

// A filler has a header without a class, and its flags word holds its size in words.
bool isFiller(Oop oop) { return isHeapObject(oop) && headerOf(oop).classOop == Oop::none; }
bool hasHeader(Oop oop) { return isHeapObject(oop) && !isFiller(oop); }
bool hasBody(Oop oop) { return hasHeader(oop) && !isHybridContext(oop); }
// Fillers are left out because the bits of their size would be taken for flags.
bool showsFlag(Oop oop, Word flag) { return hasHeader(oop) && hasFlag(oop, flag); }

// Says so if an oop is an immediate or a filler.
bool lacks(Oop oop, const char* ofImmediate, const char* ofFiller) {
  if (isImmediate(oop)) {
    std::printf("\nImmediate objects have no %s.\n", ofImmediate);
  } else if (isFiller(oop)) {
    std::printf("\nDummyObject has no %s.\n", ofFiller);
  }
  // True tells the caller to stop. A hybrid context has a header and passes, so callers that read
  // a body must test for it themselves.
  return !hasHeader(oop);
}

// A class is recognised by its own class: that must be a metaclass whose sole instance is this
// very object.
bool isClass(Oop oop) { return hasBody(oop) && soleInstanceOf(headerOf(oop).classOop) == oop; }

// The class that lends an object its name: its own class, itself, or the class it describes.
struct Naming {
  Oop namedClass;
  // The pattern takes a length and a text, as the name is not null-terminated. The suffix is what
  // dbObjClassNameIs expects after the name.
  const char* pattern;
  const char* suffix;
};

Naming namingOf(Oop object) {
  // For the class Array this gives "a Class (Array)" and the full name "Array class"; for its
  // metaclass "a Metaclass (Array class)" and "Array class class"; for an instance "a Array" and
  // plain "Array".
  if (const Oop described = soleInstanceOf(object); described != Oop::none) {
    return {described, "a Metaclass (%.*s class)\n", " class class"};
  }
  if (isClass(object)) return {object, "a Class (%.*s)\n", " class"};
  return {headerOf(object).classOop, "a %.*s\n", ""};
}

void printBytes(std::span<const Byte> bytes) {
  for (const Byte byte : bytes) std::printf("%02x ", byte);
  std::printf("\n");
  for (const Byte byte : bytes) std::printf("%c", std::isprint(byte) != 0 ? byte : '.');
  std::printf("\n");
}

// Prints the entries so many to a line.
struct Columns {
  Word perLine;
  Word printed = 0;

  // With 8 to a line and 10 entries, next breaks the line after the eighth and finish ends the
  // second; after exactly 8, finish adds nothing.
  void next() {
    if (++printed % perLine == 0) std::printf("\n");
  }
  void finish() const {
    if (printed % perLine != 0) std::printf("\n");
  }
};

const char* newSpaceNameOf(Address address) {
  const auto liesIn = [=](const NewSpaceRegion& region) {
    // The end itself counts as inside, so an address just at the limit of a region is still named
    // after it.
    return address >= region.start && address <= region.end;
  };
  if (liesIn(futureSpace)) return "future new";
  if (liesIn(pastSpace)) return "past new";
  return liesIn(eden) ? "eden new" : "BOGUS new";
}

const char* spaceNameOf(Address address) {
  // Everything below the boundary is named as new space, even if no region holds it. Callers
  // append "Space" to the answer, so the last case below reads "NO Space".
  if (address < oldNewSpaceBoundary) return newSpaceNameOf(address);
  if (addressInOldSegment(address)) return "old";
  if (addressInPermSegment(address)) return "perm";
  if (largeSpace.holds(address)) return "large";
  return fixedSegmentFor(address) != nullptr ? "fixed" : "NO ";
}

void printRememberedState(Oop object) {
  // Each flag is shown beside what a search of the table itself finds, so that a disagreement
  // between them can be seen. If there is nothing to tell, no line is printed.
  const bool inRt = hasFlag(object, kInRt);
  const bool reallyInRt = objReallyInRt(object);
  const bool inOldRt = hasFlag(object, kIsInOldRt);
  const bool reallyInOldRt = objReallyInOldRt(object);
  const bool isEphemeron = hasBody(object) && strengthOf(object) == Strength::ephemeron;
  if (!inRt && !reallyInRt && !inOldRt && !reallyInOldRt && !isEphemeron) return;
  std::printf("       %s%s%s%s%s\n", inRt ? "inRt," : "", reallyInRt ? "actuallyInRt," : "",
              inOldRt ? "inOldRt," : "", reallyInOldRt ? "reallyInOldRt," : "",
              isEphemeron ? "isEphemeron" : "");
}

template <typename... Functions>
auto tableOf(Functions*... functions) {
  // The final 0 marks the end of the table.
  return std::array{reinterpret_cast<Address>(functions)..., Address{0}};
}

}  // namespace

extern "C" const auto mmDebugFunctions =
    tableOf(dbObjHeader, dbxHeader, dbObjData, dbxData, dbObjDataPtr, dbObjClass, dbObjClassName,
            dbxClassName, dbObjClassNameIs, dbObjDataSize, dbObjHasPtrs, dbObjInOldRt,
            dbObjIsMarked, dbObjIsForwarded, dbObjInRt, dbObjHash, dbSelectorName, dbxSelectorName,
            dbObjResidence, dbxObjResidence, dbObjOwners, dbxObjOwners);

void initDebugPrims() {
  // The class Array serves as a sample whose name is known. The class of symbols is taken from a
  // registered selector, and the field of Array that holds a symbol reading "Array" is where
  // classes keep their names.
  const Oop arrayClass = registry(Slot::arrayClass);
  const Oop symbolClass = classWordOf(registry(Slot::doesNotUnderstandSelector));
  classNameX = fieldWhere(arrayClass, [=](Oop field) {
    return isBytes(field) && classWordOf(field) == symbolClass && textOf(field) == "Array";
  });
  const Oop metaclass = classWordOf(arrayClass);
  // The class of Array is a metaclass, so its size and the field that points back to Array show
  // what every metaclass looks like.
  metaclassInstBytes = byteSizeOf(metaclass);
  thisClassX = fieldWhere(metaclass, [=](Oop field) { return field == arrayClass; });
}

Oop soleInstanceOf(Oop object) {
  if (!isPointers(object) || byteSizeOf(object) != metaclassInstBytes) return Oop::none;
  const Oop instance = fieldOf(object, thisClassX);
  // Other objects may have the same size, so the class found in the field must also have this
  // object as its class.
  return instance != Oop::none && classWordOf(instance) == object ? instance : Oop::none;
}

std::string_view nameOfClass(Oop classOop) {
  const Oop name = fieldOf(classOop, classNameX);
  return name != Oop::none && isBytes(name) ? textOf(name) : "";
}

void dbObjHeader(Oop oop) {
  // Fillers are dealt with before lacks is asked, so its text for them can stay empty.
  if (isFiller(oop)) {
    std::printf("\nNewSpaceDummyObject size = %ld\n", wide(headerOf(oop).flags));
    return;
  }
  if (lacks(oop, "headers", "")) return;
  std::printf("\ndataPtr =  0x%lx\n", wide(headerOf(oop).dataPtr));
  std::printf("bodyPtr =  0x%lx\n", wide(bodyStartOf(oop)));
  std::printf("class =  0x%lx\n", wide(bits(headerOf(oop).classOop)));
  std::printf("size =  %ld\n", wide(sizeCodeOf(oop)));
  std::printf("bodySize =  %ld\n", wide(byteSizeOf(oop)));
  std::printf("hash =  %ld\n", wide(assignedHashOf(oop)));
  constexpr std::pair<const char*, Word> kFlags[] = {{"inRt", kInRt},
                                                     {"isMarked", kIsMarked},
                                                     {"isCheckMarked", kIsCheckMarked},
                                                     {"isForwarded", kIsForwarded},
                                                     {"isInOldRt", kIsInOldRt},
                                                     {"isPersistentClean", kIsPersistentClean},
                                                     {"hasPtrs", kHasPtrs}};
  for (const auto& [name, flag] : kFlags)
    std::printf("%s =  %ld\n", name, wide(hasFlag(oop, flag)));
}

void dbObjData(Oop oop) {
  if (lacks(oop, "data", "valid data") || isHybridContext(oop)) return;
  // Real numbers are tested first, so that they are shown as values and not as a dump. Nine digits
  // tell any two floats apart, and seventeen any two doubles.
  if (isReal<float>(oop)) {
    std::printf("%.9g\n", realValue<float>(oop));
  } else if (isReal<double>(oop)) {
    std::printf("%.17g\n", realValue<double>(oop));
  } else if (isBytes(oop)) {
    printBytes(bytesOf(oop));
  } else {
    Columns columns{8};
    for (const Word word : wordsOf(oop)) {
      std::printf("0x%08x ", word);
      columns.next();
    }
    columns.finish();
  }
}

Address dbObjDataPtr(Oop oop) {
  return lacks(oop, "data pointers", "valid data") ? 0 : headerOf(oop).dataPtr;
}

Word dbObjDataField(Oop oop, Word index) {
  if (!hasBody(oop)) return 0;
  // The index is zero-based and must lie within the body; it counts bytes in a byte object and
  // words in any other.
  return isBytes(oop) ? bodyOf<Byte>(oop)[index] : bodyOf<Word>(oop)[index];
}

Oop dbObjClass(Oop oop) {
  if (isFiller(oop)) std::printf("\nDummyObject has no valid class.\n");
  return classWordOf(oop);
}

void dbObjClassName(Oop oop) {
  if (isSmallInteger(oop)) {
    std::printf("SmallInteger %ld\n", long{intValue(oop)});
  } else if (isCharacter(oop)) {
    // The code follows in octal: A is shown as "Character A (0101)".
    std::printf("Character %c (0%o)\n", characterCode(oop), characterCode(oop));
  } else if ((bits(oop) & kTagMask) != 0 || oop == Oop::none) {
    // What gets here has tag bits but is neither kind of immediate, or is Oop::none.
    std::printf("Bogus Oop");
  } else if (isHybridContext(oop)) {
    std::printf("HybridContext\n");
  } else if (dbObjClass(oop) != Oop::none) {
    // For a filler, dbObjClass has already printed its message and answered no class, so nothing
    // is added.
    const Naming naming = namingOf(oop);
    const std::string_view name = nameOfClass(naming.namedClass);
    // Without a name the format has no conversions, and printf ignores the arguments left over.
    std::printf(name.empty() ? "bad class name oop!\n" : naming.pattern, lengthOf(name),
                name.data());
  }
}

bool dbObjClassNameIs(Oop oop, const char* name) {
  const std::string_view wanted = name;
  if (isImmediate(oop)) return wanted == (isSmallInteger(oop) ? "SmallInteger" : "Character");
  if (!hasBody(oop)) return wanted == (isFiller(oop) ? "dummyObj" : "HybridContext");
  const Naming naming = namingOf(oop);
  const std::string_view className = nameOfClass(naming.namedClass);
  // The wanted name is split after the class name: "Array class" fits the class Array, because "
  // class" is its suffix, while plain "Array" fits its instances.
  return wanted.starts_with(className) && wanted.substr(className.size()) == naming.suffix;
}

Word dbObjDataSize(Oop oop) {
  if (isImmediate(oop)) return 0;
  // A filler of 6 words answers 24 bytes if a word has four.
  return isFiller(oop) ? headerOf(oop).flags * kWordBytes : byteSizeOf(oop);
}

bool dbObjHasPtrs(Oop oop) { return showsFlag(oop, kHasPtrs); }
bool dbObjInOldRt(Oop oop) { return showsFlag(oop, kIsInOldRt); }
bool dbObjIsMarked(Oop oop) { return showsFlag(oop, kIsMarked); }
bool dbObjIsForwarded(Oop oop) { return showsFlag(oop, kIsForwarded); }
bool dbObjInRt(Oop oop) { return showsFlag(oop, kInRt); }
Word dbObjHash(Oop oop) { return hasHeader(oop) ? assignedHashOf(oop) : 0; }

void dbSelectorName(Oop oop) {
  if (lacks(oop, "selector name", "selector name")) return;
  std::printf("%.*s\n", static_cast<int>(byteSizeOf(oop)), bodyOf<char>(oop));
}

void dbObjResidence(Oop oop) {
  std::printf("object 0x%x ", bits(oop));
  if ((bits(oop) & kTagMask) != 0) {
    std::printf(isImmediate(oop) ? "is immediate\n" : "has invalid alignment\n");
    return;
  }
  // New addresses are checked against the lower bound of new space, and old ones against the
  // segments.
  const bool exists = isNew(oop) ? bits(oop) >= newSpaceLowerBound : addressInAnySegment(bits(oop));
  std::printf("header in %sSpace, ", exists || isNew(oop) ? spaceNameOf(bits(oop)) : "NO ");
  if (!exists) {
    std::printf("\n");
    // With no object there, the header must not be read.
    return;
  }
  // An old object of size zero has no body, so its data pointer is not looked up.
  if (isOld(oop) && sizeCodeOf(oop) == 0) {
    std::printf("object has no data (zero sized)\n");
  } else {
    const Address body = headerOf(oop).dataPtr;
    std::printf("data 0x%lx in %sSpace\n", wide(body), spaceNameOf(body));
  }
  printRememberedState(oop);
}

void dbObjOwners(Oop oop) {
  Columns columns{6};
  scanObjectMemory([&](Oop object) {
    // Instances are marked with a star, and objects that merely refer to the oop are not. One that
    // does both is listed once, with the star.
    const bool isInstance = headerOf(object).classOop == oop;
    if (!isInstance && !oopInObj(oop, object)) return;
    std::printf("0x%08x%c ", bits(object), isInstance ? '*' : ' ');
    columns.next();
  });
  columns.finish();
}

void dbxHeader(Oop oop) { dbObjHeader(oop); }
void dbxData(Oop oop) { dbObjData(oop); }
void dbxClassName(Oop oop) { dbObjClassName(oop); }
void dbxSelectorName(Oop oop) { dbSelectorName(oop); }
void dbxObjResidence(Oop oop) { dbObjResidence(oop); }
void dbxObjOwners(Oop oop) { dbObjOwners(oop); }
