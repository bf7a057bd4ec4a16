#!/usr/bin/env python3
"""Derive from an object source (EXTERN names) the same source for a raw binary.

The EXTERN lines are left out and each EXTERN name is defined just before the line
that first uses it: a name starting with K as a small constant, any other as a label.
GLOBAL lines and SECTION are kept, so the two assemblies differ only in what the
object path has to do for names that live in other files.

usage: raw_equivalent.py object.asm raw.asm
"""
import re
import sys

NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def derive(text):
    lines = text.splitlines()
    externs = set()
    for line in lines:
        words = line.split()
        if len(words) == 2 and words[0].upper() == "EXTERN":
            externs.add(words[1])
    out = []
    defined = set()
    for line in lines:
        words = line.split()
        if len(words) == 2 and words[0].upper() == "EXTERN":
            continue
        code = line.split(";", 1)[0]
        for name in NAME.findall(code):
            if name in externs and name not in defined:
                defined.add(name)
                out.append(f"{name} EQU 1" if name.startswith("K") else f"{name}:")
        out.append(line)
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(derive(text))


if __name__ == "__main__":
    main()
