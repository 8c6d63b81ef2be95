"""askObjdump.py OBJDUMP LISTCODE: checks the length of each listed instruction against objdump."""

import re
import subprocess
import sys
from pathlib import Path

SLOT = 32  # each instruction is padded with no-operations, after which objdump is in step again
PREFIXES = bytes([0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3])
WAIT = b"\x9b"  # objdump joins it to a floating-point instruction, and parts it from a prefix


def is_comparable(code, text):
    """Later processors have given the register forms of les and lds another meaning."""
    return not re.search(r"\.byte|l[de]s %\w+,", text) and code.lstrip(PREFIXES) != WAIT


def instructions(listing):
    return {bytes(int(byte, 16) for byte in code.split()): text
            for text, code in re.findall(r"^_\w+:\t(.*)\t!(.*)$", listing, re.MULTILINE)}


objdump, list_code = sys.argv[1:]
listing = subprocess.check_output(["wine", list_code], encoding="latin-1")
seeded, translated = map(instructions, listing.split("-----\n", 1))
assert len(seeded) > 5000 and len(translated) > 500, (len(seeded), len(translated))

ours = [each for each in seeded.items() if is_comparable(*each)] + list(translated.items())
Path("code.bin").write_bytes(b"".join(code.ljust(SLOT, b"\x90") for code, _ in ours))
dump = subprocess.check_output(
    [objdump, "-D", "-b", "binary", "-m", "i386", "--insn-width=16", "code.bin"], text=True)
theirs = {int(at, 16): (len(code.split()), text)
          for at, code, text in re.findall(r"^ *(\w+):\t(.*)\t(.*)$", dump, re.MULTILINE)}

faults = []
for index, (code, text) in enumerate(ours):
    length, their_text = theirs[index * SLOT]
    is_legal = "(bad)" not in their_text or code in translated
    if is_legal and (length != len(code) or ".byte" in text):
        faults.append(f"{code.hex(' ')}: {text}, but objdump reads {length} bytes: {their_text}")
sys.exit("\n".join(faults[:20]) or None)
