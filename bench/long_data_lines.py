#!/usr/bin/env python3
"""Peak memory and time of morvane on very long data lines and on a build that fails early.

Generates three sources and assembles each once, its output thrown away:

  line     one DB line of --operands operands (5,000,000 by default, "0,1,2,...": a 10 MB
           line) after `org $8000`. It passes the top of memory after 32 KiB, so the build
           fails with the top-of-memory error, as it should.
  lines    about --megabytes MB (29 by default) of DB lines of 16 operands from $8000. It
           passes the top of memory after 2,048 lines, and every line after that fails.
  table    one DB line of 30,000 operands under a label: a table that fits, built.

For each it prints the peak resident memory, the wall time, and the peak per operand of the
line (or per line of the source). A statement is read a part of its line at a time and keeps
its bytes one byte each, so the long line should cost tens of bytes per operand at most, most
of it the source text itself and the copies of that line which the two diagnostics print.

    bench/long_data_lines.py [--morvane build/morvane] [--operands N] [--megabytes M] [--check]

With --check the exit status is 1 when the long line takes more than 64 bytes per operand.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def write_line(path, operands, label=""):
    with open(path, "w") as f:
        f.write(" org $8000\n")
        f.write(f"{label} db ")
        chunk = 100000
        for start in range(0, operands, chunk):
            end = min(operands, start + chunk)
            if start:
                f.write(",")
            f.write(",".join(str(i % 10) for i in range(start, end)))
        f.write("\n")


def write_lines(path, megabytes):
    line = " db " + ",".join(str(i) for i in range(16)) + "\n"
    count = megabytes * 1000000 // len(line)
    with open(path, "w") as f:
        f.write(" org $8000\n")
        for _ in range(count // 1000):
            f.write(line * 1000)
        f.write(line * (count % 1000))
    return count


def run(morvane, source, work):
    """Peak resident KiB, wall seconds and exit status of one build."""
    # Named as the folder's own file: every diagnostic keeps the name it was given.
    cmd = ["/usr/bin/time", "-f", "%M", morvane, "-n", os.path.basename(source), "out.bin"]
    start = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, cwd=work)
    wall = time.perf_counter() - start
    peak = int(r.stderr.strip().splitlines()[-1])
    status = r.returncode
    return peak, wall, status


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", default=os.path.join(os.path.dirname(__file__), "..", "build", "morvane"))
    ap.add_argument("--operands", type=int, default=5000000)
    ap.add_argument("--megabytes", type=int, default=29)
    ap.add_argument("--check", action="store_true", help="fail when the long line takes over 64 bytes an operand")
    args = ap.parse_args()
    if shutil.which("/usr/bin/time") is None:
        sys.exit("/usr/bin/time not found (Debian package time)")
    morvane = os.path.abspath(args.morvane)
    work = tempfile.mkdtemp(prefix="morvane-long-lines-")
    try:
        line = os.path.join(work, "line.asm")
        write_line(line, args.operands)
        lines = os.path.join(work, "lines.asm")
        count = write_lines(lines, args.megabytes)
        table = os.path.join(work, "table.asm")
        write_line(table, 30000, "table:")

        results = {}
        for name, source, per, unit in (("line", line, args.operands, "operand"),
                                        ("lines", lines, count, "line"),
                                        ("table", table, 30000, "operand")):
            peak, wall, status = run(morvane, source, work)
            results[name] = peak * 1024 / per
            size = os.path.getsize(source) / 1e6
            print(f"{name:6s} {size:6.1f} MB source  peak {peak / 1024:8.1f} MiB  {wall:6.2f} s  "
                  f"exit {status}  {peak * 1024 / per:7.1f} bytes per {unit}")
    finally:
        shutil.rmtree(work)
    if args.check and results["line"] > 64:
        print(f"the long line takes {results['line']:.1f} bytes per operand, more than 64")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
