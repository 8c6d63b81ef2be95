"""judge.py integers|reals|printing TABLE: writes a table of seeded operands with Python's
answers."""
import decimal
import fractions
import math
import operator
import random
import struct
import sys
from fractions import Fraction

FAILS = "general"
SMALL = range(-2**29, 2**29)
COMPARISONS = [operator.lt, operator.gt, operator.le, operator.ge, operator.eq, operator.ne]

rng = random.Random(1)


def row(numbers, receiver, argument, answers):
    listed = " ".join(map(str, numbers))
    return f"self primitives: #({listed}) of: {receiver} with: {argument} ==> #({' '.join(answers)})"


# ---- Integers ----

def large(value, padding=0):
    size = (abs(value).bit_length() + 7) // 8 + padding
    return f"'{'-' if value < 0 else '+'}{abs(value).to_bytes(size, 'little').hex()}'"


def integer(value):
    if isinstance(value, (bool, str)):
        return str(value).lower()
    return str(value) if value in SMALL else large(value)


def common_answers(a, b):
    """Of the sixteen primitives that both kinds of integer number alike."""
    quo = abs(a) // abs(b) * (1 if (a < 0) == (b < 0) else -1) if b else FAILS
    return [a + b, a - b, *(test(a, b) for test in COMPARISONS), a * b,
            a // b if b and a % b == 0 else FAILS, a % b if b else FAILS, a // b if b else FAILS,
            quo, a & b, a | b, a ^ b]


def shifted(a, count):
    return a << count if count >= 0 else a >> -count


def small_row(a, b):
    answers = common_answers(a, b) + [shifted(a, min(b, 64)), math.gcd(a, b) if a else b]
    fitted = [each if isinstance(each, str) or each in SMALL else FAILS for each in answers]
    return row([*range(1, 18), 39], a, b, map(integer, fitted))


def large_row(a, b, padding=0):
    answers = common_answers(a, b)
    if (a < 0) != (b < 0):
        answers[10:12] = FAILS, FAILS
    is_small = b in SMALL and not padding
    answers.append(math.gcd(a, b) if is_small or (a < 0) == (b < 0) else FAILS)
    return row([*range(21, 37), 38], large(a, padding), b if is_small else large(b, padding),
               map(integer, answers))


def shift_row(a, count):
    return row([37], large(a), count, [integer(FAILS if a < 0 > count else shifted(a, count))])


def operand(size):
    """Of so many bytes, in long runs of ones and zeros, which make carries travel."""
    digits = [rng.choice([0, 1, 2**31 - 1, 2**31, 2**32 - 1, rng.getrandbits(32), rng.getrandbits(32)])
              for _ in range(size // 4 + 1)]
    value = sum(digit << 32 * place for place, digit in enumerate(digits)) % 256**size
    return (value | 1 << 8 * size - rng.randint(1, 2 if size == 4 else 8)) * rng.choice([1, -1])


# Dividends and divisors whose corrected estimate is still too large, so that division must add
# back; then one whose estimate does not fit a digit.
HARD_DIVISIONS = [
    (0x80000000_00000000_00000003, 0x20000000_00000000_00000001),
    (0x7FFFFFFF_80000000_00000000_00000000, 0x80000000_00000000_00000001),
    (0x80000000_00000000_FFFFFFFE_00000000, 0x80000000_00000000_FFFFFFFF),
    (0x80000000_FFFFFFFE_00000000, 0x80000000_FFFFFFFF),
]


def integers():
    smalls = [0, 1, -1, 3, -7, 28, 29, 30, -30, 16384, -32768, 2**29 - 1, -2**29]
    yield from (small_row(a, b) for a in smalls for b in smalls)

    edges = [2**29, -2**29 - 1, 2**32 - 1, -2**32, 2**64 - 1, -2**39]
    yield from (large_row(a, b) for a in edges for b in edges + [0, 1, -1, 2**29 - 1, -2**29])
    yield from (large_row(sign * a, sign * b) for a, b in HARD_DIVISIONS for sign in (1, -1))
    for _ in range(100):
        a, b = operand(rng.randint(5, 40)), operand(rng.randint(1, 24))
        yield large_row(*rng.choice([(a, b), (a, b), (a * b, b), (a, a + b), (a << 37, b << 41)]))
    yield from (large_row(a, b, padding) for padding in (1, 4, 9)
                for a, b in [(2**40, 0), (5, 2**40), (-2**70, -3), (operand(12), operand(7))])

    # Around the size from which an object needs a size word.
    for sizes in [(2015, 2015), (2016, 2016), (2017, 3), (1008, 1008), (2500, 485), (2020, 2100)]:
        yield large_row(*map(operand, sizes))
    yield large_row(256**2015, 1)
    yield large_row(256**2015 - 1, 1)

    for a in [2**40, -2**29 - 1, 2**64 - 1, operand(19), abs(operand(22))]:
        yield from (shift_row(a, count) for count in (1, 7, 32, 95, -1, -8, -12, -32, -41, -2**29))
    yield from (shift_row(2**16120, count) for count in (-1, 8))

    # Printed in pieces: runs of zeros across them, and each base's own size of piece.
    for value in [0, -1, 10**8, 2**29, 10**16 - 1, 10**64 + 1, -7 * 10**72, 2**1000 - 1,
                  36**50, operand(150), -operand(40)]:
        for base in (10, 2, 16, 36):
            yield f"{integer(value)} decoded printString: {base} ==> '{in_base(value, base)}'"


def in_base(value, base):
    digits = ""
    rest = abs(value)
    while rest or not digits:
        rest, digit = divmod(rest, base)
        digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[digit] + digits
    return "-" * (value < 0) + digits


# ---- Floats and Doubles ----

def real(kind, value):
    """Rounded to the struct format `kind`."""
    if isinstance(value, bool):
        return str(value).lower()
    try:
        return f"'{kind}{struct.pack('<' + kind, value).hex()}'" if math.isfinite(value) else FAILS
    except OverflowError:
        return FAILS


def real_row(kind, a, b, b_kind):
    answers = [a + b, a - b, *(test(a, b) for test in COMPARISONS), a * b, a / b if b else math.inf]
    first = 41 if kind == "f" else 561
    return row(range(first, first + 10), real(kind, a), real(b_kind, b) if b_kind else b,
               (real(kind, each) for each in answers))


def random_real(kind):
    value = math.ldexp(rng.uniform(-1, 1), rng.randint(-30, 30))
    return struct.unpack(kind, struct.pack(kind, value))[0]


def reals():
    limits = {"f": (2.0**-149, 2.0**-126, 2.0**127), "d": (2.0**-1074, 2.0**-1022, 2.0**1023)}
    for kind in "fd":
        edges = [0.0, -0.0, 1.0, -2.0, *limits[kind]]
        yield from (real_row(kind, a, b, kind) for a in edges for b in edges)
        yield from (real_row(kind, a, b, None) for a in (2.0**24, -0.5, 2.0**29)
                    for b in (0, 3, 2**24 + 1, 2**29 - 1, -2**29))
        yield from (real_row(kind, random_real(kind), random_real(kind), kind) for _ in range(40))
    # The unit holds these sums exactly; only rounding them to a Float takes them out of range.
    largest = struct.unpack("f", struct.pack("f", 3.4028234663852886e38))[0]
    yield from (real_row("f", sign * largest, sign * b, "f") for b in (2.0**103, 2.0**102)
                for sign in (1, -1))
    yield from (real_row("d", random_real("d"), random_real("f"), "f") for _ in range(10))
    for value in (0, -1, 2**24 + 1, 2**24 + 3, 2**29 - 1, -2**29):
        yield f"{value} primitive: 40 ==> {real('f', value)}"
    # A SmallInteger wider than a Float, where rounding twice would go wrong; Python would round
    # twice too, so these are worked out exactly.
    for a in (2.0**-40, -2.0**-30, 1.0, -0.75, 3.0, 2.0**-149, 2.0**100):
        yield from (exact_single_row(a, b) for b in (33554434, -(2**25 + 2), 2**29 - 1, 16777217))
    yield from tiny_doubles()


def exact_single_row(a, b):
    left, right = fractions.Fraction(a), fractions.Fraction(b)
    answers = [left + right, left - right, *(test(left, right) for test in COMPARISONS),
               left * right, left / right]
    return row(range(41, 51), real("f", a), b, map(exact_single, answers))


def exact_single(answer):
    if isinstance(answer, bool):
        return real("f", answer)
    return real("f", math.copysign(float(single(abs(answer))), answer))


# ---- Printing ----

def placed(digits, point):
    """As the library places digits around the point: 0.001, 100.0."""
    text = ""
    for index in range(min(point, 1), max(len(digits), point + 1) + 1):
        text += digits[index - 1] if 1 <= index <= len(digits) else "0"
        text += "." if index == point else ""
    return text


def printed(value, kind):
    """The library's literal of a number given as its shortest decimal."""
    sign, digits, exponent = decimal.Decimal(value).normalize().as_tuple()
    digits = "".join(map(str, digits))
    point = len(digits) + exponent
    text = placed(digits, point) + ("" if kind == "f" else "d") if -3 <= point <= 16 else \
        placed(digits, 1) + ("e" if kind == "f" else "d") + str(point - 1)
    return "-" * sign + text


def single(exact):
    """The Float nearest to a positive Fraction, ties to the even significand, as a Fraction. Past
    the largest Float it goes on with larger steps, which real() then refuses."""
    exponent = exact.numerator.bit_length() - exact.denominator.bit_length()
    exponent -= exact < fractions.Fraction(2) ** exponent
    step = fractions.Fraction(2) ** (max(exponent, -126) - 23)
    return round(exact / step) * step


def shortest_single(value):
    """Of the decimals with the fewest digits that read back as the positive Float, the nearest;
    Python rounds the middle candidate half to even."""
    exact = fractions.Fraction(value)
    for count in range(1, 10):
        middle = decimal.Decimal(f"{value:.{count - 1}e}")
        unit = decimal.Decimal((0, (1,), middle.adjusted() - count + 1))
        fits = [each for each in (middle - unit, middle, middle + unit)
                if each > 0 and single(fractions.Fraction(each)) == exact]
        if fits:
            return min(fits, key=lambda each: (abs(fractions.Fraction(each) - exact),
                                                int(each.as_tuple().digits[-1]) % 2))


def shortest(value, kind):
    if kind == "d":
        return printed(repr(value), kind)
    return "-" * (value < 0) + printed(shortest_single(abs(value)), kind)


def printing_rows(kind, first, last, batch):
    for start in range(first, last + 1, batch):
        end = min(start + batch - 1, last)
        values = [2.0**power for power in range(start, end + 1)]
        texts = [shortest(each, kind) for each in values]
        conversion = "asDouble" if kind == "d" else "asFloat"
        powers = f"({start} to: {end}) collect: [ :each | (2 raisedTo: each) {conversion}"
        quoted = " ".join(f"'{each}'" for each in texts)
        yield f"{powers} printString ] ==> #({quoted})"
        yield f"{powers} ] ==> #({' '.join(texts)})"


def rounded(kind, value):
    return struct.unpack(kind, struct.pack(kind, value))[0]


def random_bits(kind):
    """Any finite number but zero, of either sign."""
    size = 4 if kind == "f" else 8
    while True:
        value = struct.unpack("<" + kind, rng.getrandbits(8 * size).to_bytes(size, "little"))[0]
        if math.isfinite(value) and value:
            return value


def printing():
    yield from printing_rows("d", -1074, 1023, 50)
    yield from printing_rows("f", -149, 127, 50)
    # Two candidates as near as each other, and numbers of any size; each also read back.
    ties = [2.0**50 + 0.25, 2.0**50 + 0.75, -(2.0**51 + 0.5), 2.0**21 + 0.25, 2.0**21 + 0.75]
    for kind in "fd":
        values = [rounded(kind, each) for each in ties] + [random_bits(kind) for _ in range(120)]
        for start in range(0, len(values), 25):
            batch = values[start:start + 25]
            operands = " ".join(real(kind, each) for each in batch)
            texts = " ".join(f"'{shortest(each, kind)}'" for each in batch)
            yield f"#({operands}) collect: [ :each | each decoded printString ] ==> #({texts})"
            literals = " ".join(shortest(each, kind) for each in batch)
            yield f"#({literals}) ==> #({operands}) collect: [ :each | each decoded ]"
        # The builder reads twenty digits of a midpoint between neighbours the right way.
        near = [abs(random_bits(kind)) for _ in range(25)]
        literals = " ".join(near_midpoint(each, kind) for each in near)
        answers = " ".join(real(kind, read(near_midpoint(each, kind), kind)) for each in near)
        yield f"#({literals}) ==> #({answers}) collect: [ :each | each decoded ]"


def near_midpoint(value, kind):
    """Twenty digits of the point halfway to the next number up."""
    size = 4 if kind == "f" else 8
    bits = int.from_bytes(struct.pack("<" + kind, value), "little") + 1
    above = struct.unpack("<" + kind, bits.to_bytes(size, "little"))[0]
    with decimal.localcontext(prec=800):
        midpoint = (decimal.Decimal(value) + decimal.Decimal(above)) / 2
    mantissa, exponent = f"{midpoint:.19e}".split("e")
    return f"{mantissa}{'e' if kind == 'f' else 'd'}{int(exponent)}"


def read(literal, kind):
    exact = fractions.Fraction(literal.replace("d", "e"))
    return float(exact) if kind == "d" else float(single(exact))



# ---- Doubles near and below the least normal one, judged by exact arithmetic ----

LEAST = Fraction(1, 2**1074)  # the step of the Doubles below the normal range


def twice_rounded(exact):
    """To 53 bits at any exponent, then to a Double: what the unit does on its own."""
    if exact == 0:
        return 0.0
    top = abs(exact.numerator).bit_length() - exact.denominator.bit_length()
    if abs(exact) < Fraction(2) ** top:
        top -= 1
    step = Fraction(2) ** (top - 52)
    return float(round(exact / step) * step)


def tiny_row(number, a, b, b_kind="d"):
    exact = Fraction(a) * Fraction(b) if number == 569 else Fraction(a) / Fraction(b)
    once = float(exact)  # the nearest Double: Python rounds the quotient of integers once
    assert once == (a * b if number == 569 else a / b)
    operand = real(b_kind, b) if b_kind else b
    return row([number], real("d", a), operand, [real("d", once)]), once != twice_rounded(exact)


def tiny_midpoint_operand(number, b, units):
    """An operand that makes the result fall within half a 53-bit place of a midpoint between two
    tiny Doubles, which is where rounding twice goes wrong."""
    midpoint = (2 * units + 1) * LEAST / 2
    return float(midpoint / Fraction(b) if number == 569 else midpoint * Fraction(b))


def tiny_units():
    return rng.choice([0, 1, 2**52 - 1, rng.getrandbits(8), rng.getrandbits(30),
                       rng.getrandbits(52), 2**51 + rng.getrandbits(51)])


def tiny_doubles():
    # Least normal / 1.5, and a product that comes out one step too small.
    yield tiny_row(570, 2.0**-1022, 1.5)[0]
    pair = [struct.unpack("<d", bits.to_bytes(8, "little"))[0]
            for bits in (2309294202684092320, 2293511362709799672)]
    yield tiny_row(569, *pair)[0]

    # 150 that the unit rounds wrongly, and some that it rounds right. The receiver is normal.
    hard = 0
    while hard < 150:
        number = rng.choice([569, 570])
        power = -rng.randint(1, 60) if number == 569 else rng.randint(1, 60)
        b = math.ldexp(rng.uniform(1, 2), power) * rng.choice([1, -1])
        a = tiny_midpoint_operand(number, b, tiny_units()) * rng.choice([1, -1])
        line, is_hard = tiny_row(number, a, b)
        if is_hard or rng.random() < 0.05:
            hard += is_hard
            yield line

    # Operands below the normal range, and results just around its least number and zero.
    for a, b in [(3 * 2.0**-1074, 0.5), (2.0**-1074, 0.5), (3 * 2.0**-1074, 2 / 3),
                 (2.0**-1022 - 2.0**-1074, 1 - 2.0**-53), (2.0**-1022, 1 - 2.0**-53),
                 (2.0**-1074, 2.0**52), (2.0**-1030, 2.0**-30), (1.5 * 2.0**-1040, -2.0**-1040)]:
        yield from (tiny_row(number, a, b)[0] for number in (569, 570))

    # SmallInteger and Float arguments, which take their own ways through the code. A product of a
    # SmallInteger is exact below the normal range, as the receiver has room for its bits there.
    for b in (3, -7, 1000003, 2**29 - 1, -2**29):
        yield tiny_row(570, tiny_midpoint_operand(570, b, tiny_units()), b, None)[0]
        yield tiny_row(569, math.ldexp(rng.uniform(-1, 1), -1052), b, None)[0]
    for number in (569, 570) * 4:
        power = -rng.randint(1, 60) if number == 569 else rng.randint(1, 60)
        b = struct.unpack("f", struct.pack("f", math.ldexp(rng.uniform(1, 2), power)))[0]
        yield tiny_row(number, tiny_midpoint_operand(number, b, tiny_units()), b, "f")[0]

    # Scaling by a power of two rounds once too. Halving one step at a time would round the dropped
    # bits 0111... up to a half, and then perhaps up again.
    for _ in range(12):
        dropped = rng.randint(2, 52)
        significand = (1 << 52 | rng.getrandbits(52)) >> dropped << dropped | (1 << dropped - 1) - 1
        top = rng.randint(-1022, -990)
        a = math.ldexp(significand, top - 52) * rng.choice([1, -1])
        power = -1074 - dropped - (top - 52)
        scaled = float(Fraction(a) * Fraction(2) ** power)
        yield f"self primitives: #(574) of: {real('d', a)} with: {power} ==> #({real('d', scaled)})"

if __name__ == "__main__":
    with open(sys.argv[2], "w") as table:
        rows = {"integers": integers, "reals": reals, "printing": printing}[sys.argv[1]]
        table.writelines(line + "\n" for line in rows())
