#!/usr/bin/env python3
"""Property: a random program assembled whole at one address gives the same bytes as the same
program split into 2 to 4 sources with GLOBAL and EXTERN, each assembled to an object file and
linked to the same addresses.

Even seeds place every part with `at=` at its address in the whole program, the parts of the
files interleaved in memory; odd seeds leave the sections to the linker, which places them in
file order from $4000 as the whole program lies. Every kind of reference crosses files:
absolute words and bytes, addresses plus offsets, jr and djnz, constants, and differences of
two labels.

    link_split_property.py --morvane build/morvane [--seeds 60] [--work DIR]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import link_programs  # noqa: E402


def run(cmd, cwd):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({r.returncode}):\n{r.stdout[:3000]}")


def check(morvane, seed, work):
    fixed = seed % 2 == 0
    start = random.Random(seed).randrange(0x4000, 0x9000) if fixed else 0x4000
    program = link_programs.generate(seed, differences=True, grouped=not fixed, start=start)
    folder = os.path.join(work, f"seed{seed}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "whole.asm"), "w") as f:
        f.write(link_programs.whole_source(program))
    objects = []
    for i, text in enumerate(link_programs.split_sources(program, fixed=fixed)):
        with open(os.path.join(folder, f"f{i}.asm"), "w") as f:
            f.write(text)
        run([morvane, "--nologo", "-f", "obj", f"f{i}.asm", f"f{i}.o"], folder)
        objects.append(f"f{i}.o")
    run([morvane, "--nologo", "whole.asm", "whole.bin"], folder)
    run([morvane, "link", "-o", "split.bin"] + objects, folder)
    whole = open(os.path.join(folder, "whole.bin"), "rb").read()
    split = open(os.path.join(folder, "split.bin"), "rb").read()
    if whole != split:
        first = next((i for i in range(min(len(whole), len(split))) if whole[i] != split[i]), None)
        raise RuntimeError(f"seed {seed}: {len(whole)} bytes whole, {len(split)} linked; first difference at "
                           f"${start + (first if first is not None else min(len(whole), len(split))):04X} "
                           f"(sources kept in {folder})")
    shutil.rmtree(folder)


def check_location_constants(morvane, seed, work):
    """Constants made from `$` (`X equ $-2`, `Y = $`) move with their section when linked, as
    labels do: two sources left to the linker give the bytes of the program assembled whole."""
    rng = random.Random(seed)
    pads = [rng.randrange(0, 40) for _ in range(2)]
    off = rng.randrange(1, 9)
    fill = lambda n: "".join(f"    nop\n" for _ in range(n))
    bodies = [
        fill(pads[0]) + f"    ld hl, there\nhere equ $-{off}\n    ld de, here\nmark = $\n    jp mark\n"
                        f"    dw $ + {off}, here + 1\n",
        fill(pads[1]) + f"there = $ + {off}\n    ld ix, there\n    ld iy, here\nback = {off} + $\n"
                        f"    jr back - {off}\n    dw there - {off}, back\n",
    ]
    heads = ["    GLOBAL here\n    EXTERN there\n    SECTION part_a\n", "    GLOBAL there\n    EXTERN here\n    SECTION part_b\n"]
    folder = os.path.join(work, f"dollar{seed}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "whole.asm"), "w") as f:
        f.write("    org $4000\n" + "".join(bodies))
    for i, (head, body) in enumerate(zip(heads, bodies)):
        with open(os.path.join(folder, f"f{i}.asm"), "w") as f:
            f.write(head + body)
        run([morvane, "--nologo", "-f", "obj", f"f{i}.asm", f"f{i}.o"], folder)
    run([morvane, "--nologo", "whole.asm", "whole.bin"], folder)
    run([morvane, "link", "-o", "split.bin", "f0.o", "f1.o"], folder)
    whole = open(os.path.join(folder, "whole.bin"), "rb").read()
    split = open(os.path.join(folder, "split.bin"), "rb").read()
    if whole != split:
        raise RuntimeError(f"seed {seed}: `$` constants differ linked (sources kept in {folder})")
    shutil.rmtree(folder)


def check_both(morvane, seed, work):
    check(morvane, seed, work)
    check_location_constants(morvane, seed, work)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--seeds", type=int, default=60)
    ap.add_argument("--work")
    args = ap.parse_args()
    return link_programs.run_seeds(check_both, args.morvane, args.seeds, args.work, "morvane-link-split-",
                                   "whole and linked images are the same")


if __name__ == "__main__":
    sys.exit(main())
