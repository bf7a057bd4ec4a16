#!/usr/bin/env python3
"""Times morvane against GNU as for z80 on the same generated instruction mix.

Generates eight sources of about 25,000 lines each (labels every few lines, jr/jp/call
to labels, indexed forms; each assembles to less than 64 KiB), assembles all eight with
each tool in one run, and reports wall time, the ratio and peak memory.

    bench/compare_gnu_as.py [--morvane build/morvane] [--files 8] [--lines 25000]

With --paged it times one source of 200,000 instruction lines for the zxnext device instead,
placed page by page (`page n, 2` before each 8 KiB block) so that the program is larger than
64 KiB. GNU as gets the same instruction and label lines; in place of each page line it opens a
section of its own, which keeps every address it settles below 64 KiB as the page does.

    bench/compare_gnu_as.py --paged [--paged-lines 200000]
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

# The builds timed here leave out the update check a real build may run once a week.
os.environ.setdefault("MORVANE_NO_UPDATE_CHECK", "1")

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


# Label groups (a label and four instructions, at most 16 bytes) per 8 KiB page: 480 groups
# stay below 7,700 bytes, so no block overflows its page.
GROUPS_PER_PAGE = 480
FIRST_PAGE = 16


def generate_paged(mv_path, as_path, lines, seed):
    """One zxnext source for morvane (device and page lines) and the same instruction and
    label lines for GNU as, one section per page. jr and djnz only reach labels of their own
    page block."""
    rng = random.Random(seed)
    label_count = (lines + 3) // 4  # every label is defined: jp and call may name any of them
    names = [f"p_{i}" for i in range(label_count)]
    mv = ["!device zxnext"]
    gas = []
    for i in range(label_count):
        block, first = divmod(i, GROUPS_PER_PAGE)
        if first == 0:
            mv.append(f"    page {FIRST_PAGE + block}, 2")
            gas.append(f"    .section .page{FIRST_PAGE + block}")
        lo = i - first
        hi = min(label_count, lo + GROUPS_PER_PAGE)
        near = [names[j] for j in range(max(lo, i - 2), min(hi, i + 3))]
        mv.append(f"{names[i]}:")
        gas.append(f"{names[i]}:")
        for _ in range(4):
            line = "    " + instruction(rng, names[i], near, names)
            mv.append(line)
            gas.append(line)
    with open(mv_path, "w") as f:
        f.write("\n".join(mv) + "\n")
    with open(as_path, "w") as f:
        f.write("\n".join(gas) + "\n")
    return (label_count + GROUPS_PER_PAGE - 1) // GROUPS_PER_PAGE


def run_paged(args):
    work = tempfile.mkdtemp(prefix="morvane-bench-paged-")
    mv_src = os.path.join(work, "paged.asm")
    as_src = os.path.join(work, "paged_gas.s")
    pages = generate_paged(mv_src, as_src, args.paged_lines, 1)
    # A flat binary cannot hold pages; the NEX image stores each bank.
    mv_cmd = [args.morvane, mv_src, os.path.join(work, "paged.nex")]
    as_cmd = [args.gnu_as, "-march=z80n", "-o", os.path.join(work, "paged.o"), as_src]
    print(f"1 file, {args.paged_lines} instruction lines on zxnext over {pages} pages of 8 KiB")
    r = subprocess.run(mv_cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        # Paging may not be built yet: say so plainly and still time GNU as for reference.
        print(f"morvane rejected the paged source (exit {r.returncode}); first lines of its output:")
        for line in r.stdout.decode(errors="replace").splitlines()[:12]:
            print(f"    {line}")
        wall, cpu = run_all([as_cmd])
        print(f"gnu as   {wall * 1000:8.1f} ms wall {cpu * 1000:8.1f} ms cpu, peak {peak_kib(as_cmd)} KiB")
        shutil.rmtree(work)
        sys.exit(1)
    run_all([as_cmd])
    best = best_times([mv_cmd], [as_cmd], args.repeat)
    report(best, peak_kib(mv_cmd), peak_kib(as_cmd))
    shutil.rmtree(work)


def best_times(mv_cmds, as_cmds, repeat):
    """The fastest of `repeat` runs of each tool's commands, as (wall, cpu) seconds."""
    best = {"morvane": None, "gnu as": None}
    for _ in range(repeat):
        for name, cmds in (("morvane", mv_cmds), ("gnu as", as_cmds)):
            wall, cpu = run_all(cmds)
            if best[name] is None or wall < best[name][0]:
                best[name] = (wall, cpu)
    return best


def report(best, mv_peak, as_peak):
    for name in best:
        wall, cpu = best[name]
        print(f"{name:8s} {wall * 1000:8.1f} ms wall {cpu * 1000:8.1f} ms cpu")
    print(f"peak memory: morvane {mv_peak} KiB, gnu as {as_peak} KiB")
    ratio = best["morvane"][0] / best["gnu as"][0]
    print(f"ratio morvane / gnu as (wall): {ratio:.3f}  (target <= 0.5)")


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
    ap.add_argument("--paged", action="store_true", help="one paged zxnext source instead of the mixes")
    ap.add_argument("--paged-lines", type=int, default=200000)
    args = ap.parse_args()
    if shutil.which(args.gnu_as) is None:
        sys.exit(f"{args.gnu_as} not found (Debian package binutils-z80)")
    if args.paged:
        run_paged(args)
        return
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
    best = best_times(mv_cmds, as_cmds, args.repeat)
    lines = sum(1 for s in sources for _ in open(s))
    print(f"{args.files} files, {lines} lines, {min(sizes)}..{max(sizes)} bytes of code each")
    report(best, max(peak_kib(c) for c in mv_cmds), max(peak_kib(c) for c in as_cmds))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
