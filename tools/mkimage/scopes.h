// Scope analysis: which messages are inlined, where each local variable lives, and what kind of
// closure each remaining block needs.
//
//   clean    uses nothing around it; its closure is a literal
//   copying  uses only values that no longer change once it exists; its closure carries them
//   full     shares a changing variable, returns from the method or names thisContext; its closure
//            points at the activation that made it
//
// Each round of a loop has its own variables, but an inlined loop has one slot for all rounds. A
// full block could tell the difference, so a loop that lends one a variable is sent, not inlined.
#pragma once

#include <deque>
#include <vector>

#include "mkimage/classTable.h"
#include "mkimage/syntax.h"

// An argument, a temporary or self.
struct Variable {
  const Scope* scope = nullptr;
  int index = 0;  // among the scope's arguments and temporaries
  bool isSelf = false;
  bool isReadOnly = false;
  bool needsClearing = false;  // it could show what an earlier round of its loop left in it
};

// A method, or a block that is not inlined: what gets an activation of its own.
struct Scope {
  Scope* outer = nullptr;
  int argumentCount = 0;
  int variableCount = 0;  // arguments and temporaries, those of inlined blocks included
  bool isFull = false;
  bool makesFullBlocks = false;
  std::vector<const Variable*> outerVariables;  // what a block that is not full copies
};

// Owns what the resolved members of a syntax tree point at.
struct Scopes {
  std::deque<Scope> scopes;
  std::deque<Variable> variables;
};

// Resolves the tree of a method of the given class, and logs each name that is declared twice or
// is assigned to but cannot be.
Scopes analyzeScopes(Method& method, const ClassInfo& owner, ErrorLog& errors);
