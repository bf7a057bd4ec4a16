#!/usr/bin/env python3
"""Drives `morvane init` on a pseudo-terminal: the questions, the keys that answer them, and
the terminal's settings after the command ends, a Ctrl-C in the middle of a choice included."""
import fcntl
import os
import select
import subprocess
import sys
import tempfile
import termios
import time

MORVANE = sys.argv[1]
DOWN = b"\x1b[B"


class Session:
    def __init__(self, folder, args):
        self.master, self.slave = os.openpty()
        env = {k: v for k, v in os.environ.items() if k != "MORVANE_INTERACTIVE"}
        env["NO_COLOR"] = "1"
        env["MORVANE_NO_UPDATE_CHECK"] = "1"
        self.proc = subprocess.Popen(
            [MORVANE, "init", *args], cwd=folder, env=env, stdin=self.slave, stdout=self.slave,
            stderr=self.slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.seen = b""

    def wait_for(self, text):
        deadline = time.time() + 10
        while text.encode() not in self.seen:
            if time.time() > deadline:
                raise AssertionError(f"no {text!r} in {self.seen!r}")
            ready, _, _ = select.select([self.master], [], [], 0.2)
            if ready:
                try:
                    self.seen += os.read(self.master, 4096)
                except OSError:
                    pass
        return self

    def send(self, keys):
        os.write(self.master, keys)
        return self

    def finish(self):
        status = self.proc.wait(timeout=10)
        attrs = termios.tcgetattr(self.slave)
        os.close(self.master)
        os.close(self.slave)
        lflag = attrs[3]
        assert lflag & termios.ECHO and lflag & termios.ICANON, "terminal left without echo or line editing"
        return status


def read(folder, name):
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        return f.read()


def answers_every_question():
    with tempfile.TemporaryDirectory() as folder:
        s = Session(folder, [])
        s.wait_for("Project name").send(b"demo\n")
        s.wait_for("Default machine").send(DOWN * 4 + b"\r")  # the fifth machine: generic
        # generic offers bin and hex, bin marked
        s.wait_for("hex (Intel HEX format)")
        assert b"nex (" not in s.seen.split(b"Default output format")[1], s.seen
        s.send(DOWN + b"\r")
        s.wait_for("Main entry point filename").send(b"\n")
        assert s.finish() == 0, s.seen
        project = read(folder, "morvane.toml")
        for line in ['name = "demo"', 'main = "main.asm"', 'output = "out.hex"', 'device = "generic"',
                     'format = "hex"']:
            assert line in project, project


def enter_refuses_to_overwrite():
    with tempfile.TemporaryDirectory() as folder:
        for name in ("morvane.toml", "main.asm"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("old")
        s = Session(folder, ["--name", "demo"])
        s.wait_for("The following files already exist: morvane.toml, main.asm")
        s.wait_for("Do you want to overwrite them?").send(b"x\r")  # x is ignored, Enter is no
        s.wait_for("init failed: Initialization aborted by user.")
        assert s.finish() == 1
        assert read(folder, "morvane.toml") == "old"


def yes_overwrites():
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "morvane.toml"), "w") as f:
            f.write("old")
        s = Session(folder, ["--name", "demo", "--device", "zx48", "--format", "bin", "--main", "main.asm"])
        s.wait_for("Do you want to overwrite them?").send(b"Y")
        assert s.finish() == 0, s.seen
        assert 'device = "zx48"' in read(folder, "morvane.toml")


def ctrl_c_restores_the_terminal():
    with tempfile.TemporaryDirectory() as folder:
        s = Session(folder, ["--name", "demo"])
        s.wait_for("Default machine").send(b"\x03")
        assert s.finish() == -2, s.proc.returncode  # ended by SIGINT
        assert not os.listdir(folder)


for test in (answers_every_question, enter_refuses_to_overwrite, yes_overwrites, ctrl_c_restores_the_terminal):
    test()
    print(f"ok {test.__name__}")
