// Syntax trees to compiled methods.
//
// Besides the control messages of scopes.h, these are never sent: isNil, notNil and ~~ become
// identity tests, and a not on a condition swaps its branches. As sends they would see receivers of
// alternating classes, and a send site pays for every change of class by being patched.
#pragma once

#include "mkimage/classTable.h"
#include "mkimage/objectFactory.h"
#include "mkimage/syntax.h"

// Logs each mistake in the method, and answers nil if there is one; no image is written then.
Oop compileMethod(Method& method, const ClassInfo& owner, ObjectFactory& objects, ErrorLog& errors);
