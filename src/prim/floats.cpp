// The Float and Double primitives: one family, in which Real is float or double. They compute in
// the floating-point unit at its working precision, as translated code does, and round once to the
// width of the result.
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

#include "base/pd.h"
#include "base/reals.h"
#include "mman/boxing.h"
#include "prim/numbers.h"
#include "prim/roundedOnce.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

// A value in one of the unit's registers. It holds any Float, Double or SmallInteger exactly.
using Working = long double;

// ---- The unit ----

constexpr std::uint16_t kExtendedPrecision = 0x300;
constexpr std::uint16_t kRoundTowardZero = 0xC00;
constexpr std::uint16_t kInexact = 0x20;  // of the status word

std::uint16_t controlWord() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

// Takes longer than all the rest of an addition.
void clearExceptions() { asm volatile("fnclex" : : : "memory"); }

// What was masked here must not be raised in a DLL that unmasks it later.
Oop failComputing(int argumentCount) {
  clearExceptions();
  return fail(Failure::general, argumentCount);
}

// ---- Operands and results ----

// Only a store drops the excess precision. An unmasked exception is raised by the time this
// returns.
template <typename Real>
Real roundedTo(Working value) {
  auto stored = static_cast<Real>(value);
  asm volatile("fwait" : "+m"(stored));
  return stored;
}

// The exponent field less its bias.
template <typename Real>
int exponentOf(Real value) {
  constexpr int kBias = std::numeric_limits<Real>::max_exponent - 1;
  const auto withoutSign = std::bit_cast<RealBits<Real>>(value) << 1;
  return static_cast<int>(withoutSign >> (kFractionBits<Real> + 1)) - kBias;
}

// A Double passes its own class on to its results.
template <typename Real>
Oop resultClass(Oop receiver) {
  return kIsFloat<Real> ? registry(Slot::floatClass) : headerOf(receiver).classOop;
}

// The unit's own loads and stores of a body. A Real in C++ would make GCC realign the frame of the
// function that holds it, for the sake of a spill that never comes.

template <typename Real>
Working workingValue(Oop oop) {
  assert(bytesOf(oop).size() >= sizeof(Real));
  const BodyReal<Real>& body = *bodyOf<const BodyReal<Real>>(oop);
  Working value;
  if constexpr (kIsFloat<Real>) {
    asm("flds %1" : "=t"(value) : "m"(body));
  } else {
    asm("fldl %1" : "=t"(value) : "m"(body));
  }
  return value;
}

// Waits for the store, so that an unmasked exception is raised here.
template <typename Real>
void storeRounded(Oop box, Working value) {
  BodyReal<Real>& body = *bodyOf<BodyReal<Real>>(box);
  if constexpr (kIsFloat<Real>) {
    asm volatile("fstps %0\n\tfwait" : "=m"(body) : "t"(value) : "st");
  } else {
    asm volatile("fstpl %0\n\tfwait" : "=m"(body) : "t"(value) : "st");
  }
}

// Every primitive takes a Float or a SmallInteger; those of Double also take one class of Doubles.
template <typename Real>
std::optional<Working> operand(Oop argument, Oop doubleClass) {
  if (isSmallInteger(argument)) return intValue(argument);
  if (!kIsFloat<Real> && classWordOf(argument) == doubleClass && isBytes(argument) &&
      byteSizeOf(argument) == sizeof(double)) {
    return workingValue<double>(argument);
  }
  if (isReal<float>(argument)) return workingValue<float>(argument);
  return std::nullopt;
}

template <typename Real>
Word topWordOf(Oop box) {
  return bodyOf<Word>(box)[kTopWordOffset<Real> / kWordBytes];
}

// Only these results can come out of the unit rounded twice; sums and differences of Doubles below
// the normal range are exact, and a Float's 24 bits leave room to spare in the unit's 53.
template <typename Real, typename Operation>
constexpr bool kMayRoundTwice = !kIsFloat<Real> && (std::is_same_v<Operation, std::multiplies<>> ||
                                                    std::is_same_v<Operation, std::divides<>>);

bool holdsZeroDouble(Oop oop) { return isZeroDouble(bodyOf<Word>(oop)[0], topWordOf<double>(oop)); }

// A zero that the unit made of a zero receiver, or of a zero factor, is right. The bench's kind of
// loop meets it often, so it is told apart first, from the bits.
template <typename Operation>
bool isZeroOfZero(Oop box, Oop receiver, Oop argument) {
  if (!holdsZeroDouble(box)) return false;
  if (holdsZeroDouble(receiver)) return true;
  if (!std::is_same_v<Operation, std::multiplies<>>) return false;
  if (isImmediate(argument)) return argument == smallInteger(0);
  return hasByteSize(argument, sizeof(double)) && holdsZeroDouble(argument);
}

// Puts the Double nearest to the exact result in place of the unit's, which is kept where it is
// right already: with a zero operand, or a divisor that is infinite. An infinity or a NaN still
// gives the box up.
template <typename Operation>
[[gnu::noinline]] Oop roundedOnce(Oop box, Oop receiver, Oop argument) {
  if (!isFinite<double>(topWordOf<double>(box))) return Oop::none;
  const auto right = operand<double>(argument, headerOf(receiver).classOop);
  assert(right);
  // Exact, as the operand was a Double, a Float or a SmallInteger.
  const auto other = static_cast<double>(*right);
  const double left = realValue<double>(receiver);
  if (left == 0 || other == 0 || !std::isfinite(other)) return box;
  *bodyOf<BodyReal<double>>(box) = std::is_same_v<Operation, std::multiplies<>>
                                       ? productRoundedOnce(left, other)
                                       : quotientRoundedOnce(left, other);
  return box;
}

// Storing the value rounds it, and the next operation loads it from the body whole. The store also
// hands the top word on at once to the test of the rounded value, which for a product or quotient
// of Doubles also turns away the least exponents, and has them made again from the operands. An
// unmasked exception is raised by the time this returns. A box that is given up is left to the
// collector.
template <typename Real, typename Operation = void, typename... Operands>
Oop filled(Oop box, Working value, Operands... operands) {
  storeRounded<Real>(box, value);
  if constexpr (kMayRoundTwice<Real, Operation>) {
    constexpr Word kTestBits = exponentTestBits<Real>(kExponentLimitOfTwiceRounded);
    if (!passesExponentTest<Real>(topWordOf<Real>(box), kTestBits)) [[unlikely]] {
      return isZeroOfZero<Operation>(box, operands...) ? box
                                                       : roundedOnce<Operation>(box, operands...);
    }
    return box;
  }
  return isFinite<Real>(topWordOf<Real>(box)) ? box : Oop::none;
}

// The value stays in the unit only on the way through eden, which leaves it free of spills.
template <typename Real, typename Operation = void, typename... Operands>
[[gnu::noinline]] Oop boxedOutsideEden(Oop realClass, Working value, Operands... operands) {
  const Oop box = allocSmallObj(realClass, sizeof(Real), kNoPtrs, kNoFill);
  return box != Oop::none ? filled<Real, Operation>(box, value, operands...) : Oop::none;
}

// A new box of the class holding the value rounded, or none if there is no room or the rounded
// value is not finite. The operation and its operands are those of a value that may need to be
// made again.
template <typename Real, typename Operation = void, typename... Operands>
Oop boxed(Oop realClass, Working value, Operands... operands) {
  const Oop box = allocInEden(realClass, sizeof(Real), kNoPtrs);
  if (box == Oop::none) [[unlikely]]
    return boxedOutsideEden<Real, Operation>(realClass, value, operands...);
  return filled<Real, Operation>(box, value, operands...);
}

template <typename Real>
Oop answerReal(Oop realClass, Working value, int argumentCount) {
  const Oop box = boxed<Real>(realClass, value);
  return box != Oop::none ? box : failComputing(argumentCount);
}

Oop answerFloat(Working exact, int argumentCount) {
  return answerReal<float>(registry(Slot::floatClass), exact, argumentCount);
}

// Exceptions are masked, unless a DLL has unmasked them. Only then can mathErrorFlag tell of one,
// and that one may be left from before the primitive: so when the flag is found set, it and the
// unit are cleared and the primitive is run once more, and what it raises then is its own. Clearing
// or testing the unit first instead would cost every call. Out of line, the second try spares the
// primitives a frame for its call.
bool isSecondTry = false;

template <auto primitive, typename... Oops>
[[gnu::noinline]] Oop triedAgain(Oops... oops) {
  if (isSecondTry) return failComputing(sizeof...(Oops) - 1);
  clearExceptions();
  mathErrorFlag = false;
  isSecondTry = true;
  const Oop result = primitive(oops...);
  isSecondTry = false;
  return result;
}

// Ends a primitive with its box, or with none for a failure.
template <auto primitive, typename... Oops>
Oop answerBoxed(Oop box, Oops... oops) {
  if (mathErrorFlag) [[unlikely]]
    return triedAgain<primitive>(oops...);
  return box != Oop::none ? box : failComputing(sizeof...(Oops) - 1);
}

template <typename Real, auto primitive, typename Operation = void, typename... Oops>
Oop answerComputed(Working exact, Oop receiver, Oops... arguments) {
  const Oop box =
      boxed<Real, Operation>(resultClass<Real>(receiver), exact, receiver, arguments...);
  return answerBoxed<primitive>(box, receiver, arguments...);
}

// Most arithmetic is on two boxes of one class as these primitives make them, which their headers
// tell at once. Their size alone rules out a hybrid context, whose class word is a marker.
template <typename Real>
bool areBoxes(Oop receiver, Oop argument) {
  static_assert(ContextField::count * kWordBytes > sizeof(Real));
  if (__builtin_expect(isImmediate(receiver) || isImmediate(argument), false)) return false;
  const Oop realClass = headerOf(receiver).classOop;
  return __builtin_expect(hasByteSize(receiver, sizeof(Real)) &&
                              hasByteSize(argument, sizeof(Real)) &&
                              headerOf(argument).classOop == realClass &&
                              (!kIsFloat<Real> || realClass == registry(Slot::floatClass)),
                          true);
}

// ---- Arithmetic ----

// With a SmallInteger wider than a Float, the unit's result, rounded to the unit's own width, may
// fall on the midpoint between two Floats, from where the store would round it the wrong way.
template <typename Real>
bool isWiderThanReal(Oop argument) {
  return kIsFloat<Real> && isSmallInteger(argument) &&
         static_cast<Word>(std::abs(intValue(argument))) > kFloatIntegerLimit;
}

// Rounded toward zero at the unit's full width, with the lowest bit set when that lost anything: a
// result the store rounds to a Float as it would the exact one.
template <typename Operation>
[[gnu::noinline]] Working roundedToOdd(Working left, Working right) {
  const std::uint16_t usual = controlWord();
  const std::uint16_t towardZero = usual | kExtendedPrecision | kRoundTowardZero;
  clearExceptions();
  asm volatile("fldcw %1" : "+m"(left) : "m"(towardZero));
  Working result = Operation{}(left, right);
  std::uint16_t status;
  asm volatile("fnstsw %0\n\tfldcw %2" : "=m"(status), "+m"(result) : "m"(usual));
  if (status & kInexact) {
    std::uint64_t significand;
    std::memcpy(&significand, &result, sizeof significand);
    significand |= 1;
    std::memcpy(&result, &significand, sizeof significand);
  }
  return result;
}

// The busiest primitives are flattened, so that their numbers stay in the unit: a Working is slow
// to pass through memory.

template <typename Real, typename Operation>
Oop arithmetic(Oop receiver, Oop argument);

template <typename Real, typename Operation>
[[gnu::noinline, gnu::flatten]] Oop arithmeticOfAnyOperands(Oop receiver, Oop argument) {
  if (!holdsReal<Real>(receiver)) return fail(Failure::general, 1);
  const auto right = operand<Real>(argument, resultClass<Real>(receiver));
  if (!right) return fail(Failure::general, 1);
  const Working left = workingValue<Real>(receiver);
  const Working exact = isWiderThanReal<Real>(argument) ? roundedToOdd<Operation>(left, *right)
                                                        : Operation{}(left, *right);
  return answerComputed<Real, arithmetic<Real, Operation>, Operation>(exact, receiver, argument);
}

// Apart, the common case is laid out straight and makes no call: when eden is full, it leaves the
// work to that function too.
template <typename Real, typename Operation>
[[gnu::flatten]] Oop arithmetic(Oop receiver, Oop argument) {
  if (!areBoxes<Real>(receiver, argument)) [[unlikely]]
    return arithmeticOfAnyOperands<Real, Operation>(receiver, argument);
  const Oop box = allocInEden(resultClass<Real>(receiver), sizeof(Real), kNoPtrs);
  if (box == Oop::none) [[unlikely]]
    return arithmeticOfAnyOperands<Real, Operation>(receiver, argument);
  const Working exact = Operation{}(workingValue<Real>(receiver), workingValue<Real>(argument));
  return answerBoxed<arithmetic<Real, Operation>>(
      filled<Real, Operation>(box, exact, receiver, argument), receiver, argument);
}

template <typename Real, typename Relation>
[[gnu::noinline, gnu::flatten]] Oop comparisonOfAnyOperands(Oop receiver, Oop argument) {
  if (!holdsReal<Real>(receiver)) return fail(Failure::general, 1);
  const auto right = operand<Real>(argument, registry(Slot::doubleClass));
  if (!right) return fail(Failure::general, 1);
  return booleanOop(Relation{}(workingValue<Real>(receiver), *right));
}

// A Double argument must be of the class Double itself.
template <typename Real, typename Relation>
[[gnu::flatten]] Oop comparison(Oop receiver, Oop argument) {
  if (!areBoxes<Real>(receiver, argument) ||
      (!kIsFloat<Real> && headerOf(receiver).classOop != registry(Slot::doubleClass)))
      [[unlikely]] {
    return comparisonOfAnyOperands<Real, Relation>(receiver, argument);
  }
  return booleanOop(Relation{}(workingValue<Real>(receiver), workingValue<Real>(argument)));
}

// The library counts on the unit's full precision; without it a large power is off by thousands in
// the last place.
struct Power {
  Working operator()(Working base, Working exponent) const {
    const std::uint16_t usual = controlWord();
    const std::uint16_t extended = usual | kExtendedPrecision;
    asm volatile("fldcw %1" : "+m"(base) : "m"(extended));
    Working power = std::pow(base, exponent);
    asm volatile("fldcw %1" : "+m"(power) : "m"(usual));
    return power;
  }
};

Oop floatRaisedTo(Oop receiver, Oop argument) {
  if (!isReal<float>(argument)) return fail(Failure::general, 1);
  return arithmetic<float, Power>(receiver, argument);
}

// ---- Functions ----

template <typename Real, Working function(Working)>
Oop applied(Oop receiver) {
  if (!holdsReal<Real>(receiver)) return fail(Failure::general, 0);
  return answerComputed<Real, applied<Real, function>>(function(workingValue<Real>(receiver)),
                                                       receiver);
}

// The unit cannot reduce a larger angle, so there is no telling its sine.
template <Working function(Working)>
Working ofAngle(Working radians) {
  constexpr Working kAngleLimit = 0x1p63L;
  return std::fabs(radians) < kAngleLimit ? function(radians)
                                          : std::numeric_limits<Working>::quiet_NaN();
}

template <typename Real>
Oop floorLog10(Oop receiver) {
  if (!holdsReal<Real>(receiver)) return fail(Failure::general, 0);
  const Real value = realValue<Real>(receiver);
  if (!std::isfinite(value) || value <= 0) return fail(Failure::general, 0);
  // Rounding first lifts the logarithm of a power of ten, which may fall just short, to the
  // integer.
  const auto logarithm = roundedTo<double>(std::log10(Working{value}));
  return smallInteger(static_cast<std::int32_t>(std::floor(logarithm)));
}

// ---- Parts of a number ----

constexpr int kSmallIntegerExponent = std::bit_width(Word{kMaxSmallInteger});

template <typename Real>
Oop answerTruncated(Real value) {
  if (exponentOf(value) >= kSmallIntegerExponent) return fail(Failure::general, 0);
  return smallInteger(static_cast<std::int32_t>(value));
}

template <typename Real>
Oop truncated(Oop receiver) {
  if (!holdsReal<Real>(receiver)) return fail(Failure::general, 0);
  return answerTruncated(realValue<Real>(receiver));
}

// The sum is rounded too, so the Float just below a half answers 1.
template <typename Real>
Oop rounded(Oop receiver) {
  if (!holdsReal<Real>(receiver)) return fail(Failure::general, 0);
  const Working value = realValue<Real>(receiver);
  return answerTruncated(roundedTo<Real>(value < 0 ? value - 0.5L : value + 0.5L));
}

template <typename Real>
Oop fractionPart(Oop receiver) {
  if (!holdsReal<Real>(receiver)) return fail(Failure::general, 0);
  const Real value = realValue<Real>(receiver);
  const int exponent = exponentOf(value);
  if (exponent < 0) return receiver;
  const bool isWhole = exponent >= std::numeric_limits<Real>::digits;
  if (!isWhole && exponent >= std::numeric_limits<std::int32_t>::digits) {
    return fail(Failure::general, 0);
  }
  const Working fraction = isWhole ? 0 : Working{value} - static_cast<std::int32_t>(value);
  return answerReal<Real>(resultClass<Real>(receiver), fraction, 0);
}

Oop floatExponent(Oop receiver) {
  if (!holdsReal<float>(receiver)) return fail(Failure::general, 0);
  const auto value = realValue<float>(receiver);
  return smallInteger(value == 0 ? 0 : exponentOf(value));
}

// Zero is no special case here: it answers -1023.
Oop doubleExponent(Oop receiver) {
  if (!holdsReal<double>(receiver)) return fail(Failure::general, 0);
  return smallInteger(exponentOf(realValue<double>(receiver)));
}

Oop floatTimesTwoPower(Oop receiver, Oop power) {
  if (!holdsReal<float>(receiver)) return fail(Failure::general, 1);
  if (!isSmallInteger(power)) return fail(Failure::general, 1);
  const Working scaled = std::ldexp(Working{realValue<float>(receiver)}, intValue(power));
  return answerFloat(scaled, 1);
}

// The unit's range of exponents holds the scaled value exactly, so that only the store rounds it.
Oop doubleTimesTwoPower(Oop receiver, Oop power) {
  if (!holdsReal<double>(receiver)) return fail(Failure::general, 1);
  if (!isSmallInteger(power)) return fail(Failure::general, 1);
  const Working scaled = std::ldexp(workingValue<double>(receiver), intValue(power));
  return answerComputed<double, doubleTimesTwoPower>(scaled, receiver, power);
}

// ---- Conversions ----

Oop asFloat(Oop receiver) {
  if (!isSmallInteger(receiver)) return fail(Failure::general, 0);
  return answerFloat(intValue(receiver), 0);
}

[[gnu::flatten]] Oop asDouble(Oop doubleClass, Oop argument) {
  if (!isByteClass(doubleClass)) return fail(Failure::general, 1);
  const auto value = operand<float>(argument, Oop::none);
  return value ? answerReal<double>(doubleClass, *value, 1) : fail(Failure::general, 1);
}

Oop doubleAsFloat(Oop receiver) {
  if (!holdsReal<double>(receiver)) return fail(Failure::general, 0);
  return answerFloat(realValue<double>(receiver), 0);
}

}  // namespace

void initFloatPrims() {
  addCPrimitives({
      {40, asFloat},
      {41, arithmetic<float, std::plus<>>},
      {42, arithmetic<float, std::minus<>>},
      {43, comparison<float, std::less<>>},
      {44, comparison<float, std::greater<>>},
      {45, comparison<float, std::less_equal<>>},
      {46, comparison<float, std::greater_equal<>>},
      {47, comparison<float, std::equal_to<>>},
      {48, comparison<float, std::not_equal_to<>>},
      {49, arithmetic<float, std::multiplies<>>},
      {50, arithmetic<float, std::divides<>>},
      {51, truncated<float>},
      {52, fractionPart<float>},
      {53, floatExponent},
      {54, floatTimesTwoPower},
      {590, rounded<float>},
      {591, applied<float, ofAngle<cosl>>},
      {592, applied<float, asinl>},
      {593, applied<float, acosl>},
      {600, applied<float, ofAngle<sinl>>},
      {601, applied<float, ofAngle<tanl>>},
      {602, applied<float, atanl>},
      {603, applied<float, sqrtl>},
      {604, applied<float, logl>},
      {605, applied<float, expl>},
      {606, floatRaisedTo},
      {609, floorLog10<float>},
  });
}

void initDoublePrims() {
  addCPrimitives({
      {560, asDouble},
      {561, arithmetic<double, std::plus<>>},
      {562, arithmetic<double, std::minus<>>},
      {563, comparison<double, std::less<>>},
      {564, comparison<double, std::greater<>>},
      {565, comparison<double, std::less_equal<>>},
      {566, comparison<double, std::greater_equal<>>},
      {567, comparison<double, std::equal_to<>>},
      {568, comparison<double, std::not_equal_to<>>},
      {569, arithmetic<double, std::multiplies<>>},
      {570, arithmetic<double, std::divides<>>},
      {571, truncated<double>},
      {572, fractionPart<double>},
      {573, doubleExponent},
      {574, doubleTimesTwoPower},
      {575, rounded<double>},
      {576, applied<double, ofAngle<sinl>>},
      {577, applied<double, ofAngle<cosl>>},
      {578, applied<double, ofAngle<tanl>>},
      {579, applied<double, asinl>},
      {580, applied<double, acosl>},
      {581, applied<double, atanl>},
      {582, applied<double, sqrtl>},
      {583, applied<double, logl>},
      {584, applied<double, expl>},
      {585, arithmetic<double, Power>},
      {587, floorLog10<double>},
      {588, doubleAsFloat},
  });
}
