// Products and quotients of Doubles rounded once to the nearest Double, ties to the even one, by
// integer arithmetic. The unit rounds them to 53 bits over its own, wider range of exponents, and
// storing a result below the normal range rounds it again; near that range these make it anew.
// Both operands must be finite and non-zero.
#pragma once

double productRoundedOnce(double left, double right);
double quotientRoundedOnce(double dividend, double divisor);
