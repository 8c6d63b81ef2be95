#!/usr/bin/env python3
"""Seeded random Smalltalk programs, with the answers that a plain evaluator gives for them.

    randomPrograms.py --seed 1 --count 200 FOLDER

writes random.st and random.table there. For a long run over one seed after another, in the three
configurations, from a build that has the target `tables`:

    scripts/with-wine tests/mkimage/randomPrograms.py --minutes 10 --build build/checked FOLDER

Each piece of a program is made as a pair: its source, and a Python function from an environment to
its value. The function knows nothing of inlining, frames or SmallIntegers.
"""

import argparse
import collections
import itertools
import operator
import pathlib
import random
import subprocess
import sys
import time

Code = collections.namedtuple("Code", "source run")

LIMIT = 2**29
NUMBERS = [0, 1, 2, 3, -1, -2, 7, 31, 32, -33, 127, 128, 255, 256, 16384, 32767, -32768, 32768]
NUMBERS += [
    sign * (LIMIT >> shift) + step for sign in (1, -1) for shift in (0, 1) for step in (-1, 0, 1)
]
FIELDS = ["f%d" % index for index in range(18)]
USED_FIELDS = ["f0", "f3", "f4", "f9", "f17"]  # one for each way to reach a field


def quotient(a, b):
    return abs(a) // abs(b) * (1 if (a < 0) == (b < 0) else -1)


ARITHMETIC = 4 * [("+", operator.add), ("-", operator.sub)] + [
    ("*", operator.mul),
    ("//", operator.floordiv),
    ("\\\\", operator.mod),
    ("quo:", quotient),
    ("bitAnd:", operator.and_),
    ("bitOr:", operator.or_),
    ("bitXor:", operator.xor),
    ("max:", max),
]
COMPARISONS = [
    ("<", operator.lt),
    (">", operator.gt),
    ("<=", operator.le),
    (">=", operator.ge),
    ("=", operator.eq),
    ("~=", operator.ne),
]

SUBJECT = """Class { #name : #Subject, #superclass : #Object,
	#instVars : [ %s, 'deferred' ], #classVars : [ 'Shared' ] }
Subject >> outcome [
	%s := Shared := 0.
	deferred := OrderedCollection new.
	^{ self main. (deferred collect: [ :each | each value ]) sum. %s. Shared }
]
Subject >> defer: aBlock [ deferred add: aBlock ]
Subject >> inspecting: anObject [ thisContext sender sender. ^anObject ]
Subject >> allocating: anObject [ 30 timesRepeat: [ Array new: 200 ]. ^anObject ]
Subject >> recursing: anObject [ ^self answer: anObject atDepth: 300 ]
Subject >> answer: anObject atDepth: depth [
	^depth = 0 ifTrue: [ anObject ] ifFalse: [ self answer: anObject atDepth: depth - 1 ]
]
""" % (
    ", ".join("'%s'" % name for name in FIELDS),
    " := ".join(USED_FIELDS),
    ". ".join(USED_FIELDS),
)


class Unsuitable(Exception):
    """The program takes too long or its numbers grow too large."""


class Return(Exception):
    def __init__(self, home, value):
        self.home, self.value = home, value


class Environment:
    def __init__(self, outer, variables):
        self.outer, self.variables = outer, variables

    def holder(self, name):
        return self.variables if name in self.variables else self.outer.holder(name)

    def __getitem__(self, name):
        return self.holder(name)[name]

    def assign(self, name, value):
        self.holder(name)[name] = value
        return value


# What a piece may use: variables to read, to assign to, and that may be nil; and whether it may return.
Place = collections.namedtuple("Place", "readable writable optional may_return")


class Program:
    def __init__(self, name, rng):
        self.name, self.rng = name, rng
        self.names = ("v%d" % number for number in itertools.count())
        self.methods = []
        self.steps = 0
        self.budget = 0
        self.may_use_super = False
        sources = [self.add_method("m%d" % number) for number in range(rng.randrange(4))]
        self.may_use_super = True
        main = self.add_method("main")
        self.source = (
            "Class { #name : #%sBase, #superclass : #Subject }\n" % name
            + "".join("%sBase >> %s\n" % (name, source) for source in sources)
            + "Class { #name : #%s, #superclass : #%sBase }\n%s >> %s\n" % (name, name, name, main)
        )

    def outcome(self):
        subject = Environment(None, dict.fromkeys(USED_FIELDS + ["Shared"], 0))
        subject.variables.update(subject=subject, deferred=[])
        answer = self.methods[-1][2](subject, [])
        deferred = sum([block() for block in list(subject["deferred"])])
        return [answer, deferred] + [subject[name] for name in USED_FIELDS + ["Shared"]]

    def fresh_names(self, *counts):
        return [next(self.names) for _ in range(self.rng.choice(counts))]

    def add_method(self, name):
        self.budget = self.rng.randrange(10, 70)
        arguments = [] if name == "main" else self.fresh_names(0, 1, 2, 3, 4, 5, 9)
        temporaries = self.fresh_names(0, 1, 2, 3, 5, 14)
        shared = self.rng.sample(USED_FIELDS + ["Shared"], 2)
        place = Place(arguments + temporaries + shared, temporaries + shared, [], True)
        starts = {each: self.rng.choice(NUMBERS) for each in temporaries}
        statements = [self.statement(place) for _ in range(self.rng.randrange(4))]
        result = self.integer(place)

        def run(subject, values):
            frame = Environment(subject, {**dict(zip(arguments, values)), **starts})
            frame.variables["home"] = frame
            try:
                return [each.run(frame) for each in statements + [result]][-1]
            except Return as exit:
                if exit.home is not frame:
                    raise
                return exit.value

        self.methods.append((name, len(arguments), run))
        lines = ["%s := %d" % start for start in starts.items()]
        lines += [each.source for each in statements] + ["^" + result.source]
        return "%s [\n\t| %s |\n\t%s\n]" % (
            message(name, arguments),
            " ".join(temporaries),
            ".\n\t".join(lines),
        )

    def block(self, place, argument_count, last):
        """Its function takes the environment around it, and the arguments."""
        arguments = self.fresh_names(argument_count)
        temporaries = self.fresh_names(0, 0, 1)
        inner = place._replace(
            readable=place.readable + 2 * arguments,
            writable=place.writable + 2 * temporaries,
            optional=place.optional + temporaries,
        )
        parts = [self.statement(inner) for _ in range(self.rng.choice([0, 0, 1, 2]))] + [
            last(inner)
        ]

        def run(outer, *values):
            self.steps += 1
            if self.steps > 2000:
                raise Unsuitable
            frame = Environment(
                outer, {**dict(zip(arguments, values)), **dict.fromkeys(temporaries)}
            )
            return [each.run(frame) for each in parts][-1]

        head = "".join(":%s " % each for each in arguments) + ("| " if arguments else "")
        head += "| %s | " % " ".join(temporaries) if temporaries else ""
        return Code("[ %s%s ]" % (head, ". ".join(each.source for each in parts)), run)

    def choose(self, place, simplest, weighted):
        self.budget -= 1
        if self.budget < 0:
            return simplest(place)
        return self.rng.choices(list(weighted), weighted.values())[0](place)

    # Integers

    def integer(self, place):
        return self.choose(
            place,
            self.leaf,
            {
                self.leaf: 12,
                self.arithmetic: 10,
                self.shift: 1,
                self.assignment: 4,
                self.choice: 3,
                self.nil_choice: 1,
                self.block_value: 3,
                self.call: 3,
                self.element: 1,
                self.disturbed: 2,
                self.ensured: 1,
            },
        )

    def leaf(self, place):
        if self.rng.random() < 0.35:
            number = self.rng.choice(NUMBERS)
            return Code(str(number), lambda env: number)
        name = self.rng.choice(place.readable + place.optional)
        if name in place.optional:
            return Code(
                "(%s ifNil: [ 5 ])" % name, lambda env: 5 if env[name] is None else env[name]
            )
        return Code(name, lambda env: env[name])

    def binary(self, table, left, right):
        selector, function = self.rng.choice(table)

        def run(env):
            value = function(left.run(env), right.run(env))
            if abs(value) > 2**200:
                raise Unsuitable
            return value

        return Code("(%s %s %s)" % (left.source, selector, right.source), run)

    def arithmetic(self, place):
        return self.binary(ARITHMETIC, self.integer(place), self.integer(place))

    def shift(self, place):
        count = self.rng.choice([-40, -30, -29, -1, 0, 1, 2, 28, 29, 30])
        table = [("bitShift:", lambda a, n: a << n if n > 0 else a >> -n)]
        return self.binary(table, self.integer(place), Code(str(count), lambda env: count))

    def assignment(self, place):
        name, value = self.rng.choice(place.writable), self.integer(place)
        return Code(
            "(%s := %s)" % (name, value.source), lambda env: env.assign(name, value.run(env))
        )

    def choice(self, place):
        test = self.condition(place)
        first, second = (self.block(place, 0, self.integer_or_return) for _ in range(2))
        keywords, taken = self.rng.choice(
            [(("ifTrue:", "ifFalse:"), True), (("ifFalse:", "ifTrue:"), False)]
        )
        return Code(
            "(%s %s %s %s %s)"
            % (test.source, keywords[0], first.source, keywords[1], second.source),
            lambda env: (first if test.run(env) == taken else second).run(env),
        )

    def integer_or_return(self, place):
        value = self.integer(place)
        if not place.may_return or self.rng.random() < 0.9:
            return value

        def run(env):
            raise Return(env["home"], value.run(env))

        return Code("^" + value.source, run)

    def nil_choice(self, place):
        test, value = self.condition(place), self.block(place, 0, self.integer)
        absent, present = self.block(place, 0, self.integer), self.block(place, 1, self.integer)
        return Code(
            "((%s ifTrue: %s) ifNil: %s ifNotNil: %s)"
            % (test.source, value.source, absent.source, present.source),
            lambda env: present.run(env, value.run(env)) if test.run(env) else absent.run(env),
        )

    def block_value(self, place):
        arguments = [self.integer(place) for _ in range(self.rng.randrange(6))]
        block = self.block(place, len(arguments), self.integer_or_return)
        sources = [each.source for each in arguments]
        if len(arguments) > 3:
            text = "valueWithArguments: { %s }" % ". ".join(sources)
        else:
            text = " ".join("value: " + each for each in sources) or "value"
        return Code(
            "(%s %s)" % (block.source, text),
            lambda env: block.run(env, *[each.run(env) for each in arguments]),
        )

    def call(self, place):
        if not self.methods:
            return self.leaf(place)
        name, count, run = self.rng.choice(self.methods)
        arguments = [self.integer(place) for _ in range(count)]
        receiver = self.rng.choice(
            ["self", "self yourself", "super" if self.may_use_super else "self"]
        )
        return Code(
            "(%s %s)" % (receiver, message(name, [each.source for each in arguments])),
            lambda env: run(env["subject"], [each.run(env) for each in arguments]),
        )

    def element(self, place):
        elements = [self.integer(place) for _ in range(3)]
        index = self.rng.randrange(3)
        return Code(
            "({ %s } size; at: %d)" % (". ".join(each.source for each in elements), index + 1),
            lambda env: [each.run(env) for each in elements][index],
        )

    def disturbed(self, place):
        """Leaves the value alone, but turns frames into contexts, scavenges or changes stacks."""
        value = self.integer(place)
        selector = self.rng.choice(["inspecting:", "allocating:", "recursing:"])
        return Code("(self %s %s)" % (selector, value.source), value.run)

    def ensured(self, place):
        body = self.block(place, 0, self.integer_or_return)
        cleanup = self.block(place._replace(may_return=False), 0, self.assignment)

        def run(env):
            try:
                return body.run(env)
            finally:
                cleanup.run(env)

        return Code("(%s ensure: %s)" % (body.source, cleanup.source), run)

    # Conditions

    def condition(self, place):
        return self.choose(
            place, self.comparison, {self.comparison: 6, self.logic: 2, self.negation: 1}
        )

    def comparison(self, place):
        return self.binary(COMPARISONS, self.integer(place), self.integer(place))

    def logic(self, place):
        left, right = self.condition(place), self.block(place, 0, self.condition)
        if self.rng.random() < 0.5:
            return Code(
                "(%s and: %s)" % (left.source, right.source),
                lambda env: left.run(env) and right.run(env),
            )
        return Code(
            "(%s or: %s)" % (left.source, right.source), lambda env: left.run(env) or right.run(env)
        )

    def negation(self, place):
        test = self.condition(place)
        form = self.rng.choice(
            ["%s not", "(%s == false)", "(%s ~~ true)", "(%s yourself not | false)"]
        )
        return Code(form % test.source, lambda env: not test.run(env))

    # Statements

    def statement(self, place):
        return self.choose(
            place,
            self.assignment,
            {
                self.assignment: 5,
                self.integer: 1,
                self.guarded: 2,
                self.counted_loop: 3,
                self.while_loop: 1,
                self.deferral: 2,
            },
        )

    def guarded(self, place):
        test, body = self.condition(place), self.block(place, 0, self.integer_or_return)
        return Code(
            "%s ifTrue: %s" % (test.source, body.source),
            lambda env: test.run(env) and body.run(env),
        )

    def counted_loop(self, place):
        start = self.rng.choice([1, 0, LIMIT - 3, -LIMIT + 2])
        step = self.rng.choice([1, 1, 2, -1])
        rounds, body = self.integer(place), self.block(place, 1, self.statement)

        def run(env):
            for index in range(rounds.run(env) % 5 + 1):
                body.run(env, start + index * step)

        by = "" if step == 1 else " by: %d" % step
        return Code(
            "%d to: %s \\\\ 5 * %d + %d%s do: %s"
            % (start, rounds.source, step, start, by, body.source),
            run,
        )

    def while_loop(self, place):
        counter = next(self.names)
        test, body = self.block(place, 0, self.condition), self.block(place, 0, self.statement)

        def run(env):
            for _ in range(3):
                if not test.run(env):
                    break
                body.run(env)

        return Code(
            "true ifTrue: [ | %s | %s := 0. [ (%s := %s + 1) <= 3 and: %s ] whileTrue: %s ]"
            % (counter, counter, counter, counter, test.source, body.source),
            run,
        )

    def deferral(self, place):
        """The block runs when its method, and any loop around it, is over."""
        block = self.block(place._replace(may_return=False), 0, self.integer)
        return Code(
            "self defer: " + block.source,
            lambda env: env["deferred"].append(lambda: block.run(env)),
        )


def message(name, arguments):
    return name + ": " + " with: ".join(arguments) if arguments else name


def write_programs(folder, seed, count):
    rng = random.Random(seed)
    sources, rows = [SUBJECT], []
    while len(rows) < count:
        program = Program("Program%d" % len(rows), rng)
        try:
            answers = program.outcome()
        except (Unsuitable, ZeroDivisionError):
            continue
        sources.append(program.source)
        rows.append("%s new outcome ==> #(%s)\n" % (program.name, " ".join(map(str, answers))))
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "random.st").write_text("\n".join(sources))
    (folder / "random.table").write_text("".join(rows))


def run_for_minutes(options):
    runner = (options.build / "runTable.exe").resolve()
    deadline = time.monotonic() + 60 * options.minutes
    seed = options.seed
    while time.monotonic() < deadline:
        write_programs(options.folder, seed, options.count)
        for configuration in [], ["--cramped"], ["--engine", "-O0x100010"]:
            command = ["wine", runner, "random.table", "random.st", *configuration]
            result = subprocess.run(command, cwd=options.folder, capture_output=True, text=True)
            if result.returncode != 0:
                sys.exit("seed %d %s:\n%s" % (seed, " ".join(configuration), result.stdout))
        seed += 1
    print("%d programs agreed in each configuration" % ((seed - options.seed) * options.count))


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter
    )
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--minutes", type=float)
    parser.add_argument("--build", type=pathlib.Path, default="build/checked")
    options = parser.parse_args()
    if options.minutes is None:
        write_programs(options.folder, options.seed, options.count)
    else:
        run_for_minutes(options)


if __name__ == "__main__":
    main()
