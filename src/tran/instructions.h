// Decodes bytecodes. The many short and long forms of one operation all come out alike.
#pragma once

#include <span>

#include "stack/glue.h"

enum class Operation {
  unassigned,
  truncated,  // the method ends before the instruction does
  nothing,
  innerExit,
  pushConstant,
  pushLiteral,
  pushLiteralVariable,
  pushSelf,
  pushThisContext,
  pushField,
  pushTemporary,
  pushOuterTemporary,
  pushOuterReceiver,
  pushCopiedValues,
  pushFullBlock,
  pushCopyingBlock,
  replaceBySelf,
  replaceByTemporary,
  replaceByField,
  replaceByNext,
  duplicate,
  pop,
  storeField,
  storeFieldOfTop,
  storeTemporary,
  storeOuterTemporary,
  send,
  sendToSelf,
  sendSpecial,
  addOne,
  loopHead,
  jump,
  jumpBack,
  jumpIfFalse,
  jumpIfTrue,
  returnSelf,
  returnConstant,
  returnTop,
  returnFromHome,
};

// Positions count bytes from the first bytecode, and are one less than pcs.
struct Instruction {
  Operation operation;
  int index = 0;  // of a field, temporary, literal or special selector; a jump's target position
  int count = 0;  // of arguments, copied values, or levels out
  SendFamily family = SendFamily::plain;
  Oop constant = Oop::none;
  int position = 0;
  int next = 0;  // the position that follows
};

Instruction decode(std::span<const Byte> bytecodes, int position);
