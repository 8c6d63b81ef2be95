// The stack manager's own primitives, and what they need of the primitive protocol.
#pragma once

void initPrimSends();
void initContextPrims();

// Takes a committed primitive's frame off the current stack again, leaving the stack and the
// primitive record as the glue made them. See abandonTopContext() for its context.
void uncommitPrimitive();
