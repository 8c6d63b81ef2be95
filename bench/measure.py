"""Measures the engine beside its yardsticks and prints one table. Run it through scripts/bench.

usage: measure.py BUILD LUA_COMMAND [WORKLOAD...]
"""

import os
import shlex
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

BENCH = Path(__file__).resolve().parent
BUILD = Path(sys.argv[1])
LUA = shlex.split(sys.argv[2])
ROUNDS = 5
MEGABYTE = 1 << 20

# What mkimage gives an image: eden, two survivor spaces, large space, stacks, code and headroom.
DEFAULT_SPACES_MB = 4 + 2 * 2 + 4 + 1 + 4 + 32


@dataclass
class Run:
    figures: list
    milliseconds: float
    peak_megabytes: float


def run(*command):
    start = time.perf_counter()
    with subprocess.Popen(command, stdout=subprocess.PIPE, text=True) as process:
        output = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(f"{command} failed:\n{output}")
    return Run([int(word) for word in output.split()], (time.perf_counter() - start) * 1000,
               usage.ru_maxrss / 1024)


def windows(program, *arguments):
    return run("wine", BUILD / "release" / program, *arguments)


def engine(image):
    return windows("zbnt.exe", "-NOLOGO", image)


def make_image(name, *sources):
    windows("mkimage.exe", "-o", name, BENCH.parent / "smalltalk/kernel", *sources)
    return name


def side_by_side(measure):
    """The medians of the figures that `measure` answers, which takes them in one go."""
    return [statistics.median(column) for column in zip(*(measure() for _ in range(ROUNDS)))]


def row(measure, ours, theirs, verdict):
    print(f"| {measure:<38} | {ours:>8} | {theirs:>9} | {verdict:<20} |", flush=True)


def timing(measure, ours, theirs):
    row(measure, f"{ours:.0f} ms", f"{theirs:.0f} ms", f"{ours / theirs:.2f} times the time")


def workloads(names):
    speeds = []
    for name in names:
        source = BENCH / "workloads" / name
        image = make_image(f"{name}.im", BENCH / "Main.st", source.with_suffix(".st"))
        twin = [*LUA, "-joff", BENCH / "workload.lua", source.with_suffix(".lua")]
        ours, theirs = side_by_side(lambda: engine(image).figures + run(*twin).figures)
        speeds.append(theirs / ours)
        row(f"{name}, against Lua", f"{ours:.0f} ms", f"{theirs:.0f} ms",
            f"{speeds[-1]:.2f} times as fast")
    row("geometric mean", "", "", f"{statistics.geometric_mean(speeds):.2f} times as fast")


def start_up():
    image = make_image("idle.im", BENCH / "Idle.st")
    ours, theirs = side_by_side(
        lambda: [engine(image).milliseconds, windows("empty.exe").milliseconds])
    timing("start to exit, against an empty program", ours, theirs)
    return ours


def big_heap(start_up_time):
    image = make_image("heap.im", BENCH / "Heap.st")

    def measure():
        figures = engine(image).figures
        loaded = engine("big.im")
        figures += [loaded.milliseconds - start_up_time, loaded.peak_megabytes]
        return figures + windows("plainFile.exe", "big.im", "copy.im").figures

    small, big, saving, loading, peak, reading, writing = side_by_side(measure)
    timing("loading 200 MB, against a read", loading, reading)
    timing("saving 200 MB, against a flushed write", saving, writing)
    timing("collecting 200 MB, against 50 MB", big, small)
    spaces = os.path.getsize("big.im") / MEGABYTE + DEFAULT_SPACES_MB
    peak -= windows("empty.exe").peak_megabytes
    row("peak memory, against the spaces", f"{peak:.0f} MB", f"{spaces:.0f} MB",
        f"{peak - spaces:+.0f} MB")
    for name in ("big.im", "copy.im"):
        os.remove(name)


row("measure", "Tessaron", "yardstick", "ratio")
row("-" * 38, "-" * 7 + ":", "-" * 8 + ":", "-" * 20)
chosen = sys.argv[3:]
workloads(chosen or sorted(path.stem for path in (BENCH / "workloads").glob("*.st")))
if not chosen:
    big_heap(start_up())
