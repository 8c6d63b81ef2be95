#include "tran/methodCache.h"

#include <bitset>

#include "base/classes.h"
#include "base/spaces.h"
#include "tran/links.h"
#include "tran/methodCode.h"
#include "tran/vmethod.h"

namespace {

// The entries that the scavenger must look at.
std::bitset<kMCacheEntries> mCacheNewFlags;

// Takes turns between the two places of a pair when both are taken.
bool mCacheToggle;

Word hashWordOf(Oop selector) {
  return isImmediate(selector) ? bits(selector) >> kTagBits : headerOf(selector).flags;
}

// A tally, an Array of methods, and then the selectors, placed by hash and probed linearly.
struct HashedDictionaryField {
  enum : Word { tally, values, firstKey };
};

bool isHashed(std::span<const Oop> dictionary) {
  return dictionary.size() >= HashedDictionaryField::firstKey &&
         isSmallInteger(dictionary[HashedDictionaryField::tally]) &&
         isInstanceOf(dictionary[HashedDictionaryField::values], Slot::arrayClass);
}

Oop searchHashed(std::span<const Oop> dictionary, Oop selector) {
  const auto keys = dictionary.subspan(HashedDictionaryField::firstKey);
  const auto values = slotsOf(dictionary[HashedDictionaryField::values]);
  Word index = hashWordOf(selector) & (keys.size() - 1);
  for (Word left = keys.size(); left > 0 && !isNil(keys[index]); --left) {
    if (keys[index] == selector) return index < values.size() ? values[index] : nilOop();
    if (++index == keys.size()) index = 0;
  }
  return Oop::none;
}

Oop searchPairs(std::span<const Oop> dictionary, Oop selector) {
  for (Word key = 0; key + 1 < dictionary.size(); key += 2) {
    if (dictionary[key] == selector) return dictionary[key + 1];
  }
  return Oop::none;
}

bool holds(const MCacheEntry& entry, Oop selector, Oop classOop) {
  return entry.classOop == classOop && entry.nMethod->selector == selector;
}

Word chooseVictim(Word first, Word second) {
  const bool secondIsEmpty = mCache[second].classOop == Oop::none;
  const bool takeSecond = mCache[first].classOop == Oop::none ? mCacheToggle && secondIsEmpty
                                                              : mCacheToggle || secondIsEmpty;
  mCacheToggle = !mCacheToggle;
  return takeSecond ? second : first;
}

bool hasNewRefs(const MCacheEntry& entry) {
  return isNew(entry.classOop) || isNew(entry.nMethod->vmethod) ||
         refersToNewSpace(entry.nMethod->selector);
}

Lookup codeForSend(Oop method, Oop selector, Oop owner) {
  // A block's code has no entry for a send.
  if (VMethod(method).isBlock()) return NoCode::invalidMethod;
  if (NMethod* nMethod = vToNMethod(method, selector)) return nMethod;
  if (!VMethod(method).fits(selector, owner)) return NoCode::invalidMethod;
  return addNMethod(method, selector);
}

}  // namespace

Oop findVMethod(Oop selector, Oop classOop, Oop* owner) {
  for (; hasSlots(classOop, ClassField::count); classOop = superclassOf(classOop)) {
    const Oop dictionary = slotAt(classOop, ClassField::methodDictionary);
    if (!isPointers(dictionary)) continue;
    const auto slots = slotsOf(dictionary);
    const Oop method =
        isHashed(slots) ? searchHashed(slots, selector) : searchPairs(slots, selector);
    if (method == Oop::none) continue;
    if (owner != nullptr) *owner = classOop;
    return method;
  }
  return Oop::none;
}

Lookup findMethod(Oop selector, Oop classWord) {
  if (isImmediate(classWord)) return NoCode::hybridReceiver;
  const Word first = (headerOf(classWord).flags + hashWordOf(selector)) % kMCacheEntries;
  const Word second = (first + kSecondProbeDistance) % kMCacheEntries;
  for (const Word index : {first, second}) {
    if (holds(mCache[index], selector, classWord)) return mCache[index].nMethod;
  }

  Oop owner = Oop::none;
  const Oop method = findVMethod(selector, classWord, &owner);
  if (method == Oop::none) {
    const bool selectorIsBlank = isHeapObject(selector) && headerOf(selector).flags == 0;
    if (selectorIsBlank) getObjHash(selector);
    getObjHash(classWord);
    return selectorIsBlank ? findMethod(selector, classWord) : NoCode::notUnderstood;
  }

  const Lookup found = codeForSend(method, selector, owner);
  if (!found) return found;
  const Word victim = chooseVictim(first, second);
  mCache[victim] = {classWord, &*found};
  mCacheNewFlags[victim] = hasNewRefs(mCache[victim]);
  return found;
}

void clearMCache() {
  std::fill_n(mCache, kMCacheEntries, MCacheEntry{});
  mCacheNewFlags.reset();
  clearBACCache();
}

void nmFlushLookupCache() {
  invalidateNMethods();
  clearMCache();
}

void nmFlushLookupEntries(Oop selector) {
  for (MCacheEntry& entry : std::span(mCache, kMCacheEntries)) {
    if (entry.classOop != Oop::none && entry.nMethod->selector == selector) entry = {};
  }
  invalidateLinksTo(selector);
  clearBACCache();
}

void nmEnumerateNewRefsFromMCache(bool (*update)(Oop& reference)) {
  clearBACCache();
  if (mCacheNewFlags.none()) return;
  for (Word index = 0; index < kMCacheEntries; ++index) {
    if (!mCacheNewFlags[index]) continue;
    MCacheEntry& entry = mCache[index];
    const bool lives = entry.classOop != Oop::none && !entry.nMethod->isFree() &&
                       entry.nMethod->selector != Oop::none &&
                       (!isNew(entry.classOop) || update(entry.classOop));
    if (!lives) entry = {};
    mCacheNewFlags[index] = lives && hasNewRefs(entry);
  }
}
