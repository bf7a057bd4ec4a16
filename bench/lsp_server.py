#!/usr/bin/env python3
"""The language server on large and broken documents, driven over pipes like an editor.

Runs the real `morvane --lsp` with generated documents of 10,000, 50,000 and 100,000 lines and
compares it with a cold `morvane -n doc.asm out.bin` of the same text. Per size it reports the
median time from a change to its diagnostics (against the cold build), the median hover,
definition and empty-prefix completion, the time from the last of ten changes sent back to
back to the diagnostics of that last version (against one analysis), and the server's memory
per document line (against the build's): what it holds once idle and its peak over the
changes, each less its memory before the document opened, against the build's peak less that
of a one-line build. Then the 200,000-line document whose code runs past
$FFFF (time to the first publication and peak memory against the build), the server's memory
over 500 edits (a leak shows as growth), and with --huge the 6.3-million-line document that
must end with a diagnostic.

With --callgrind it counts instructions instead of timing (for a shared, loaded machine): per
size, the server's instructions for one change (a run with a few changes less a run with
none, over the number of changes), one empty-prefix completion the same way, and a cold
build, each under valgrind's callgrind; the ratios are the ones the timings give.

    bench/lsp_server.py [--morvane build/morvane] [--sizes 10000,50000,100000] [--huge]
    bench/lsp_server.py --callgrind [--sizes 10000,50000,100000]
"""
import argparse
import json
import os
import queue
import resource
import statistics
import subprocess
import sys
import tempfile
import threading
import time

os.environ.setdefault("MORVANE_NO_UPDATE_CHECK", "1")
HERE = os.path.dirname(os.path.abspath(__file__))
# A little more than the server's wait with no message before it gives its free memory back.
IDLE_RELEASE_S = 2.5


def make_source(lines, variant=0):
    """Constants, then routines in modules of 100; each routine defines constants from the
    table, loads one and calls the routine before it. Five bytes of code per twelve lines keep
    100,000 lines below the top of memory."""
    out = ["\torg $4000"]
    constants = lines // 10
    out += [f"CONST_{i} equ {i % 200}" for i in range(constants)]
    r = 0
    while len(out) < lines:
        if r % 100 == 0:
            out.append(f"\tmodule m{r // 100}")
        out.append(f"; routine {r}")
        out.append(f"routine_{r}:")
        out.append(f"A_{r} equ @CONST_{r % constants} + 1")
        out.append(f"B_{r} equ A_{r} * 2")
        out.append(f"C_{r} equ B_{r} - A_{r}")
        out.append(f"D_{r} equ C_{r} | 1")
        out.append(f".loop:\tld b, A_{r}")
        out.append("\tnop" if r % 100 == 0 else f"\tcall routine_{r - 1}")
        out.append(f"E_{r} equ D_{r} + 3")
        out.append(f"F_{r} equ E_{r} ^ B_{r}")
        out.append("")
        if r % 100 == 99:
            out.append("\tendmodule")
        r += 1
    if r % 100 != 0:
        out.append("\tendmodule")
    mid = len(out) // 2
    while not out[mid].startswith(".loop:"):
        mid += 1
    return "\n".join(out) + "\n", mid


def with_error(text, mid, k):
    """The text with an undefined name on the middle line: the diagnostics tell the version."""
    lines = text.split("\n")
    lines[mid] = f".loop:\tld b, missing_{k}"
    return "\n".join(lines)


def cold_build(morvane, path, runs=3):
    """Median wall time of `morvane -n`, and its peak memory. Its diagnostics go to a pipe this
    process reads, as the server's do, not to /dev/null: each side writes what it reports to a
    reader that takes it (the build writes them to standard output, its other reports to
    standard error: both go to the one pipe). The peak memory comes from one more run under /usr/bin/time: a
    child this process starts itself reports the larger of its own peak and this process's
    (Python starts it by vfork, and the peak survives the exec)."""
    times = []
    out = path + ".bin"
    command = [morvane, "-n", path, out]
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        while proc.stdout.read(1 << 20):
            pass
        proc.wait()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), peak_of(command)


def peak_of(command):
    """The peak resident memory of a command in MiB, from /usr/bin/time."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return int(report.read().split()[-1]) / 1024


def build_baseline(morvane, root):
    """The peak memory of a cold build of a one-line source: the program's own, which no
    document line adds to (the server's figure likewise leaves out its memory before the
    document opens)."""
    path = os.path.join(root, "one_line.asm")
    with open(path, "w") as f:
        f.write("\tnop\n")
    return peak_of([morvane, "-n", path, path + ".bin"])


def minor_faults(pid):
    """The minor page faults of a process so far (all its threads)."""
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[7])


def proc_status(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024  # MiB
    return 0.0


class Server:
    def __init__(self, morvane, root, wrapper=()):
        self.proc = subprocess.Popen(list(wrapper) + [morvane, "--lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, cwd=root)
        self.inbox = queue.Queue()
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()
        self.request("initialize", {"processId": None, "rootUri": "file://" + root, "capabilities": {}})
        self.notify("initialized", {})

    def _read(self):
        stream = self.proc.stdout
        while True:
            length = None
            while True:
                line = stream.readline()
                if not line:
                    self.inbox.put((time.perf_counter(), None))
                    return
                line = line.strip()
                if not line:
                    break
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            body = stream.read(length)
            self.inbox.put((time.perf_counter(), body))

    @staticmethod
    def frame(message):
        body = json.dumps(message).encode()
        return b"Content-Length: %d\r\n\r\n" % len(body) + body

    def send(self, message):
        self.send_frame(self.frame(message))

    def send_frame(self, frame):
        """Writes a message framed beforehand: a timed change starts its clock after the client
        has made its JSON, so that what is timed is the server's."""
        self.proc.stdin.write(frame)
        self.proc.stdin.flush()

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params):
        self.next_id += 1
        mine = self.next_id
        start = time.perf_counter()
        self.send({"jsonrpc": "2.0", "id": mine, "method": method, "params": params})
        while True:
            when, body = self.inbox.get()
            if body is None:
                raise RuntimeError("the server ended")
            message = json.loads(body)
            if message.get("id") == mine:
                return (when - start) * 1000, message.get("result")

    def wait_publish(self, uri, accept=lambda diagnostics: True, timeout=3600):
        """The time and diagnostics of the next publication for `uri` that `accept` takes."""
        deadline = time.perf_counter() + timeout
        while True:
            when, body = self.inbox.get(timeout=max(0.1, deadline - time.perf_counter()))
            if body is None:
                raise RuntimeError("the server ended")
            if b"publishDiagnostics" not in body[:200] and b"publishDiagnostics" not in body[-4096:]:
                continue
            message = json.loads(body)
            if message.get("method") == "textDocument/publishDiagnostics" and message["params"]["uri"] == uri:
                if accept(message["params"]["diagnostics"]):
                    return when, message["params"]["diagnostics"]

    def rss(self):
        return proc_status(self.proc.pid, "VmRSS")

    def peak(self):
        return proc_status(self.proc.pid, "VmHWM")

    def close(self):
        try:
            self.request("shutdown", None)
            self.notify("exit", None)
            self.proc.wait(timeout=30)
        except Exception:
            self.proc.kill()
            self.proc.wait()


def position(uri, line, character):
    return {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}


def bench_size(morvane, root, lines, baseline, edits=9, queries=21):
    text, mid = make_source(lines)
    path = os.path.join(root, f"doc_{lines}.asm")
    with open(path, "w") as f:
        f.write(text)
    uri = "file://" + path
    build_ms, build_rss = cold_build(morvane, path)

    server = Server(morvane, root)
    idle = server.rss()
    # Every version names an undefined name of its own, so that it has diagnostics to wait for.
    server.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "z80", "version": 1,
                                                            "text": with_error(text, mid, 1)}})
    server.wait_publish(uri)
    version = 1
    analysis, faults = [], []
    for k in range(edits):
        version += 1
        changed = with_error(text, mid, version)
        frame = Server.frame({"jsonrpc": "2.0", "method": "textDocument/didChange",
                              "params": {"textDocument": {"uri": uri, "version": version},
                                         "contentChanges": [{"text": changed}]}})
        before = minor_faults(server.proc.pid)
        start = time.perf_counter()
        server.send_frame(frame)
        when, _ = server.wait_publish(uri, lambda d, v=version: any(f"missing_{v}" in x["message"] for x in d))
        analysis.append((when - start) * 1000)
        faults.append(minor_faults(server.proc.pid) - before)
    edit_ms = statistics.median(analysis)
    # The peak so far: the document's analyses, before the requests and the burst below.
    edit_peak = server.peak()

    # A `call routine_N` line and the name under the cursor.
    lines_of = changed.split("\n")
    call_line = next(i for i in range(len(lines_of) // 2, len(lines_of)) if lines_of[i].startswith("\tcall "))
    hover = [server.request("textDocument/hover", position(uri, call_line, 8))[0] for _ in range(queries)]
    definition = [server.request("textDocument/definition", position(uri, call_line, 8))[0] for _ in range(queries)]
    completion, items = [], 0
    for _ in range(queries):
        ms, result = server.request("textDocument/completion", position(uri, call_line, 6))
        completion.append(ms)
        items = len(result["items"] if isinstance(result, dict) else result or [])

    # Ten changes back to back; the last version's diagnostics name its own undefined name.
    first = version + 1
    for k in range(10):
        version += 1
        server.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version},
                                                 "contentChanges": [{"text": with_error(text, mid, version)}]})
    sent = time.perf_counter()
    when, _ = server.wait_publish(uri, lambda d, v=version: any(f"missing_{v}" in x["message"] for x in d))
    burst_ms = (when - sent) * 1000
    # A request right after the burst waits for whatever is still queued before it.
    after_burst = server.request("textDocument/hover", position(uri, call_line, 8))[0]

    rss = server.rss()
    peak = server.peak()
    # What the server holds for the document: sampled once it has been idle long enough to
    # give back the free memory it keeps between analyses (right after the burst, resident
    # memory is the largest transient so far: the burst's queued texts, the 75,000 completion
    # items), against the build's peak; both without the program's own memory.
    time.sleep(IDLE_RELEASE_S)
    held = server.rss()
    server.close()
    build_net = build_rss - baseline
    return {
        "lines": lines, "build_ms": build_ms, "build_mib": build_rss, "edit_ms": edit_ms,
        "edit_faults": statistics.median(faults),
        "ratio": edit_ms / build_ms, "hover_ms": statistics.median(hover),
        "definition_ms": statistics.median(definition), "completion_ms": statistics.median(completion),
        "completion_items": items, "burst_ms": burst_ms, "burst_analyses": burst_ms / edit_ms,
        "after_burst_ms": after_burst, "server_mib": rss, "server_peak_mib": peak, "idle_mib": idle,
        "held_mib": held, "kib_per_line": (held - idle) * 1024 / lines,
        "edit_peak_kib_per_line": (edit_peak - idle) * 1024 / lines, "build_kib_per_line": build_net * 1024 / lines,
    }


def bench_past_top(morvane, root, lines, runs=1):
    """Medians of `runs` servers and cold builds."""
    results = [past_top_once(morvane, root, lines, runs) for _ in range(runs)]
    out = dict(results[0])
    for key in ("build_ms", "build_mib", "first_publish_ms", "faults", "server_peak_mib"):
        out[key] = statistics.median(r[key] for r in results)
    return out


def past_top_once(morvane, root, lines, runs):
    text = "\torg $8000\n" + "\tnop\n" * lines
    path = os.path.join(root, f"nop_{lines}.asm")
    with open(path, "w") as f:
        f.write(text)
    uri = "file://" + path
    build_ms, build_rss = cold_build(morvane, path, runs=1)
    server = Server(morvane, root)
    frame = Server.frame({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                          "params": {"textDocument": {"uri": uri, "languageId": "z80", "version": 1, "text": text}}})
    before = minor_faults(server.proc.pid)
    start = time.perf_counter()
    server.send_frame(frame)
    when, diagnostics = server.wait_publish(uri)
    first_ms = (when - start) * 1000
    faults = minor_faults(server.proc.pid) - before
    peak = server.peak()
    alive = server.proc.poll() is None
    server.close()
    return {"lines": lines, "build_ms": build_ms, "build_mib": build_rss, "first_publish_ms": first_ms,
            "faults": faults,
            "server_peak_mib": peak, "diagnostics": len(diagnostics), "alive": alive,
            "first_message": diagnostics[0]["message"][:120] if diagnostics else ""}


def bench_leak(morvane, root, lines=10000, edits=500):
    text, mid = make_source(lines)
    path = os.path.join(root, f"leak_{lines}.asm")
    with open(path, "w") as f:
        f.write(text)
    uri = "file://" + path
    server = Server(morvane, root)
    # Every version names an undefined name of its own, so that it has diagnostics to wait for.
    server.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "z80", "version": 1,
                                                            "text": with_error(text, mid, 1)}})
    server.wait_publish(uri)
    samples = []
    for version in range(2, edits + 2):
        server.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version},
                                                 "contentChanges": [{"text": with_error(text, mid, version)}]})
        server.wait_publish(uri, lambda d, v=version: any(f"missing_{v}" in x["message"] for x in d))
        # Sampled once the server has been idle long enough to give its free memory back:
        # between changes it keeps what an analysis frees, and its heap lies on 2 MiB pages,
        # so that a sample taken at once moves in steps of 2 MiB with no leak at all. With ten
        # edits or fewer both samples are taken after the last.
        for sample_at in (min(11, edits + 1), edits + 1):
            if version == sample_at:
                time.sleep(IDLE_RELEASE_S)
                samples.append(server.rss())
    server.close()
    return {"lines": lines, "edits": edits, "rss_after_10_mib": samples[0], "rss_after_all_mib": samples[1],
            "growth_mib": samples[1] - samples[0]}


def callgrind_total(out):
    """The instructions a callgrind run counted, over all its threads."""
    total = 0
    for name in os.listdir(os.path.dirname(out)):
        if not name.startswith(os.path.basename(out)):
            continue
        with open(os.path.join(os.path.dirname(out), name)) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    total += int(line.split()[1])
                    break
    return total


def callgrind_server(morvane, root, uri, text, mid, edits, completions, position_args, tag):
    """Instructions of a server run that opens the document, makes `edits` changes (each
    waited for) and answers `completions` empty-prefix completions."""
    out = os.path.join(root, f"cg.{tag}")
    server = Server(morvane, root, ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"])
    server.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "z80", "version": 1,
                                                            "text": with_error(text, mid, 1)}})
    server.wait_publish(uri)
    for version in range(2, edits + 2):
        server.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version},
                                                 "contentChanges": [{"text": with_error(text, mid, version)}]})
        server.wait_publish(uri, lambda d, v=version: any(f"missing_{v}" in x["message"] for x in d))
    for _ in range(completions):
        server.request("textDocument/completion", position_args)
    server.close()
    return callgrind_total(out)


def bench_callgrind(morvane, root, lines, edits=3, completions=3):
    text, mid = make_source(lines)
    path = os.path.join(root, f"cg_{lines}.asm")
    with open(path, "w") as f:
        f.write(text)
    uri = "file://" + path
    out = os.path.join(root, f"cg.build_{lines}")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", morvane, "-n", path,
                    path + ".bin"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    build = callgrind_total(out)
    lines_of = text.split("\n")
    call_line = next(i for i in range(len(lines_of) // 2, len(lines_of)) if lines_of[i].startswith("\tcall "))
    at = position(uri, call_line, 6)
    base = callgrind_server(morvane, root, uri, text, mid, 0, 0, at, f"base_{lines}")
    edited = callgrind_server(morvane, root, uri, text, mid, edits, 0, at, f"edits_{lines}")
    completed = callgrind_server(morvane, root, uri, text, mid, 0, completions, at, f"compl_{lines}")
    return {"lines": lines, "build": build, "open": base, "edit": (edited - base) / edits,
            "completion": (completed - base) / completions}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--morvane", default=os.path.join(HERE, "..", "build", "morvane"))
    parser.add_argument("--sizes", default="10000,50000,100000")
    parser.add_argument("--past-top", type=int, default=200000, help="lines of the `nop` document (0: skip)")
    parser.add_argument("--past-top-runs", type=int, default=1, help="runs of the `nop` document (medians)")
    parser.add_argument("--leak-edits", type=int, default=500, help="edits of the leak run (0: skip)")
    parser.add_argument("--huge", action="store_true", help="also the 6.3-million-line document")
    parser.add_argument("--callgrind", action="store_true", help="count instructions under callgrind instead")
    args = parser.parse_args()
    morvane = os.path.abspath(args.morvane)
    with tempfile.TemporaryDirectory(prefix="lsp_server_") as root:
        if args.callgrind:
            print(f"{'lines':>8} {'build Mi':>9} {'open Mi':>9} {'edit Mi':>9} {'ratio':>6} {'compl Mi':>9}")
            for lines in [int(s) for s in args.sizes.split(",") if s]:
                r = bench_callgrind(morvane, root, lines)
                print(f"{r['lines']:>8} {r['build'] / 1e6:>9.1f} {r['open'] / 1e6:>9.1f} {r['edit'] / 1e6:>9.1f} "
                      f"{r['edit'] / r['build']:>6.2f} {r['completion'] / 1e6:>9.1f}", flush=True)
            return 0
        print(f"{'lines':>8} {'build ms':>9} {'edit ms':>8} {'ratio':>6} {'hover':>6} {'defn':>6} "
              f"{'compl':>7} {'items':>6} {'burst ms':>9} {'/edit':>6} {'MiB':>7} {'held':>6} {'KiB/ln':>7} {'peak':>6} "
              f"{'build':>6} {'faults':>7}")
        baseline = build_baseline(morvane, root)
        for lines in [int(s) for s in args.sizes.split(",") if s]:
            r = bench_size(morvane, root, lines, baseline)
            print(f"{r['lines']:>8} {r['build_ms']:>9.1f} {r['edit_ms']:>8.1f} {r['ratio']:>6.2f} "
                  f"{r['hover_ms']:>6.2f} {r['definition_ms']:>6.2f} {r['completion_ms']:>7.1f} "
                  f"{r['completion_items']:>6} {r['burst_ms']:>9.1f} {r['burst_analyses']:>6.2f} "
                  f"{r['server_mib']:>7.1f} {r['held_mib']:>6.1f} {r['kib_per_line']:>7.3f} "
                  f"{r['edit_peak_kib_per_line']:>6.3f} {r['build_kib_per_line']:>6.3f} "
                  f"{r['edit_faults']:>7.0f}", flush=True)
        if args.past_top:
            r = bench_past_top(morvane, root, args.past_top, args.past_top_runs)
            print(f"past the top, {r['lines']} lines: first publication {r['first_publish_ms']:.0f} ms "
                  f"(build {r['build_ms']:.0f} ms, ratio {r['first_publish_ms'] / r['build_ms']:.2f}); "
                  f"peak {r['server_peak_mib']:.0f} MiB (build {r['build_mib']:.0f} MiB, ratio "
                  f"{r['server_peak_mib'] / r['build_mib']:.2f}); {r['diagnostics']} diagnostics; "
                  f"{r['faults']} minor faults", flush=True)
        if args.leak_edits:
            r = bench_leak(morvane, root, edits=args.leak_edits)
            print(f"leak, {r['edits']} edits on {r['lines']} lines: {r['rss_after_10_mib']:.1f} MiB after {min(10, r['edits'])}, "
                  f"{r['rss_after_all_mib']:.1f} MiB after all (growth {r['growth_mib']:.2f} MiB)", flush=True)
        if args.huge:
            r = bench_past_top(morvane, root, 6_300_000)
            print(f"past the top, {r['lines']} lines: {'alive' if r['alive'] else 'ended'}, "
                  f"{r['diagnostics']} diagnostics after {r['first_publish_ms']:.0f} ms, peak "
                  f"{r['server_peak_mib']:.0f} MiB: {r['first_message']}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
