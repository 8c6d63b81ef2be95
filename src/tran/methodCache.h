// The method cache, from a class and a selector to the nMethod that such a send runs, and the walk
// through the method dictionaries behind it. An entry's selector is that of its nMethod. Translated
// code probes the cache too, by the sum of the two header words.
#pragma once

#include "tran/nmethod.h"

struct MCacheEntry {
  Oop classOop;  // none in an empty entry
  NMethod* nMethod;
};

constexpr Word kMCacheEntries = 2048;
constexpr Word kSecondProbeDistance = 819;

inline MCacheEntry* mCache;

// The compiled method that the class or a superclass has for the selector; else none. The class
// whose dictionary holds it goes to `owner`, when one is given.
Oop findVMethod(Oop selector, Oop classOop, Oop* owner = nullptr);

void clearMCache();

// The image has changed a method dictionary: for any selector, or for this one.
void nmFlushLookupCache();
void nmFlushLookupEntries(Oop selector);

// After the nMethods themselves have been through the scavenge.
void nmEnumerateNewRefsFromMCache(bool (*update)(Oop& reference));

// Forgets what basicAccessClass() knows.
void clearBACCache();
