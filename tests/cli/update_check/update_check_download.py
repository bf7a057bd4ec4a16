#!/usr/bin/env python3
"""The update check's real download path against a loopback HTTPS server.

morvane (the shipped program, reached through a link in a folder of the test's own) finds the
fetcher beside it; the fetcher given here is built for https://127.0.0.1:PORT/versions.json
and trusts only the certificate authority that this script makes with openssl. Each case sets
what the server answers, runs `morvane --check-updates -n` or a build, and checks the output,
the exit status, how long the run took and what the state file holds.
"""
import argparse
import datetime
import gzip
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time

LIMIT = 10485760
NEWER = {"tools": {"morvane": {"latest": "2.4.0", "channel": "stable", "released": "2027-01-10",
                               "notes_url": "https://example.org/notes", "downloads_url": "https://example.org/get"}}}


def entry(latest):
    doc = json.loads(json.dumps(NEWER))
    doc["tools"]["morvane"]["latest"] = latest
    return json.dumps(doc).encode()


def escapes():
    """Terminal escapes, a bell and a C1 control in the texts that are printed."""
    doc = json.loads(json.dumps(NEWER))
    doc["tools"]["morvane"]["released"] = "2027-01-10\u001b[2J"
    doc["tools"]["morvane"]["downloads_url"] = "https://example.org/get\u001b]0;owned\u0007\u009b31m"
    return json.dumps(doc).encode()


def make_pki(pki):
    """A certificate authority, a server certificate it signed, and a rogue self-signed one."""
    os.makedirs(pki, exist_ok=True)
    ext = os.path.join(pki, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n")

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    p = lambda name: os.path.join(pki, name)  # noqa: E731
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=morvane test CA",
            "-keyout", p("ca.key"), "-out", p("ca.pem"))
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", p("server.key"),
            "-out", p("server.csr"))
    openssl("x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"), "-CAcreateserial",
            "-days", "2", "-extfile", ext, "-out", p("server.pem"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", p("rogue.key"), "-out", p("rogue.pem"))


class Answer:
    """What the server sends next; changed by the cases."""
    status = 200
    headers = {}
    body = b""
    head_delay = 0.0    # seconds before the status line
    trickle = False     # the head at once, then one byte every half second
    requests = 0


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        Answer.requests += 1
        try:
            if self.path != "/versions.json":
                self.send_error(404)
                return
            time.sleep(Answer.head_delay)
            self.send_response(Answer.status)
            for name, value in Answer.headers.items():
                self.send_header(name, value)
            if Answer.trickle:
                self.send_header("Content-Length", "1000")
                self.end_headers()
                for _ in range(60):  # 30 seconds at most, well past the client's deadline
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(0.5)
                return
            self.send_header("Content-Length", str(len(Answer.body)))
            self.end_headers()
            self.wfile.write(Answer.body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


class Server:
    def __init__(self, port, cert, key):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        self.httpd.handle_error = lambda *a: None
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self.httpd.socket = ctx.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def answer(body=b"", status=200, headers=None, head_delay=0.0, trickle=False):
    Answer.body, Answer.status, Answer.headers = body, status, headers or {}
    Answer.head_delay, Answer.trickle = head_delay, trickle


class Runner:
    def __init__(self, args):
        self.work = args.work
        shutil.rmtree(self.work, ignore_errors=True)
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir)
        self.morvane = os.path.join(bin_dir, "morvane")
        try:
            os.link(args.morvane, self.morvane)
        except OSError:
            shutil.copy2(args.morvane, self.morvane)
        shutil.copy2(args.fetcher, os.path.join(bin_dir, "morvane-update-fetch"))
        self.data = os.path.join(self.work, "data")
        self.state = os.path.join(self.data, "morvane", "update-check.toml")
        self.project = os.path.join(self.work, "project")
        os.makedirs(self.project)
        with open(os.path.join(self.project, "game.asm"), "w") as f:
            f.write("  nop\n")
        self.failures = 0

    def run(self, args, extra_env=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.work, "XDG_DATA_HOME": self.data}
        env.update(extra_env or {})
        start = time.monotonic()
        r = subprocess.run([self.morvane, *args], cwd=self.project, env=env, capture_output=True, text=True,
                           timeout=60)
        return r, time.monotonic() - start

    def state_text(self):
        try:
            with open(self.state) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def write_state(self, text):
        os.makedirs(os.path.dirname(self.state), exist_ok=True)
        with open(self.state, "w") as f:
            f.write(text)

    def clear_state(self):
        shutil.rmtree(self.data, ignore_errors=True)

    def check(self, name, ok, detail=""):
        if not ok:
            self.failures += 1
            print(f"FAIL {name}: {detail}")


def today():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")


def state(last_check, skip=""):
    return f'last_check = "{last_check}"\nskip_version = "{skip}"\n'


def explicit_cases(t, port):
    """--check-updates: always status 0; the outcome on standard output or standard error."""
    up_to_date = ("Morvane 2.3.0 is up to date.\n", "")
    newer = ("A new Morvane 2.4.0 is available (released 2027-01-10).\nhttps://example.org/get\n", "")
    def pad(size):  # a document of exactly `size` bytes
        head, tail = b'{"tools": {}, "pad": "', b'"}'
        return head + b"x" * (size - len(head) - len(tail)) + tail

    cases = [
        # name, answer, (stdout, stderr start), stored, seconds at most (at least)
        ("newer", dict(body=entry("2.4.0")), newer, True, (0, 5)),
        ("equal", dict(body=entry("2.3.0")), up_to_date, True, (0, 5)),
        ("older", dict(body=entry("2.2.9")), up_to_date, True, (0, 5)),
        ("gzip", dict(body=gzip.compress(entry("2.4.0")), headers={"Content-Encoding": "gzip"}), newer, True, (0, 5)),
        ("exactly the limit", dict(body=pad(LIMIT)), up_to_date, True, (0, 10)),
        ("one byte over the limit", dict(body=pad(LIMIT + 1)),
         ("", "update check failed: the versions document is larger than 10485760 bytes"), False, (0, 10)),
        ("gzip over the limit", dict(body=gzip.compress(pad(LIMIT + 1)), headers={"Content-Encoding": "gzip"}),
         ("", "update check failed: the versions document is larger than 10485760 bytes"), False, (0, 10)),
        ("redirect", dict(status=302, headers={"Location": f"https://127.0.0.1:{port}/other.json"}),
         ("", "update check failed: the server answered with status 302, a redirect"), False, (0, 5)),
        ("not found", dict(status=404), ("", "update check failed: the server answered with status 404"), False,
         (0, 5)),
        ("invalid JSON", dict(body=b'{"tools": {"morvane": '), ("", "update check failed: parse error"), False,
         (0, 5)),
        ("duplicate key", dict(body=b'{"tools": {}, "tools": {}}'),
         ("", "update check failed: duplicate field `tools`"), False, (0, 5)),
        ("number for latest", dict(body=b'{"tools": {"morvane": {"latest": 2.4}}}'),
         ("", "update check failed: invalid type: a floating point number, expected a string"), False, (0, 5)),
        ("control characters", dict(body=escapes()),
         ("A new Morvane 2.4.0 is available (released 2027-01-10[2J).\nhttps://example.org/get]0;owned31m\n", ""),
         True, (0, 5)),
        ("slow response head", dict(body=entry("2.4.0"), head_delay=8),
         ("", "update check failed: no response head within 5000 milliseconds"), False, (4.5, 7.5)),
        ("body that trickles", dict(trickle=True), ("", "update check failed: "), False, (9, 12)),
    ]
    for name, ans, (out, err), stored, (least, most) in cases:
        t.clear_state()
        t.write_state(state("", "1.0.0"))
        answer(**ans)
        r, took = t.run(["--check-updates", "-n"])
        t.check(name, r.returncode == 0, f"status {r.returncode}")
        t.check(name, r.stdout == out, f"stdout {r.stdout!r}")
        t.check(name, r.stderr.startswith(err) and (err != "" or r.stderr == ""), f"stderr {r.stderr!r}")
        t.check(name, least <= took <= most, f"took {took:.1f} s, expected {least}..{most}")
        expected_state = state(today(), "1.0.0") if stored else state("", "1.0.0")
        t.check(name, t.state_text() == expected_state, f"state {t.state_text()!r}")


def automatic_cases(t):
    """The check at the end of a successful build."""
    notice = "A new Morvane 2.4.0 is available (released 2027-01-10). https://example.org/get\n"
    answer(body=entry("2.4.0"))
    build = ["game.asm", "game.bin"]

    t.clear_state()
    before = Answer.requests
    r, _ = t.run(build)
    t.check("first build", r.returncode == 0 and r.stdout.endswith(notice), f"{r.returncode} {r.stdout!r}")
    t.check("first build", Answer.requests == before + 1, "no download")
    t.check("first build", t.state_text() == state(today()), f"state {t.state_text()!r}")

    r, _ = t.run(build)
    t.check("same day", r.returncode == 0 and "A new Morvane" not in r.stdout, r.stdout)
    t.check("same day", Answer.requests == before + 1, "downloaded again")

    week_ago = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=8)).strftime("%Y-%m-%d")
    t.write_state(state(week_ago, "2.4.0"))
    r, _ = t.run(build)
    t.check("skipped version", r.returncode == 0 and "A new Morvane" not in r.stdout, r.stdout)
    t.check("skipped version", Answer.requests == before + 2, "no download after eight days")
    t.check("skipped version", t.state_text() == state(today(), "2.4.0"), f"state {t.state_text()!r}")

    for name, args, env in (("MORVANE_NO_UPDATE_CHECK", build, {"MORVANE_NO_UPDATE_CHECK": ""}),
                            ("-n", ["-n", *build], {})):
        t.clear_state()
        count = Answer.requests
        r, _ = t.run(args, env)
        t.check(name, r.returncode == 0 and "A new Morvane" not in r.stdout, r.stdout)
        t.check(name, Answer.requests == count and t.state_text() is None, "the check ran")

    t.clear_state()
    answer(trickle=True)
    r, took = t.run(build)
    t.check("slow server", r.returncode == 0 and "A new Morvane" not in r.stdout, r.stdout)
    t.check("slow server", took <= 12, f"the build took {took:.1f} s")
    t.check("slow server", t.state_text() is not None and "last_failure" in t.state_text(), "failure not recorded")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--fetcher", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--pki", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    if shutil.which("openssl") is None:
        print("openssl not installed: skipped")
        return 77
    make_pki(args.pki)
    t = Runner(args)
    p = lambda name: os.path.join(args.pki, name)  # noqa: E731

    server = Server(args.port, p("server.pem"), p("server.key"))
    try:
        explicit_cases(t, args.port)
        automatic_cases(t)
    finally:
        server.stop()

    # A server whose certificate no known authority signed.
    server = Server(args.port, p("rogue.pem"), p("rogue.key"))
    try:
        answer(body=entry("2.4.0"))
        t.clear_state()
        r, _ = t.run(["--check-updates", "-n"])
        t.check("bad certificate", r.returncode == 0 and r.stdout == "", f"{r.returncode} {r.stdout!r}")
        t.check("bad certificate", "certificate" in r.stderr and r.stderr.startswith("update check failed: "),
                r.stderr)
        t.check("bad certificate", t.state_text() is None, "state written")
    finally:
        server.stop()

    # Nothing listens: the check fails at once, and a build ends without delay.
    t.clear_state()
    r, took = t.run(["--check-updates", "-n"])
    t.check("refused", r.returncode == 0 and r.stderr.startswith("update check failed: "), r.stderr)
    r, took = t.run(["game.asm", "game.bin"])
    t.check("refused build", r.returncode == 0 and "A new Morvane" not in r.stdout, r.stdout)
    t.check("refused build", took < 3, f"the build took {took:.1f} s")
    t.check("refused build", t.state_text() is not None and "last_failure" in t.state_text(), "failure not recorded")

    if t.failures:
        print(f"{t.failures} checks failed")
        return 1
    print("all update check download cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
