// Every send site starts unlinked and calls the glue. Its first execution makes it call the method
// directly, with the receiver's class as a one-entry cache that the method's entry checks. A miss
// moves the site to the latest class. A class in new space is never cached, as the scavenger would
// have to find it in the code.
#include "base/classes.h"
#include "base/spaces.h"
#include "mman/inspection.h"
#include "stack/contexts.h"
#include "stack/glue.h"
#include "stack/sends.h"

namespace {

// A method that needs more room than the zone can make is the user's to mend, by sizing the zone.
[[noreturn]] void reportTranslationFailure(Oop selector, Lookup failure) {
  constexpr Word kLongestShown = 200;
  const bool isText = couldBeObject(selector) && isBytes(selector) && hasPlausibleBody(selector);
  const std::string_view name = isText ? textOf(selector).substr(0, kLongestShown) : "<unknown>";
  const int shown = static_cast<int>(name.size());
  if (failure == NoCode::noRoom) {
    const Text text = Text::format(
        "The code zone is too small for the method '%.*s'; the option -Z sets its size.", shown,
        name.data());
    reportFatal(text.cString(), kSpaceNotAllocated | kInTranslator | kByArbitraryLimit);
  }
  const Text text = Text::format("unexpected translation failure (selector '%.*s'), code = %d\n",
                                 shown, name.data(), failure.code());
  reportFatal(text.cString(), kSpaceNotAllocated | kInTranslator | kByEngineBug);
}

Lookup handleTranFailure(Oop classWord, Oop selector, Lookup failure, Oop receiver,
                         Word argumentCount) {
  Lookup found = failure;
  if (found == NoCode::hybridReceiver) {
    stabilizeReceiver(receiver, argumentCount);
    classWord = classWordOf(receiver);
    found = findMethod(selector, classWord);
  }
  if (found == NoCode::noRoom) {
    found = makingRoomForCode([=] { return findMethod(selector, classWord); });
  }
  if (!found && found != NoCode::notUnderstood) reportTranslationFailure(selector, found);
  return found;
}

// Finishes a send whose lookup failed. The site stays as it is: recovery may have moved its code.
void sendAfterFailure(Oop classWord, Oop selector, Lookup failure, Oop receiver,
                      Word argumentCount) {
  const Lookup found = handleTranFailure(classWord, selector, failure, receiver, argumentCount);
  if (found) {
    currentStack->pushAddress(found->glueEntry());
  } else {
    doesNotUnderstand(argumentCount, selector);
  }
}

// What a site caches for this receiver; none if it must not be linked.
Oop cacheKeyFor(Oop receiver, Oop classOop) {
  if (isImmediate(receiver)) return asOop(bits(receiver) & kTagMask);
  return isNew(classOop) ? Oop::none : classOop;
}

void unlinkedSend(Oop receiver, Oop selector, Word argumentCount, Oop classWord, Word entry) {
  const Lookup found = findMethod(selector, classWord);
  if (!found) return sendAfterFailure(classWord, selector, found, receiver, argumentCount);
  const Oop key = cacheKeyFor(receiver, classWord);
  if (key != Oop::none) smashInlineCache(currentStack->resumeAddress(), key, found->at(entry));
  currentStack->pushAddress(found->glueEntry());
}

// After a miss, the stack holds the return address into the wrong method and then the site's.
const NMethod& missedMethod() {
  return *pointerAt<NMethod>(currentStack->resumeAddress() - nMethodAbortSendMissReturnOffset);
}

}  // namespace

void stabilizeReceiver(Oop context, Word argumentCount) {
  if (frameOf(context) == currentStack->fp) switchFrame(argumentCount);
  stabilizeThisContext(context);
}

Lookup lookUpForSend(Oop receiver, Oop selector, Word argumentCount) {
  const Oop classWord = classWordOf(receiver);
  const Lookup found = findMethod(selector, classWord);
  return found ? found : handleTranFailure(classWord, selector, found, receiver, argumentCount);
}

extern "C" {

void CunlinkedSend(Oop receiver, Oop selector, Word argumentCount) {
  unlinkedSend(receiver, selector, argumentCount, classWordOf(receiver), nMethodEntry);
}

void CunlinkedSendNoCheck(Oop receiver, Oop selector, Word argumentCount) {
  unlinkedSend(receiver, selector, argumentCount, classWordOf(receiver), nMethodEntryNoCheck);
}

void CunlinkedSendNonImmediate(Oop receiver, Oop selector, Word argumentCount) {
  unlinkedSend(receiver, selector, argumentCount, classWordOf(receiver), nMethodEntryNonImmediate);
}

void CunlinkedSendSuper(Oop receiver, Oop selector, Word argumentCount) {
  unlinkedSend(receiver, selector, argumentCount, superForSend, nMethodEntryNoCheck);
}

void CrtRelinkSend(Oop receiver, Oop classOop, const NMethod* found) {
  const Oop key = cacheKeyFor(receiver, classOop);
  if (key != Oop::none) updateInlineCache(bits(currentStack->sp[1]), key, missedMethod(), *found);
  currentStack->resumeAddress() = found->glueEntry();
}

void CrtRetrySend(Oop receiver, Oop classWord, Oop selector) {
  const Lookup found = findMethod(selector, classWord);
  if (found) return CrtRelinkSend(receiver, classWord, &*found);
  const Word argumentCount = missedMethod().argumentCount();
  currentStack->popAddress();
  sendAfterFailure(classWord, selector, found, receiver, argumentCount);
}

void CrtAbortSendMiss(Oop receiver) {
  CrtRetrySend(receiver, classWordOf(receiver), missedMethod().selector);
}
}
