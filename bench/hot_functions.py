#!/usr/bin/env python3
"""Writes cmake/hot-functions-<build type>.txt: the functions that a typical build of morvane runs.

morvane runs once per source file, and most of its start-up is the kernel mapping the
program's code. The linker lays these functions out side by side (see CMakeLists.txt), so
that a run touches a few hundred KiB of code instead of most of the program. The list is
found by running the built morvane under callgrind on a one-line source, a generated
instruction mix, a generated paged zxnext source, and the object assemblies and the link of a
small generated program of several files. The C library picks one of several
versions of its string functions for the processor it runs on, and callgrind's processor is
not the one of a real run: every version of a string function that a run calls is listed.
A stale list costs speed and memory: the linker skips names that no longer exist, and the
test build.hot_functions counts them and fails when more than 5% of the list is missing. Run
it after large changes, once for each build type that has a list (the build type is read from
the CMakeCache.txt beside the program; each build type inlines and clones functions in its
own way, so their names differ):

    python3 bench/hot_functions.py [build/morvane]          # cmake/hot-functions-relwithdebinfo.txt
    python3 bench/hot_functions.py build-rel/morvane        # cmake/hot-functions-release.txt

The list of a build type that had none is taken up when that build is configured again.

Needs valgrind. The program must keep its symbol names (not stripped).
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import compare_gnu_as as sources  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
import link_programs  # noqa: E402

# A processor-specific version of a C library string function: __memset_avx2_unaligned_erms.
VARIANT = re.compile(r"__([a-z0-9]+?)_(?:sse|ssse|avx|evex|erms)")
# memcpy and mempcpy share their code with memmove.
SHARED = {"memcpy": "memmove", "mempcpy": "memmove"}


def executed_functions(morvane, args, work, tag):
    out = os.path.join(work, f"cg.{tag}")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}",
                    morvane] + args, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    listing = subprocess.run(["callgrind_annotate", "--threshold=100", out], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, check=True).stdout
    names = []
    binary = os.path.realpath(morvane)
    for line in listing.splitlines():
        if not line.endswith(f"[{binary}]"):
            continue
        m = re.match(r"\s*[\d,]+\s+(?:\([^)]*\)\s+)?(?:[^:\s]*:)?(\S+) \[", line)
        if m and not m.group(1).startswith(("0x", "(")):
            # callgrind marks a function's further contexts (recursion levels) with 'N.
            names.append(re.sub(r"'\d+$", "", m.group(1)))
    return names


def symbol_names(morvane, functions):
    """The executed functions, each once, and every version of the string functions among them."""
    families = set()
    for f in functions:
        m = VARIANT.match(f)
        if m:
            families.add(m.group(1))
            families.add(SHARED.get(m.group(1), m.group(1)))
    listing = subprocess.run(["nm", "--defined-only", morvane], stdout=subprocess.PIPE, text=True, check=True).stdout
    variants = []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tT":
            m = VARIANT.match(parts[2])
            if m and m.group(1) in families:
                variants.append(parts[2])
    seen, out = set(), []
    for name in functions + sorted(variants):
        if name not in seen:
            seen.add(name)
            out.append(name)
    return out


def build_type(morvane):
    """The lower-case CMAKE_BUILD_TYPE of the build that made the program."""
    cache = os.path.join(os.path.dirname(morvane), "CMakeCache.txt")
    with open(cache) as f:
        for line in f:
            if line.startswith("CMAKE_BUILD_TYPE:"):
                # A build configured without a type gets the project's default one.
                return line.split("=", 1)[1].strip().lower() or "relwithdebinfo"
    sys.exit(f"no CMAKE_BUILD_TYPE in {cache}")


def main():
    morvane = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "morvane"))
    # Read before the runs: a program without its build folder has no list to write.
    target = os.path.join(HERE, "..", "cmake", f"hot-functions-{build_type(morvane)}.txt")
    with tempfile.TemporaryDirectory(prefix="morvane-hot-") as work:
        with open(os.path.join(work, "one.asm"), "w") as f:
            f.write(" nop\n")
        sources.generate(os.path.join(work, "mix.asm"), 25000, 1)
        sources.generate_paged(os.path.join(work, "paged.asm"), os.path.join(work, "paged.s"), 50000, 1)
        functions = []
        # Start-up first: what every run touches lies together at the front.
        functions += executed_functions(morvane, ["one.asm", "one.bin"], work, "one")
        functions += executed_functions(morvane, ["mix.asm", "mix.bin"], work, "mix")
        functions += executed_functions(morvane, ["-u", "mix.asm", "mix2.bin", "--sld", "mix.sld"], work, "mixu")
        functions += executed_functions(morvane, ["paged.asm", "paged.nex", "--sld", "paged.sld"], work, "paged")
        # Objects and their link, as a build of many small sources runs them.
        program = link_programs.generate(1, files=4, parts_per_file=(1, 1), lines_per_part=(300, 400), start=0,
                                         gnu=True)
        objects = []
        for i, text in enumerate(link_programs.split_sources(program, head=["    DEVICE generic"])):
            with open(os.path.join(work, f"m{i}.asm"), "w") as f:
                f.write(text)
            functions += executed_functions(morvane, ["-f", "obj", f"m{i}.asm", f"m{i}.o"], work, f"obj{i}")
            objects.append(f"m{i}.o")
        functions += executed_functions(morvane, ["link", "-o", "linked.bin"] + objects, work, "link")
    names = symbol_names(morvane, functions)
    with open(target + ".tmp", "w") as f:
        f.write("\n".join(names) + "\n")
    os.replace(target + ".tmp", target)
    print(f"{len(names)} functions written to {os.path.relpath(target)}")


if __name__ == "__main__":
    main()
