#!/usr/bin/env python3
"""Prints PASSWORD scrambled as the program's settings file stores it.

The three keys are read from src/frame/unscramble.h, so they never drift
from the program's own.
Usage: scramble.py PASSWORD
       scramble.py -     (reads the password from the first line of standard
                          input, which keeps it out of the process list)
"""
import pathlib
import re
import sys

HEADER = pathlib.Path(__file__).resolve().parent.parent / "src" / "frame" / "unscramble.h"


def keys():
    text = HEADER.read_text(encoding="utf-8")
    values = []
    for name in ("UnscrambleStartKey", "UnscrambleMultiplier", "UnscrambleAddend"):
        m = re.search(r"\b%s\s*=\s*(0[xX][0-9A-Fa-f]+|\d+)\s*;" % name, text)
        if not m:
            sys.exit("scramble.py: %s not found in %s" % (name, HEADER))
        values.append(int(m.group(1), 0))
    return values


def scramble(password, start, multiplier, addend):
    key = start
    out = []
    for plain in password.encode("cp1252"):
        b = plain ^ ((key >> 8) & 0xFF)
        out.append("%02X" % b)
        key = ((key + b) * multiplier + addend) & 0xFFFFFFFF
    return "".join(out)


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: scramble.py PASSWORD")
    password = argv[1]
    if password == "-":
        password = sys.stdin.readline().rstrip("\r\n")
    try:
        print(scramble(password, *keys()))
    except UnicodeEncodeError:
        sys.exit("scramble.py: the password holds a character outside Windows-1252")


if __name__ == "__main__":
    main(sys.argv)
