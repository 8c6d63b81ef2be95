// The primitives on numbers. Every integer that they answer is in normal form: a SmallInteger
// whenever the value fits, else a LargeInteger without a zero top byte. No Float or Double that
// they answer is infinite or NaN; they fail instead, and the image's own code takes over.
#pragma once

void initArithmeticPrims();
void initFloatPrims();
void initDoublePrims();
void initLargeIntPrims();
