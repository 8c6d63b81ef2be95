// Registering primitives by number. The translator reads the table when it translates a method, so
// a later registration of a number holds for the methods translated after it.
#pragma once

#include <concepts>
#include <initializer_list>

#include "base/oop.h"

// One row of a module's table. The argument count comes from the function's type.
struct CPrimitive {
  template <std::same_as<Oop>... Arguments>
  CPrimitive(Word number, Oop (*function)(Oop receiver, Arguments...))
      : number(number),
        function(reinterpret_cast<Address>(function)),
        argumentCount(sizeof...(Arguments)) {}

  Word number;
  Address function;
  Word argumentCount;
};

void addCPrimitives(std::initializer_list<CPrimitive> rows);

// A primitive for methods of any argument count. `returnAddress` points at the sender's return
// address, above which lie the stacked arguments.
using VarArgPrimitive = Oop (*)(Oop receiver, int argumentCount, Oop* returnAddress);

void addVarArgCPrimitive(Word number, VarArgPrimitive function);

// A function in a DLL.
void addUPrimitive(Word number, Address function, Word argumentCount);
