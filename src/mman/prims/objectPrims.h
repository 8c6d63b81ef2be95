// The primitives that make objects, tell them apart and reach their fields.
#pragma once

void initAllocationPrims();
void initObjectPrims();
void initSubscriptPrims();
