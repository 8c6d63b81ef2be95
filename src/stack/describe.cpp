/*
 * Turns arbitrary words into text for debug output, and keeps a ring of recent sends and a list of
 * selectors to match. A word must pass couldBeObject() before its class word is read, so the order
 * of the tests matters. Names go through copyName() into fixed buffers; className() marks a class
 * within the text itself, and printSendLogFor() decodes that mark as it walks the ring backwards.
 */
#include "stack/describe.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>

#include "base/classes.h"
#include "base/pd.h"
#include "mman/inspection.h"
#include "stack/glue.h"
#include "tran/nmethod.h"

namespace {

constexpr char kMetaclassMark = '\x80';

using Name = std::array<char, 256 + 1>;

// Cuts the text to leave room for the terminator, so a Name takes at most 256 characters. An empty
// text gives an empty string.
char* copyName(std::string_view text, auto& name) {
  name[text.copy(name.data(), name.size() - 1)] = '\0';
  return name.data();
}

const char* describeNonObject(Oop oop) {
  if ((bits(oop) & kTagMask) == kSmallIntegerBit) return "<Bogus Immediate>";
  if (isGluePC(bits(oop))) return "<Glue PC>";
  return isNMethodPC(bits(oop)) ? "<NMethod PC>" : "<Bogus Object>";
}

// Null tells printClassName() to go on: the object is none of these and its class word is
// plausible, so the later branches may look inside the class.
const char* describeSpecialObject(Oop object) {
  if (isHybridContext(object)) return "<Hybrid Context>";
  if (object == nilOop()) return "<nil>";
  if (object == trueOop()) return "<true>";
  if (object == falseOop()) return "<false>";
  return couldBeObject(classWordOf(object)) ? nullptr : "<Bogus Class>";
}

// A class is the one instance of its metaclass, so its class word leads back to the class itself.
bool isClass(Oop object) { return soleInstanceOf(classWordOf(object)) == object; }

void printNamed(const char* pattern, Oop classOop) {
  const std::string_view name = nameOfClass(classOop);
  debugPrint(pattern, static_cast<int>(name.size()), name.data());
}

struct LoggedSend {
  Oop receiver;
  Oop selector;
};

// The entry after the newest is always clear, which marks the end.
std::array<LoggedSend, 100> sendLog;
// The entry that logSend() fills next, which is the clear one until then: 100 entries hold at most
// 99 sends.
Word sLindex = 0;

using SelectorName = std::array<char, 100 + 1>;

constexpr SelectorName kFirstCSel = {"value:"};

std::array<SelectorName, 10> cSels = {kFirstCSel};
int numCSels = 1;

}  // namespace

void debugPrint(const char* pattern, ...) {
  if (debugStream == nullptr) debugStream = pdDebugLog(DebugStream::standardError);
  std::va_list arguments;
  va_start(arguments, pattern);
  std::vfprintf(debugStream, pattern, arguments);
  va_end(arguments);
}

std::string_view symbolText(Oop oop) {
  return couldBeObject(oop) && isBytes(oop) && hasPlausibleBody(oop) ? textOf(oop)
                                                                     : std::string_view();
}

void printClassName(Oop oop) {
  if (isSmallInteger(oop)) {
    debugPrint("SmallInteger [ %d ]", intValue(oop));
  } else if (isCharacter(oop)) {
    debugPrint("Character [ %c ]", static_cast<char>(characterCode(oop)));
  } else if (const char* text =
                 couldBeObject(oop) ? describeSpecialObject(oop) : describeNonObject(oop)) {
    debugPrint("%s", text);
  } else if (soleInstanceOf(oop) != Oop::none) {
    printNamed("a Metaclass (%.*s class)", soleInstanceOf(oop));
  } else if (isClass(oop)) {
    printNamed("a Class (%.*s)", oop);
  } else {
    printNamed("a(n) %.*s", classWordOf(oop));
  }
}

const char* className(Oop oop) {
  static Name name;
  if (isImmediate(oop)) return isSmallInteger(oop) ? "SmallInteger" : "Character";
  if (!couldBeObject(oop)) return "<Bogus Oop>";
  if (isHybridContext(oop)) return "HybridContext";
  if (!couldBeObject(classWordOf(oop))) return "<Bogus Class>";
  if (!isClass(oop)) return copyName(nameOfClass(classWordOf(oop)), name);
  *copyName(nameOfClass(oop), name) |= kMetaclassMark;
  return name.data();
}

const char* selectorName(Oop symbol) {
  static Name name;
  const std::string_view text = symbolText(symbol);
  return text.empty() ? "<no selector>" : copyName(text, name);
}

void logSend(Oop receiver, Oop selector) {
  sendLog[sLindex] = {receiver, selector};
  // From index 99 this wraps to 0, and the oldest send, in entry 0, is then cleared to become the
  // new end mark.
  sLindex = (sLindex + 1) % sendLog.size();
  sendLog[sLindex] = {};
}

void printSendLogFor(int count) {
  debugPrint("Send log (most recent first):\n");
  for (Word index = sLindex; count > 0; --count) {
    // Adding the size first keeps the unsigned index from passing below zero: 0 becomes (0 + 100 -
    // 1) % 100 = 99.
    index = (index + sendLog.size() - 1) % sendLog.size();
    const auto [receiver, selector] = sendLog[index];
    if (receiver == Oop::none) break;
    Name name;
    // Needs its own copy, because the mark is removed below and className() may answer a string
    // literal.
    copyName(className(receiver), name);
    const char* article = std::strspn(name.data(), "aeiouyAEIOUY") != 0 ? "an" : "a";
    if ((name[0] & kMetaclassMark) != 0) article = "class";
    name[0] &= ~kMetaclassMark;
    debugPrint("\treceiver 0x%x (%s %s) selector 0x%x (%s)\n", bits(receiver), article, name.data(),
               bits(selector), selectorName(selector));
  }
  debugPrint("\n");
}

void printSendLog() { printSendLogFor(sendLog.size()); }

void initCSels() {
  cSels = {kFirstCSel};
  numCSels = 1;
}

int matchCSel(Oop symbol) {
  const std::string_view text = symbolText(symbol);
  for (int index = 0; index < numCSels; ++index) {
    // Slots that makeCSel() skipped hold empty strings; without the test for empty text, an
    // unreadable symbol would match one of them.
    if (!text.empty() && text == cSels[index].data()) return index;
  }
  return -1;
}

int makeCSel(const char* name, int index) {
  if (index < 0 || index >= std::ssize(cSels)) return -1;
  copyName(name, cSels[index]);
  // Slots may be filled out of order: index 3 raises a count of 1 to 4, while refilling slot 0
  // hides none of the later ones.
  numCSels = std::max(numCSels, index + 1);
  return index;
}
