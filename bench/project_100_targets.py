#!/usr/bin/env python3
"""Measures what planning a project costs against building it.

Writes a project of N targets (100 by default), each a small source of its own with its own
output, every target depending on the one before it, and times three runs of morvane in the
project's folder, alternating between them so that a loaded machine slows them alike:

  start-up   `morvane -n -V`: the process alone, no project read;
  planning   `morvane -n --only <no such target>`: start-up, reading morvane.toml, layering the
             settings and planning every target, then the build stops at the target selection,
             before the first assembly;
  build      `morvane -n`: the whole build of every target.

The planning share is (planning - start-up) / build, on medians of processor time (user and
system) and of wall time. Target: under 5 %.

    bench/project_100_targets.py --morvane build/morvane [--targets 100] [--runs 30]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = """\
; target {index}
    org $8000 + {index} * 64
start_{index}:
    ld hl, table_{index}
    ld b, 8
loop_{index}:
    ld a, (hl)
    add a, {index} & $3f
    ld (hl), a
    inc hl
    djnz loop_{index}
    ret
table_{index}:
    db 1, 2, 3, 4, 5, 6, 7, 8
    dw start_{index}, loop_{index}
"""


def write_project(folder, count):
    os.makedirs(os.path.join(folder, "src"), exist_ok=True)
    lines = ['[project]\nname = "bench"\nversion = "1.0"\n\n[assembler]\norigin = 0x8000\n']
    for i in range(count):
        name = f"t{i:03d}"
        with open(os.path.join(folder, "src", name + ".asm"), "w") as f:
            f.write(SOURCE.format(index=i))
        lines.append(f'[[target]]\nname = "{name}"\nmain = "src/{name}.asm"\noutput = "out/{name}.bin"\n')
        if i > 0:
            lines.append(f'depends = ["t{i - 1:03d}"]\n')
        lines.append("\n")
    os.makedirs(os.path.join(folder, "out"), exist_ok=True)
    with open(os.path.join(folder, "morvane.toml"), "w") as f:
        f.write("".join(lines))


def run_once(cmd, expect, cwd):
    """One run: (wall seconds, processor seconds); the exit status must be `expect`."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != expect:
        sys.exit(f"{' '.join(cmd)} exited with {code}, expected {expect}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--morvane", required=True)
    parser.add_argument("--targets", type=int, default=100)
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()
    morvane = os.path.abspath(args.morvane)

    with tempfile.TemporaryDirectory(prefix="morvane_project_bench_") as folder:
        write_project(folder, args.targets)
        runs = {
            "start-up": ([morvane, "-n", "-V"], 0),
            "planning": ([morvane, "-n", "--only", "no-such-target"], 1),
            "build": ([morvane, "-n"], 0),
        }
        # The planning run must really stop at the selection, and the build must build.
        check = subprocess.run(runs["planning"][0], cwd=folder, capture_output=True, text=True)
        if "no-such-target" not in check.stdout + check.stderr:
            sys.exit("the planning run did not stop at the target selection:\n" + check.stdout + check.stderr)
        run_once(*runs["build"], cwd=folder)
        if len(os.listdir(os.path.join(folder, "out"))) != args.targets:
            sys.exit("the build did not write every target's output")

        walls = {name: [] for name in runs}
        cpus = {name: [] for name in runs}
        names = list(runs)
        for round_index in range(args.runs):
            for k in range(len(names)):
                name = names[(round_index + k) % len(names)]
                wall, cpu = run_once(*runs[name], cwd=folder)
                walls[name].append(wall)
                cpus[name].append(cpu)

    print(f"{args.targets} targets, chained dependencies, {args.runs} runs each (medians)")
    for name in names:
        print(f"  {name:9s} wall {statistics.median(walls[name]) * 1000:8.2f} ms"
              f"   processor {statistics.median(cpus[name]) * 1000:8.2f} ms")
    for label, table in (("processor", cpus), ("wall", walls)):
        start = statistics.median(table["start-up"])
        plan = statistics.median(table["planning"])
        build = statistics.median(table["build"])
        share = max(plan - start, 0.0) / build * 100
        print(f"  planning share ({label}): {share:.2f} % of the build"
              f"  (with start-up: {plan / build * 100:.2f} %)")


if __name__ == "__main__":
    main()
