#!/usr/bin/env python3
"""Times several builds of morvane side by side on the same inputs.

Each build is a name, a morvane program and optionally environment settings for it. The
inputs are those of compare_gnu_as.py: a one-line source (start-up), one 25,000-line
instruction mix and the 200,000-line paged zxnext source. Runs alternate between the builds,
one run of each in turn with the starting build rotating, so that a loaded machine slows them
all alike. Reports per input and build the median wall time, the spread (the middle half of
the runs, and the fastest), the ratio of medians to the first build, the median processor
time (user and system), and the medians of peak resident memory and of minor page faults
over a few runs under /usr/bin/time. Every build must write the same bytes as the first.

    bench/compare_builds.py --build plain build-plain/morvane \\
        --build hardened build/morvane \\
        --build heap-off build/morvane MORVANE_HEAP_PAGES=off [--rounds-mix 100]
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The builds timed here leave out the update check a real build may run once a week.
os.environ.setdefault("MORVANE_NO_UPDATE_CHECK", "1")

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import compare_gnu_as as sources  # noqa: E402


def run_once(cmd, env, cwd):
    """One run: (wall seconds, processor seconds)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(cmd)} exited with {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime


def memory(cmd, env, cwd, runs=5):
    """Medians of peak resident KiB and minor faults. A child of this process would count the
    interpreter's own memory as its peak, so a small program starts it and measures."""
    peaks, faults = [], []
    for _ in range(runs):
        r = subprocess.run(["/usr/bin/time", "-f", "%M %R"] + cmd, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True, check=True)
        peak, fault = r.stderr.strip().splitlines()[-1].split()
        peaks.append(int(peak))
        faults.append(int(fault))
    return statistics.median(peaks), statistics.median(faults)


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", nargs="+", action="append", required=True, metavar="NAME PROGRAM [VAR=VALUE]",
                    help="a build: its name, its morvane program and environment settings")
    ap.add_argument("--rounds-one", type=int, default=300)
    ap.add_argument("--rounds-mix", type=int, default=100)
    ap.add_argument("--rounds-paged", type=int, default=30)
    ap.add_argument("--inputs", default="one,mix,paged")
    args = ap.parse_args()

    builds = []
    for spec in args.build:
        if len(spec) < 2 or any("=" not in s for s in spec[2:]):
            sys.exit(f"--build wants NAME PROGRAM [VAR=VALUE ...], got {' '.join(spec)}")
        env = dict(os.environ)
        env.update(s.split("=", 1) for s in spec[2:])
        builds.append((spec[0], os.path.abspath(spec[1]), env))

    work = tempfile.mkdtemp(prefix="morvane-builds-")
    with open(os.path.join(work, "one.asm"), "w") as f:
        f.write(" nop\n")
    sources.generate(os.path.join(work, "mix.asm"), 25000, 1)
    sources.generate_paged(os.path.join(work, "paged.asm"), os.path.join(work, "paged_gas.s"), 200000, 1)
    inputs = {
        "one": ("one.asm", "bin", args.rounds_one, "one-line source (start-up)"),
        "mix": ("mix.asm", "bin", args.rounds_mix, "25,000-line instruction mix"),
        "paged": ("paged.asm", "nex", args.rounds_paged, "200,000-line paged zxnext source, NEX output"),
    }
    for key in args.inputs.split(","):
        src, ext, rounds, title = inputs[key]
        # Each build writes its own output; all of them must hold the same bytes.
        outputs = [os.path.join(work, f"{key}.{i}.{ext}") for i in range(len(builds))]
        cmds = [[prog, src, out] for (_, prog, _), out in zip(builds, outputs)]
        for cmd, (_, _, env) in zip(cmds, builds):
            run_once(cmd, env, work)  # warm-up
        for i, out in enumerate(outputs[1:], 1):
            if not filecmp.cmp(outputs[0], out, shallow=False):
                sys.exit(f"{builds[i][0]} writes other bytes than {builds[0][0]} for {src}")
        samples = [[] for _ in builds]
        for r in range(rounds):
            for k in range(len(builds)):
                i = (r + k) % len(builds)
                samples[i].append(run_once(cmds[i], builds[i][2], work))
        print(f"\n{title}: {rounds} runs of each build, alternating")
        print(f"{'build':18s} {'median':>9s} {'middle half':>17s} {'fastest':>8s} {'ratio':>6s} "
              f"{'cpu':>9s} {'peak KiB':>9s} {'minflt':>7s}")
        base = None
        for (name, _, env), cmd, runs in zip(builds, cmds, samples):
            walls = [w * 1000 for w, _ in runs]
            med = statistics.median(walls)
            lo, hi = quartiles(walls)
            base = base or med
            cpu = statistics.median(c * 1000 for _, c in runs)
            rss, flt = memory(cmd, env, work)
            print(f"{name:18s} {med:7.2f}ms {lo:7.2f}–{hi:7.2f}ms {min(walls):6.2f}ms {med / base:6.2f} "
                  f"{cpu:7.2f}ms {rss:9.0f} {flt:7.0f}")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
