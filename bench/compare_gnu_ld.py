#!/usr/bin/env python3
"""Times assembling to objects and linking with morvane against GNU as and GNU ld for z80.

Generates 64 sources of about 400 statement lines each for a machine without ROM (together
filling most of the 64 KiB map), whose labels and constants are referenced from the other files
at random: ld, jp, call, dw, low and high bytes, jr and djnz across files, and constants.
Each tool chain assembles all 64 to objects and links them into a flat binary in one run
(GNU: as, ld with a script placing the sections in file order, objcopy to a binary); the two
binaries must be the same. Reports wall and CPU time of the best run, the ratio, and the peak
memory of the largest single step of each.

A second row times the route of a morvane.toml project: 64 object targets and one link target
that depends on them, built by one `morvane` run in the project's folder (targets are built one
after the other, so GNU's side stays one `as` per file, then ld, one at a time).

    bench/compare_gnu_ld.py [--morvane build/morvane] [--files 64] [--lines 400] [--repeat 3]
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
import link_programs  # noqa: E402


def run_all(cmds, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    for cmd in cmds:
        r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode != 0:
            sys.exit(f"{' '.join(cmd)} failed:\n{r.stderr.decode()[:2000]}")
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return elapsed, after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime


def peak_kib(cmds, cwd):
    peak = 0
    for cmd in cmds:
        r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
        peak = max(peak, int(r.stderr.strip().splitlines()[-1]))
    return peak


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", default=os.path.join(os.path.dirname(__file__), "..", "build", "morvane"))
    ap.add_argument("--files", type=int, default=64)
    ap.add_argument("--lines", type=int, default=400)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    for tool in ("z80-unknown-coff-as", "z80-unknown-coff-ld", "z80-unknown-coff-objcopy"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} not found (Debian package binutils-z80)")
    morvane = os.path.abspath(args.morvane)

    program = link_programs.generate(args.seed, files=args.files, parts_per_file=(1, 1),
                                     lines_per_part=(args.lines * 9 // 10, args.lines * 11 // 10), start=0,
                                     gnu=True)
    work = tempfile.mkdtemp(prefix="morvane-bench-link-")
    lines = 0
    for i, text in enumerate(link_programs.split_sources(program, head=["    DEVICE generic"])):
        with open(os.path.join(work, f"m{i}.asm"), "w") as f:
            f.write(text)
        lines += text.count("\n")
    sources, script = link_programs.gnu_sources(program)
    for i, text in enumerate(sources):
        with open(os.path.join(work, f"f{i}.s"), "w") as f:
            f.write(text)
    with open(os.path.join(work, "link.ld"), "w") as f:
        f.write(script)

    n = len(sources)
    def listed(prefix, suffix=""):
        return ", ".join(f'"{prefix}{i}{suffix}"' for i in range(n))
    project = [f'[[target]]\nname = "m{i}"\nmain = "m{i}.asm"\noutput = "p{i}.o"\nformat = "obj"\n' for i in range(n)]
    project.append('[[target]]\nname = "image"\nlink = true\noutput = "project.bin"\n'
                   f'objects = [{listed("p", ".o")}]\ndepends = [{listed("m")}]\n')
    with open(os.path.join(work, "morvane.toml"), "w") as f:
        f.write("\n".join(project))
    mv_assemble = [[morvane, "--nologo", "-f", "obj", f"m{i}.asm", f"m{i}.o"] for i in range(n)]
    mv_link = [[morvane, "link", "-o", "morvane.bin"] + [f"m{i}.o" for i in range(n)]]
    mv_project = [[morvane, "--nologo"]]
    gnu_assemble = [["z80-unknown-coff-as", "-march=z80", "-o", f"f{i}.o", f"f{i}.s"] for i in range(n)]
    gnu_link = [["z80-unknown-coff-ld", "-T", "link.ld", "-o", "gnu.coff"] + [f"f{i}.o" for i in range(n)],
                ["z80-unknown-coff-objcopy", "-O", "binary", "gnu.coff", "gnu.bin"]]

    # Warm-up, and the check that both link the same bytes.
    run_all(mv_assemble + mv_link, work)
    run_all(gnu_assemble + gnu_link, work)
    run_all(mv_project, work)
    ours = open(os.path.join(work, "morvane.bin"), "rb").read()
    theirs = open(os.path.join(work, "gnu.bin"), "rb").read()
    if ours != theirs:
        sys.exit(f"the binaries differ: morvane {len(ours)} bytes, GNU {len(theirs)} bytes (kept in {work})")
    if open(os.path.join(work, "project.bin"), "rb").read() != ours:
        sys.exit(f"the project's binary differs from the one linked by hand (kept in {work})")

    best = {}
    for _ in range(args.repeat):
        for name, assemble, link in (("morvane", mv_assemble, mv_link), ("gnu", gnu_assemble, gnu_link)):
            a_wall, a_cpu = run_all(assemble, work)
            l_wall, l_cpu = run_all(link, work)
            total = a_wall + l_wall
            if name not in best or total < best[name]["total"]:
                best[name] = {"total": total, "cpu": a_cpu + l_cpu, "assemble": a_wall, "link": l_wall}
        wall, cpu = run_all(mv_project, work)
        if "project" not in best or wall < best["project"]["total"]:
            best["project"] = {"total": wall, "cpu": cpu}

    print(f"{n} files, {lines} lines, {len(ours)} bytes linked")
    for name in ("morvane", "gnu"):
        b = best[name]
        print(f"{name:8s} {b['total'] * 1000:8.1f} ms wall ({b['assemble'] * 1000:7.1f} assemble, "
              f"{b['link'] * 1000:6.1f} link) {b['cpu'] * 1000:8.1f} ms cpu")
    b = best["project"]
    print(f"{'project':8s} {b['total'] * 1000:8.1f} ms wall (one morvane run: {n} object targets, one link target) "
          f"{b['cpu'] * 1000:8.1f} ms cpu")
    mv_peak = peak_kib(mv_assemble + mv_link, work)
    gnu_peak = peak_kib(gnu_assemble + gnu_link, work)
    print(f"peak memory of one step: morvane {mv_peak} KiB, gnu {gnu_peak} KiB; "
          f"the project run {peak_kib(mv_project, work)} KiB")
    print(f"link step alone: morvane {peak_kib(mv_link, work)} KiB, gnu ld {peak_kib(gnu_link[:1], work)} KiB")
    ratio = best["morvane"]["total"] / best["gnu"]["total"]
    print(f"ratio morvane / gnu (wall): {ratio:.3f}  (target <= 0.5)")
    ratio = best["project"]["total"] / best["gnu"]["total"]
    print(f"ratio morvane project run / gnu (wall): {ratio:.3f}  (target <= 0.5)")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
