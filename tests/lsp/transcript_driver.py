#!/usr/bin/env python3
"""Runs one language-server transcript against the built program over pipes.

A transcript is a text file, one directive a line (blank lines and lines starting with # are
skipped), worked through in order:

  env NAME=VALUE     set a variable for the server (before the first send)
  args WORDS         further arguments after --lsp, separated by blanks
  send JSON          write one message, framed with Content-Length
  raw TEXT           write TEXT as is, after Python escapes (\\r, \\n, \\x1b, ...) are applied
  recv JSON          the next message from the server must equal JSON
  keep-open          do not close standard input at the end: the server must end by itself
  stderr-has TEXT    at the end, standard error must contain TEXT (escapes applied)
  stderr-lacks TEXT  ... must not contain TEXT
  status N           the exit status (0 when not given)

After the last directive standard input is closed (unless keep-open), and the server must end
within the time limit having sent nothing further. Standard output must hold framed messages
and nothing else.

Usage: transcript_driver.py MORVANE TRANSCRIPT [--seed-out FILE]
--seed-out writes the bytes sent to the server into FILE behind a zero byte: a seed of the frame
fuzzer, whose first byte picks the size of its reads (0: whole chunks).
"""
import json
import os
import queue
import subprocess
import sys
import threading

TIMEOUT = 10


def unescape(text):
    return text.encode("utf-8").decode("unicode_escape").encode("latin-1")


class Failure(Exception):
    pass


def read_frames(stream, messages, problems):
    """Parses the server's output; every byte must belong to a well-formed frame."""
    data = b""
    while True:
        chunk = stream.read1(65536)
        if not chunk:
            break
        data += chunk
        while True:
            head_end = data.find(b"\r\n\r\n")
            if head_end < 0:
                break
            head = data[:head_end].decode("ascii", "replace")
            if not head.startswith("Content-Length: ") or "\r\n" in head:
                problems.append(f"not a frame header on standard output: {head!r}")
                messages.put(None)
                return
            length = int(head[len("Content-Length: "):])
            if len(data) < head_end + 4 + length:
                break
            body = data[head_end + 4: head_end + 4 + length]
            data = data[head_end + 4 + length:]
            try:
                messages.put(json.loads(body))
            except ValueError:
                problems.append(f"a frame body is not JSON: {body!r}")
    if data:
        problems.append(f"stray bytes on standard output: {data[:200]!r}")
    messages.put(None)


def run(morvane, path, seed_out):
    with open(path, encoding="utf-8") as f:
        lines = [l.rstrip("\n") for l in f]
    directives = []
    for line in lines:
        if not line.strip() or line.startswith("#"):
            continue
        word, _, rest = line.partition(" ")
        directives.append((word, rest))

    env = dict(os.environ)
    env.pop("NO_COLOR", None)
    env.pop("MORVANE_LOG", None)
    for word, rest in directives:
        if word == "env":
            name, _, value = rest.partition("=")
            env[name] = value

    extra_args = [a for word, rest in directives if word == "args" for a in rest.split()]
    proc = subprocess.Popen([morvane, "--lsp"] + extra_args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)
    messages = queue.Queue()
    problems = []
    stderr_chunks = []
    out_thread = threading.Thread(target=read_frames, args=(proc.stdout, messages, problems))
    err_thread = threading.Thread(target=lambda: stderr_chunks.append(proc.stderr.read()))
    out_thread.start()
    err_thread.start()
    sent = b""
    expected_status = 0
    keep_open = False
    stderr_checks = []
    try:
        for word, rest in directives:
            if word in ("send", "raw"):
                data = unescape(rest) if word == "raw" else rest.encode("utf-8")
                if word == "send":
                    json.loads(rest)  # the transcript itself must be right
                    data = b"Content-Length: %d\r\n\r\n" % len(data) + data
                sent += data
                try:
                    proc.stdin.write(data)
                    proc.stdin.flush()
                except BrokenPipeError:
                    pass
            elif word == "recv":
                want = json.loads(rest)
                try:
                    got = messages.get(timeout=TIMEOUT)
                except queue.Empty:
                    raise Failure(f"no message from the server; expected {rest}")
                if got is None:
                    raise Failure(f"the server's output ended; expected {rest}")
                if got != want:
                    raise Failure(f"message differs\n  expected {json.dumps(want, sort_keys=True)}\n"
                                  f"  received {json.dumps(got, sort_keys=True)}")
            elif word == "keep-open":
                keep_open = True
            elif word in ("stderr-has", "stderr-lacks"):
                stderr_checks.append((word, unescape(rest)))
            elif word == "status":
                expected_status = int(rest)
            elif word not in ("env", "args"):
                raise Failure(f"unknown directive {word}")
        if not keep_open:
            proc.stdin.close()
        try:
            status = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the server did not end")
        out_thread.join()
        err_thread.join()
        extra = []
        while True:
            got = messages.get()
            if got is None:
                break
            extra.append(got)
        if extra:
            raise Failure("unexpected messages: " + "\n".join(json.dumps(m, sort_keys=True) for m in extra))
        if problems:
            raise Failure("\n".join(problems))
        if status != expected_status:
            raise Failure(f"exit status {status}, expected {expected_status}")
        stderr = stderr_chunks[0] if stderr_chunks else b""
        for word, text in stderr_checks:
            if (text in stderr) != (word == "stderr-has"):
                raise Failure(f"{word} {text!r} fails; standard error was:\n{stderr.decode('utf-8', 'replace')}")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if seed_out:
            with open(seed_out, "wb") as f:
                f.write(b"\x00" + sent)


def main():
    args = sys.argv[1:]
    seed_out = None
    if "--seed-out" in args:
        i = args.index("--seed-out")
        seed_out = args[i + 1]
        del args[i:i + 2]
    morvane, path = args
    try:
        run(morvane, path, seed_out)
    except Failure as e:
        print(f"FAIL {os.path.basename(path)}: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
