// Tonel files to a program: the definitions of its classes and the syntax trees of its methods.
//
//   Class { #name : #Point, #superclass : #Object, #instVars : [ 'x', 'y' ] }
//   Extension { #name : #Number }
//
//   { #category : #accessing }
//   Point >> x [ ^x ]
//   Point class >> origin [ ^0 @ 0 ]
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mkimage/source.h"
#include "mkimage/syntax.h"

// What instances hold after their named fields: #type is absent, #variable or #bytes.
enum class IndexedPart { none, pointers, bytes };

struct ClassDefinition {
  Name name;
  Name superclass;                              // "nil" for a root
  IndexedPart indexedPart = IndexedPart::none;  // none: as in the superclass
  std::vector<Name> instanceVariables;
  std::vector<Name> classVariables;
  std::vector<Name> classInstanceVariables;
};

struct MethodDefinition {
  Name className;
  bool classSide = false;
  Method method;
};

struct Program {
  std::vector<ClassDefinition> classes;
  std::vector<MethodDefinition> methods;  // a method in a later file replaces an earlier one
  ErrorLog errors;                        // of reading the sources
};

// Logs each mistake, and goes on at the next line that starts a definition or a method.
void addSource(Program& program, const Source& source);

// Adds a file, or every .st file in and below a folder, in the order of their names.
void addPath(Program& program, const std::filesystem::path& path);
