"""askObjdump.py OBJDUMP LISTCODE: checks the length of each listed instruction against objdump."""

import re
import subprocess
import sys
from pathlib import Path

SLOT = 32  # each instruction is padded with no-operations, after which objdump is in step again
PREFIXES = bytes([0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3])
WAIT = b"\x9b"  # objdump joins it to a floating-point instruction, and parts it from a prefix

# What the disassembler leaves as bytes: one-byte opcodes that translated code never holds, the
# two-byte opcodes that it does not know, and the floating-point instructions that only earlier or
# later processors have.
UNKNOWN_OPCODES = bytes([0x62, 0x63, 0x69, 0x6B, *range(0x6C, 0x70), *range(0xCC, 0xD0), 0xD4,
                         0xD5, 0xD6, *range(0xE4, 0xE8), *range(0xEC, 0xF0), 0xF1, 0xF4, 0xFA, 0xFB])
OTHER_FLOATING_POINT = [(0xDA, range(0xC0, 0xE0)), (0xDB, range(0xC0, 0xE0)),
                        (0xDB, [0xE0, 0xE1, 0xE4, 0xE5]), (0xDB, range(0xE8, 0xF8)),
                        (0xDF, range(0xE8, 0xF8))]
# A group's opcode alone: its register field names no instruction, and the ModRM byte that holds
# that field is not listed.
GROUPS = bytes([0xD9, 0xDB, 0xDD, 0xDF, 0xF6, 0xF7, 0xFE, 0xFF])


def is_comparable(code, text):
    """Later processors have given the register forms of les and lds another meaning."""
    return not re.search(r"l[de]s %\w+,", text) and code.lstrip(PREFIXES) != WAIT


def is_unknown(code):
    """Whether the disassembler may print the instruction as bytes."""
    code = code.lstrip(PREFIXES)
    return (code[0] in UNKNOWN_OPCODES or code[0] == 0x0F or
            (len(code) == 1 and code[0] in GROUPS) or
            any(code[:1] == bytes([escape]) and code[1:2] and code[1] in second
                for escape, second in OTHER_FLOATING_POINT))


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
    if ".byte" in text and is_legal and (code in translated or not is_unknown(code)):
        faults.append(f"{code.hex(' ')}: {text}, but objdump reads {their_text}")
    elif ".byte" not in text and is_legal and length != len(code):
        faults.append(f"{code.hex(' ')}: {text}, but objdump reads {length} bytes: {their_text}")
sys.exit("\n".join(faults[:200]) or None)
