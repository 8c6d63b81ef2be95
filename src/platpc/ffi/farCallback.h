// Callbacks from 16-bit code. Each is a block of 16-bit memory that begins with a few instructions.
// They call the 16-bit side's callback entry, which comes back through the thunk partner into
// thunkProcessFar. The image knows a callback by the 16:16 address of its code.
#pragma once

#include "ext/ffi/callbacks.h"
#include "platpc/ffi/partner.h"

struct FarCallbackThunk;

// 0 when there is no partner or no memory, or 16-bit code cannot pass such arguments.
FarAddress thunkCreateFar(const CallbackSignature& signature);

void thunkDestroyFar(FarAddress thunk);

// `frame` and `frame16` both point at the caller's SS, above which lie its return address and its
// arguments. Answers 0 once it has stored the result, and -1 if the callback was not delivered.
int WINAPI thunkProcessFar(FarCallbackThunk* thunk, Byte* frame, FarAddress frame16, Word* result);
