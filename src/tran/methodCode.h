// What the rest of the engine needs of the translator: the code for a send or a method, the places
// in it where a frame can resume, and the patching of send sites. Nothing here compacts the zone
// unless it says so; a caller that is told `noRoom` compacts and asks again.
#pragma once

#include "tran/nmethod.h"

enum class NoCode : Word { hybridReceiver = 1, notUnderstood = 2, noRoom = 3, invalidMethod = 4 };

// An nMethod, or the reason why there is none.
class Lookup {
 public:
  Lookup(NMethod* nMethod) : value(addressOf(nMethod)) { assert(nMethod != nullptr); }
  Lookup(NoCode reason) : value(static_cast<Word>(reason)) {}

  explicit operator bool() const { return value > static_cast<Word>(NoCode::invalidMethod); }
  bool operator==(NoCode reason) const { return value == static_cast<Word>(reason); }
  NMethod& operator*() const { return *operator->(); }
  NMethod* operator->() const {
    assert(*this);
    return pointerAt<NMethod>(value);
  }
  int code() const { return static_cast<int>(value); }

 private:
  Word value;
};

// ---- Finding code ----

Lookup findMethod(Oop selector, Oop classWord);

// The code that a method already has, under any selector if `selector` is none; else null.
NMethod* vToNMethod(Oop method, Oop selector);

Lookup addNMethod(Oop method, Oop selector);

// These move nMethods, and the frames' references with them. The first answers whether the request
// that failed last can now be met; the second keeps only the code that is running.
bool compactNMethods();
void compactAllNMethods();

// ---- Resume points ----

// A bytecode pc (one-based) and an offset in the nMethod, each from the other. Both answer
// kUnmapped when there is no such resume point and 0 when the method cannot be translated now. The
// pc behind the last bytecode stands for the cannot-resume entry.
constexpr int kUnmapped = -1;
int mapVToNPC(Oop method, int pc);
int mapNToVPC(Oop method, int offset);

// The end of the prologue.
Address nPCofFirstNonPrimitiveVPC(const NMethod& nMethod);

// These take an nMethod that has a primitive.
Address mapPrimitiveRestart(const NMethod& nMethod);
Address mapPrimitiveReturn(const NMethod& nMethod);
NMethod& nmethFromPrimReturn(Address failAddress);

// ---- Patching ----

// Makes the nMethod's returns look whether their frame has a context. Every frame that gets one
// asks, and only the first does the work.
void patchHybridReturns(NMethod& nMethod);

inline void makeHybridReturns(NMethod& nMethod) {
  if (!nMethod.has(NMethod::kHybridReturns)) patchHybridReturns(nMethod);
}

// A send site is named by its return address; its key is a class, or the tag of an immediate.
void smashInlineCache(Address site, Oop key, Address target);
void updateInlineCache(Address site, Oop key, const NMethod& from, const NMethod& to);
