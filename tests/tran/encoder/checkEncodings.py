"""checkEncodings.py OBJDUMP LISTENCODINGS: objdump must read each encoding as what was asked for."""

import re
import subprocess
import sys
from pathlib import Path

SLOT = 256  # each case starts at a multiple of this, from which its jump targets count


def tidy(instruction, start):
    """One spelling for what objdump may write in several ways."""
    text = " ".join(instruction.split()).replace("ds:", "")
    text = re.sub(r"PTR (0x\w+)", r"PTR [\1]", text)
    text = re.sub(r"-0x(\w+)", lambda n: f"+{2**32 - int(n[1], 16):#x}", text)
    text = re.sub(r"^((?:j\w+|call) )(0x\w+)$", lambda j: f"{j[1]}{(int(j[2], 16) - start) % 2**32:#x}", text)
    return text.replace("+0x0]", "]").replace("*1", "")


objdump, list_encodings = sys.argv[1:]
listing = subprocess.check_output(["wine", list_encodings], text=True)
cases = [(text, bytes.fromhex(code)) for text, code in (line.split("\t") for line in listing.splitlines())]
assert len(cases) > 1000, len(cases)

Path("code.bin").write_bytes(b"".join(code.ljust(SLOT, b"\0")[:SLOT - 16].ljust(SLOT, b"\x90") for _, code in cases))
dump = subprocess.check_output(
    [objdump, "-D", "-z", "-b", "binary", "-m", "i386", "-M", "intel", "--insn-width=16", "code.bin"], text=True)
read = [[] for _ in cases]
for at, code, text in re.findall(r"^ *(\w+):\t(.*)\t(.*)$", dump, re.MULTILINE):
    index, offset = divmod(int(at, 16), SLOT)
    if offset < len(cases[index][1]):
        overruns = offset + len(code.split()) > len(cases[index][1])
        read[index].append("(cut short)" if overruns else tidy(text, index * SLOT))

faults = [f"{code.hex(' ')}: wanted {text}, but objdump reads {'; '.join(found)}"
          for (text, code), found in zip(cases, read)
          if [tidy(each, 0) for each in text.split(";")] != found]
sys.exit("\n".join(faults[:20]) or None)
