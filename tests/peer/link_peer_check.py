#!/usr/bin/env python3
"""Links random multi-file programs with morvane and with GNU as and GNU ld for z80
(binutils-z80) and requires the same flat binary.

Each program has 2 to 4 files of one or two sections, global labels and constants, and
references across files of every kind both tool chains relocate: 16-bit addresses (ld, jp,
call, dw), addresses plus offsets, the low and high byte of an address, jr and djnz, and
constants. morvane places the sections of the objects in file order from $4000; GNU ld gets a
script that lists them in that order. Exit 77 (skipped) when the GNU tools are missing.

    link_peer_check.py --morvane build/morvane [--seeds 40] [--work DIR]
"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import link_programs  # noqa: E402

GNU_AS = "z80-unknown-coff-as"
GNU_LD = "z80-unknown-coff-ld"
GNU_OBJCOPY = "z80-unknown-coff-objcopy"


def run(cmd, cwd):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({r.returncode}):\n{r.stdout[:3000]}")


def write(folder, name, text):
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)


def check(morvane, seed, work):
    program = link_programs.generate(seed, grouped=True, gnu=True, start=0x4000, lines_per_part=(6, 160))
    folder = os.path.join(work, f"seed{seed}")
    os.makedirs(folder, exist_ok=True)
    objects = []
    for i, text in enumerate(link_programs.split_sources(program)):
        write(folder, f"m{i}.asm", text)
        run([morvane, "--nologo", "-f", "obj", f"m{i}.asm", f"m{i}.o"], folder)
        objects.append(f"m{i}.o")
    run([morvane, "link", "-o", "morvane.bin"] + objects, folder)

    sources, script = link_programs.gnu_sources(program)
    for i, text in enumerate(sources):
        write(folder, f"f{i}.s", text)
        run([GNU_AS, "-march=z80", "-o", f"f{i}.o", f"f{i}.s"], folder)
    write(folder, "link.ld", script)
    run([GNU_LD, "-T", "link.ld", "-o", "gnu.coff"] + [f"f{i}.o" for i in range(len(sources))], folder)
    run([GNU_OBJCOPY, "-O", "binary", "gnu.coff", "gnu.bin"], folder)

    ours = open(os.path.join(folder, "morvane.bin"), "rb").read()
    theirs = open(os.path.join(folder, "gnu.bin"), "rb").read()
    if ours != theirs:
        first = next((i for i in range(min(len(ours), len(theirs))) if ours[i] != theirs[i]),
                     min(len(ours), len(theirs)))
        raise RuntimeError(f"seed {seed}: morvane {len(ours)} bytes, GNU {len(theirs)} bytes; first difference at "
                           f"${0x4000 + first:04X} (files kept in {folder})")
    shutil.rmtree(folder)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--seeds", type=int, default=40)
    ap.add_argument("--work")
    args = ap.parse_args()
    missing = [tool for tool in (GNU_AS, GNU_LD, GNU_OBJCOPY) if shutil.which(tool) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not found (Debian package binutils-z80)")
        return 77
    return link_programs.run_seeds(check, args.morvane, args.seeds, args.work, "morvane-link-peer-",
                                   "morvane and GNU ld link the same bytes")


if __name__ == "__main__":
    sys.exit(main())
