// The incremental mark-sweep collector of old space, which the image runs in bounded steps.
//
//   resting -> marking -> nilling -> sweeping -> resting
//                 `-> abandoning (unmarking) -> resting
//
// While it marks, no marked object may come to refer to an unmarked one unseen: the store check
// greys what is stored into a marked object, and the scavenger what it tenures out of one. Frames
// and new objects are not traced at all; one pause at the end turns them into old objects.
#pragma once

#include "base/object.h"

// The memory report shows these letters.
enum class IncGCState : char {
  resting = 'r',
  marking = 'm',
  nilling = 'n',
  sweeping = 's',
  abandoning = 'a',
};

inline IncGCState currentIncGCState = IncGCState::resting;

inline bool isIncMarking() { return currentIncGCState == IncGCState::marking; }

// What is left for one step to do. An interruptible step serves asynchronous requests, and stops
// when a process switch is due.
struct WorkLimit {
  static constexpr Word kNone = ~Word{0};

  bool interruptible = false;
  Word objects = kNone;
  Word bytes = kNone;
};

// Answers whether this step completed a cycle. The running primitive must have committed, and must
// leave through backToNcode(), because the step may discard all translated code.
bool incMarkSweep(WorkLimit limit);

// Abandons the marking; later steps remove the marks.
void abortIncMark();

// Finishes or abandons the cycle in progress, so that no old object is marked.
void blowAwayIncGC();

// Frees every unmarked old object at once and unmarks the others, as the end of a cycle does.
void beginSweep();
void finishSweep();

void unmarkOldSpace();

// Gives back what the engine's own tables no longer need.
void shrinkEngineTables();

// ---- Telling a mark in progress what happens behind its back ----

// Marks an old object and has its references traced.
void incMarkObj(Oop object);

// Has a marked object traced again.
void regreyIfMarking(Oop object);

// For an old or perm object whose class or body is about to be replaced wholesale. False if a perm
// object cannot be remembered.
bool validateOldObj(Oop object);

// A perm weak object has come to refer to old space.
void addToIncWeakListFunc(Oop object);

// ---- For the memory report ----

struct ObjectTally {
  Word objects;
  Word bytes;
};

struct IncGCCounts {
  ObjectTally marked;
  ObjectTally weak;
  ObjectTally nilled;  // the weak objects that were looked at afterwards
  Word unmarked;
  Word examined;
  ObjectTally reclaimed;
};

inline IncGCCounts incGCCounts;
inline Word numIncGCs;
