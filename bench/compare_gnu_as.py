#!/usr/bin/env python3
"""Times morvane against GNU as for z80 on the same generated instruction mix.

Generates eight sources of about 25,000 lines each (labels every few lines, jr/jp/call
to labels, indexed forms; each assembles to less than 64 KiB), assembles all eight with
each tool in one run, and reports wall time, the ratio and peak memory.

    bench/compare_gnu_as.py [--morvane build/morvane] [--files 8] [--lines 25000]
"""
import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

REGS = ["b", "c", "d", "e", "h", "l", "a"]
PAIRS = ["bc", "de", "hl"]


def instruction(rng, label_here, labels_near, labels_far):
    kind = rng.randrange(16)
    r1, r2 = rng.choice(REGS), rng.choice(REGS)
    if kind == 0:
        return f"ld {r1},{r2}"
    if kind == 1:
        return f"ld {r1},{rng.randrange(256)}"
    if kind == 2:
        return f"ld {rng.choice(PAIRS)},{rng.randrange(65536)}"
    if kind == 3:
        return f"add a,{r2}"
    if kind == 4:
        return f"ld {r1},(ix+{rng.randrange(-128, 128)})"
    if kind == 5:
        return f"ld (iy+{rng.randrange(-128, 128)}),{r2}"
    if kind == 6:
        return f"jr {rng.choice(labels_near)}"
    if kind == 7:
        return f"jp {rng.choice(labels_far)}"
    if kind == 8:
        return f"call {rng.choice(labels_far)}"
    if kind == 9:
        return f"inc {rng.choice(PAIRS)}"
    if kind == 10:
        return f"and (hl)"
    if kind == 11:
        return f"bit {rng.randrange(8)},(ix+{rng.randrange(-128, 128)})"
    if kind == 12:
        return f"djnz {rng.choice(labels_near)}"
    if kind == 13:
        return f"push {rng.choice(PAIRS)}"
    if kind == 14:
        return f"ex de,hl"
    return f"cp {rng.randrange(256)}"


def generate(path, lines, seed):
    rng = random.Random(seed)
    out = []
    label_count = lines // 5 + 1
    names = [f"l{seed}_{i}" for i in range(label_count)]
    n = 0
    for i in range(label_count):
        out.append(f"{names[i]}:")
        near = [names[j] for j in range(max(0, i - 2), min(label_count, i + 3))]
        for _ in range(4):
            out.append("    " + instruction(rng, names[i], near, names))
            n += 1
        if n >= lines:
            break
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def run_all(cmds):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    for cmd in cmds:
        r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode != 0:
            sys.exit(f"{' '.join(cmd)} failed:\n{r.stderr.decode()[:2000]}")
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return elapsed, after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime


def peak_kib(cmd):
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    return int(r.stderr.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", default=os.path.join(os.path.dirname(__file__), "..", "build", "morvane"))
    ap.add_argument("--gnu-as", default="z80-unknown-coff-as")
    ap.add_argument("--files", type=int, default=8)
    ap.add_argument("--lines", type=int, default=25000)
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    if shutil.which(args.gnu_as) is None:
        sys.exit(f"{args.gnu_as} not found (Debian package binutils-z80)")
    work = tempfile.mkdtemp(prefix="morvane-bench-")
    sources = []
    for i in range(args.files):
        src = os.path.join(work, f"mix{i}.asm")
        generate(src, args.lines, i + 1)
        sources.append(src)
    mv_cmds = [[args.morvane, s, s[:-4] + ".bin"] for s in sources]
    as_cmds = [[args.gnu_as, "-march=z80n", "-o", s[:-4] + ".o", s] for s in sources]
    run_all(mv_cmds)  # warm-up, and a check that both accept the sources
    run_all(as_cmds)
    sizes = [os.path.getsize(s[:-4] + ".bin") for s in sources]
    best = {"morvane": None, "gnu as": None}
    for _ in range(args.repeat):
        for name, cmds in (("morvane", mv_cmds), ("gnu as", as_cmds)):
            wall, cpu = run_all(cmds)
            if best[name] is None or wall < best[name][0]:
                best[name] = (wall, cpu)
    mv_peak = max(peak_kib(c) for c in mv_cmds)
    as_peak = max(peak_kib(c) for c in as_cmds)
    lines = sum(1 for s in sources for _ in open(s))
    print(f"{args.files} files, {lines} lines, {min(sizes)}..{max(sizes)} bytes of code each")
    for name in best:
        wall, cpu = best[name]
        print(f"{name:8s} {wall * 1000:8.1f} ms wall {cpu * 1000:8.1f} ms cpu")
    print(f"peak memory: morvane {mv_peak} KiB, gnu as {as_peak} KiB")
    ratio = best["morvane"][0] / best["gnu as"][0]
    print(f"ratio morvane / gnu as (wall): {ratio:.3f}  (target <= 0.5)")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
