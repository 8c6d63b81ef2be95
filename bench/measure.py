"""Measures the engine beside its yardsticks and prints one table. Run it through scripts/bench.

usage: measure.py BUILD LUA_COMMAND [WORKLOAD...]

Other work on the machine only ever adds time, so each figure is the fastest of several rounds, or
for the rows that wait on Wine's server and the disk the mean of the fastest quarter of them. In
each round the engine and its yardstick run one after the other on the core that was idlest just
before, pinned to it, and they take turns at going first. Before each command whatever is still to
be written goes to the disk, so that no command pays for the writes of another.
"""

import os
import shlex
import shutil
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

BENCH = Path(__file__).resolve().parent
BUILD = Path(sys.argv[1])
LUA = shlex.split(sys.argv[2])
# A busy host runs slow for seconds at a time, and with nine rounds a side now and then missed every
# quick spell: runs of the same build then disagreed by a tenth.
ROUNDS = 15
# Start-up waits on Wine's server and the image on the disk, whose delays come in bursts and spread
# one side's rounds widely: the fastest of 21 rounds still swung by a quarter between runs. Taken
# from twice as many rounds, the mean of their fastest quarter moved by 3% to 6%.
WAITING_ROUNDS = 42
MEGABYTE = 1 << 20

# Workloads that run again with a profile key set. The key is read from the section named after the
# program, so a copy of the engine under the key's name has it to itself.
PROFILED = {"doubles": ("TxFloatPrims", 1)}

# What mkimage gives an image: eden, two survivor spaces, large space, stacks, code and headroom.
DEFAULT_SPACES_MB = 4 + 2 * 2 + 4 + 1 + 4 + 32


@dataclass
class Run:
    figures: list
    milliseconds: float
    peak_megabytes: float


def idlest_core():
    """The core that spent the largest share of the last tenth of a second idle."""
    def times():
        cores = {}
        with open("/proc/stat") as stat:
            for line in stat:
                name, *ticks = line.split()
                if name.startswith("cpu") and name != "cpu":
                    ticks = [int(tick) for tick in ticks]
                    cores[int(name[3:])] = ticks[3] + ticks[4], sum(ticks)  # idle and waiting
        return cores
    before = times()
    time.sleep(0.1)
    after = times()
    return max(after, key=lambda core: (after[core][0] - before[core][0]) /
               max(1, after[core][1] - before[core][1]))


core = None  # where the commands of the current round run


def run(*command):
    start = time.perf_counter()
    pinned = ["taskset", "-c", str(core)] if core is not None else []
    with subprocess.Popen([*pinned, *command], stdout=subprocess.PIPE, text=True) as process:
        output = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(f"{command} failed:\n{output}")
    return Run([int(word) for word in output.split()], (time.perf_counter() - start) * 1000,
               usage.ru_maxrss / 1024)


def windows(program, *arguments):
    return run("wine", BUILD / "release" / program, *arguments)


def engine(image, program="zbnt.exe"):
    return windows(program, "-NOLOGO", image)


def profiled_engine(key, value):
    """A copy of the engine that reads the profile key with this value."""
    program = BUILD / "release" / f"{key}.exe"
    shutil.copyfile(BUILD / "release" / "zbnt.exe", program)
    with open(Path(os.environ["WINEPREFIX"]) / "drive_c/windows/win.ini", "a+") as profile:
        profile.seek(0)
        if f"[{key}]" not in profile.read():
            profile.write(f"\n[{key}]\n{key}={value}\n")
    return program.name


def make_image(name, *sources):
    windows("mkimage.exe", "-o", name, BENCH.parent / "smalltalk/kernel", *sources)
    return name


def fastest_quarter(figures):
    fastest = sorted(figures)[:max(1, len(figures) // 4)]
    return sum(fastest) / len(fastest)


def side_by_side(*measures, rounds_to_take=ROUNDS, pick=min):
    """The figures that the measures answer, each a list of figures taken in one go, picked from
    the rounds: by default the fastest."""
    global core
    rounds = []
    for turn in range(rounds_to_take):
        core = idlest_core()
        ordered = measures if turn % 2 == 0 else measures[::-1]
        figures = {}
        for measure in ordered:
            os.sync()
            figures[measure] = measure()
        rounds.append([figure for measure in measures for figure in figures[measure]])
    core = None
    return [pick(column) for column in zip(*rounds)]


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
        engines = [("", "zbnt.exe")]
        if name in PROFILED:
            key, value = PROFILED[name]
            engines.append((f", {key}={value}", profiled_engine(key, value)))
        for variant, program in engines:
            ours, theirs = side_by_side(lambda: engine(image, program).figures,
                                        lambda: run(*twin).figures)
            if not variant:
                speeds.append(theirs / ours)  # the mean stays that of the engine as it starts
            row(f"{name}{variant}, against Lua", f"{ours:.0f} ms", f"{theirs:.0f} ms",
                f"{theirs / ours:.2f} times as fast")
    row("geometric mean", "", "", f"{statistics.geometric_mean(speeds):.2f} times as fast")


def start_up():
    image = make_image("idle.im", BENCH / "Idle.st")
    ours, theirs = side_by_side(lambda: [engine(image).milliseconds],
                                lambda: [windows("empty.exe").milliseconds],
                                rounds_to_take=WAITING_ROUNDS, pick=fastest_quarter)
    timing("start to exit, against an empty program", ours, theirs)
    return ours


def remove(name):
    if os.path.exists(name):
        os.remove(name)
        os.sync()


def big_heap(start_up_time):
    """Each side writes its file anew: replacing the last round's copy would time its removal too."""
    image = make_image("heap.im", BENCH / "Heap.st")

    def heap():
        remove("big.im")
        figures = engine(image).figures
        loaded = engine("big.im")
        return figures + [loaded.milliseconds - start_up_time, loaded.peak_megabytes]

    def plain_file():
        remove("copy.im")
        return windows("plainFile.exe", "big.im", "copy.im").figures

    small, big, saving, loading, peak, reading, writing = side_by_side(
        heap, plain_file, rounds_to_take=WAITING_ROUNDS, pick=fastest_quarter)
    timing("loading 200 MB, against a read", loading, reading)
    timing("saving 200 MB, against a flushed write", saving, writing)
    timing("collecting 200 MB, against 50 MB", big, small)
    spaces = os.path.getsize("big.im") / MEGABYTE + DEFAULT_SPACES_MB
    peak -= windows("empty.exe").peak_megabytes
    row("peak memory, against the spaces", f"{peak:.0f} MB", f"{spaces:.0f} MB",
        f"{peak - spaces:+.0f} MB")
    for name in ("big.im", "copy.im"):
        remove(name)


row("measure", "Tessaron", "yardstick", "ratio")
row("-" * 38, "-" * 7 + ":", "-" * 8 + ":", "-" * 20)
chosen = sys.argv[3:]
workloads(chosen or sorted(path.stem for path in (BENCH / "workloads").glob("*.st")))
if not chosen:
    big_heap(start_up())
