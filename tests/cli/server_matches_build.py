#!/usr/bin/env python3
"""The language server's diagnostics for a main file equal the build's.

For every golden source (assembled on its own) and for small projects that set each setting
a target can carry at each layer, runs the command-line build and the server (`--lsp`, the
file opened in it) and compares the diagnostics of the main file: codes, messages, help
texts, lines and columns.

    tests/cli/server_matches_build.py --morvane build/morvane --work DIR
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import compare_gnu_as  # noqa: E402

HEADER = re.compile(r"^(Error|Warning|Fatal Error) \[([A-Z]\d+)\]: (.*)$")
PLACE = re.compile(r"^(.+):(\d+):(\d+)$")


def build_diagnostics(morvane, folder, args, main):
    """(code, message, help, line, column) of what the build printed about `main`."""
    env = dict(os.environ, MORVANE_NO_UPDATE_CHECK="1")
    run = subprocess.run([morvane, "--nologo", "--color", "never"] + args, cwd=folder, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    found, current = [], None
    for line in run.stdout.decode(errors="replace").splitlines():
        m = HEADER.match(line)
        if m:
            current = {"code": m.group(2), "message": m.group(3), "help": None, "place": None}
            found.append(current)
            continue
        if current is None:
            continue
        m = PLACE.match(line)
        if m and current["place"] is None and current["help"] is None:
            current["place"] = (m.group(1), int(m.group(2)), int(m.group(3)))
        elif line.startswith("help: "):
            current["help"] = line[len("help: "):]
    out = set()
    for d in found:
        if d["place"] is None:
            out.add((d["code"], d["message"], d["help"], None, None))
        elif os.path.basename(d["place"][0]) == os.path.basename(main):
            # Line 0 (the file as a whole) is the editor's first line.
            out.add((d["code"], d["message"], d["help"], max(d["place"][1], 1), d["place"][2]))
    # The server publishes a repeated record once.
    return sorted(out, key=repr)


class Server:
    def __init__(self, morvane, root):
        self.proc = subprocess.Popen([morvane, "--lsp"], cwd=root, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.next_id = 1
        self.request("initialize", {"processId": None, "rootUri": "file://" + root, "capabilities": {}})
        self.notify("initialized", {})

    def send(self, message):
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def receive(self):
        length = None
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("the server closed its output")
            line = line.strip()
            if not line:
                break
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        return json.loads(self.proc.stdout.read(length))

    def request(self, method, params, seen=None):
        ident = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        while True:
            message = self.receive()
            if message.get("id") == ident:
                return message
            if seen is not None:
                seen.append(message)

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def diagnostics_of(self, path):
        """What the server published for the file once it was opened (nothing when clean)."""
        uri = "file://" + path
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        self.notify("textDocument/didOpen",
                    {"textDocument": {"uri": uri, "languageId": "z80", "version": 1, "text": text}})
        # Shutting down is answered after the analysis of the opened file.
        seen = []
        self.request("shutdown", None, seen)
        self.notify("exit", None)
        self.proc.wait(timeout=30)
        published = []
        for message in seen:
            if message.get("method") == "textDocument/publishDiagnostics" and message["params"]["uri"] == uri:
                published = message["params"]["diagnostics"]
        return published


def server_diagnostics(morvane, root, main, build):
    published = Server(morvane, root).diagnostics_of(os.path.join(root, main))
    # A diagnostic the build printed without a place is compared without one.
    placeless = {(d[0], d[1], d[2]) for d in build if d[3] is None}
    out = []
    for d in published:
        code = d.get("code")
        text = d["message"]
        help_text = None
        if "\nhelp: " in text:
            text, help_text = text.split("\nhelp: ", 1)
        text = text[len(f"[{code}] "):] if code and text.startswith(f"[{code}] ") else text
        start = d["range"]["start"]
        if (code, text, help_text) in placeless:
            out.append((code, text, help_text, None, None))
            continue
        else:
            out.append((code, text, help_text, start["line"] + 1, start["character"] + 1))
    return sorted(set(out), key=repr)


def write(folder, files):
    for name, text in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def target(name="game", main="main.asm", **keys):
    lines = [f'[[target]]\nname = "{name}"\nmain = "{main}"']
    for key, value in keys.items():
        lines.append(f"{key} = {json.dumps(value)}")
    return "\n".join(lines) + "\n"


# Each setting a target can carry, in the target and in [assembler] (the server has no command
# line of its own).
UNUSED = "\torg $8000\nstart:\tjp main\nspare:\tret\nmain:\tret\n"
PROJECTS = {
    "device_unknown_target": ({"morvane.toml": target(device="zx49"), "main.asm": " nop\n"}, []),
    "device_unknown_assembler": ({"morvane.toml": '[assembler]\ndevice = "zx49"\n' + target(),
                                  "main.asm": " org $8000\n nop\n"}, []),
    "device_unknown_silenced": ({"morvane.toml": '[lint]\nw1129 = "allow"\n' + target(device="zx49"),
                                 "main.asm": " org $8000\n nop\n"}, []),
    "device_named_in_help": ({"morvane.toml": target(), "main.asm": " org $fff0\n ds 32\n"}, []),
    "ram": ({"morvane.toml": target(device="zx128", ram="1024"),
             "main.asm": " device zx128\n slot 3\n bank 40\n org $c000\n nop\n"}, []),
    "max_code_size": ({"morvane.toml": target(max_code_size=4), "main.asm": " org $8000\n ds 8\n"}, []),
    "max_code_size_assembler": ({"morvane.toml": "[assembler]\nmax_code_size = 4\n" + target(),
                                 "main.asm": " org $8000\n ds 8\n"}, []),
    "format_bin": ({"morvane.toml": target(format="bin", device="zxnext"), "main.asm": " org $8000\n nop\n"}, []),
    "format_sna": ({"morvane.toml": target(format="sna", device="zx128"), "main.asm": " org $8000\n nop\n"}, []),
    "format_generic_sna": ({"morvane.toml": target(format="sna", device="generic"),
                            "main.asm": " org $8000\n nop\n"}, []),
    "gc_modules": ({"morvane.toml": target(gc_modules=True, gc_libraries=True),
                    "main.asm": " org $8000\n module m\nused: ret\n endmodule\n call m.used\n dw $\n"}, []),
    "find_unused_deny": ({"morvane.toml": '[lint]\nw1049 = "deny"\n' + target(find_unused=True),
                          "main.asm": UNUSED}, []),
    "find_unused_warn": ({"morvane.toml": target(find_unused=True), "main.asm": UNUSED}, []),
    "defines": ({"morvane.toml": '[defines]\nLEVEL = "2"\n' + target(),
                 "main.asm": " IF LEVEL == 2\n ld q,q\n ENDIF\n db __NAME__\n"}, []),
    "include_dirs": ({"morvane.toml": target(include_dirs=["inc"]), "inc/part.asm": "part: ld q,q\n",
                      "main.asm": ' INCLUDE "part.asm"\n jp part\n jp nowhere\n'}, []),
    "origin": ({"morvane.toml": target(origin=65530), "main.asm": " ds 16\n"}, []),
}


def paged_project(folder):
    """The paged zxnext program over 64 KiB, built as a NEX from its target."""
    source = os.path.join(folder, "paged.asm")
    pages = compare_gnu_as.generate_paged(source, os.path.join(folder, "paged_gas.s"), 60000, 1)
    assert pages > 8, pages  # more than 64 KiB
    write(folder, {"morvane.toml": target(main="paged.asm", output="paged.nex", device="zxnext")})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--golden", default=os.path.join(HERE, "..", "golden"))
    args = ap.parse_args()
    morvane = os.path.abspath(args.morvane)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = []

    def check(name, folder, cli_args, main_file):
        build = build_diagnostics(morvane, folder, cli_args, main_file)
        server = server_diagnostics(morvane, folder, main_file, build)
        if build != server:
            failures.append(f"{name}:\n  build  {build}\n  server {server}")
        return build

    for name, (files, cli_args) in sorted(PROJECTS.items()):
        folder = os.path.join(work, name)
        os.makedirs(folder)
        write(folder, files)
        check(name, folder, cli_args, "main.asm")

    folder = os.path.join(work, "paged")
    os.makedirs(folder)
    paged_project(folder)
    if check("paged", folder, [], "paged.asm"):
        failures.append("paged: the paged NEX program is not clean")

    # Every golden source on its own, with a project-less folder of its own copy.
    goldens = 0
    for dirpath, _, names in os.walk(os.path.abspath(args.golden)):
        for name in sorted(names):
            if not name.endswith(".asm"):
                continue
            folder = os.path.join(work, "golden", os.path.relpath(dirpath, args.golden))
            if not os.path.isdir(folder):
                shutil.copytree(dirpath, folder)
            # A marker makes the folder the server's root, so no project above it governs.
            open(os.path.join(folder, ".git"), "w").close()
            check(os.path.join(os.path.relpath(dirpath, args.golden), name), folder,
                  [os.path.join(folder, name), os.path.join(work, "golden-out.bin")], name)
            goldens += 1

    print(f"{len(PROJECTS) + 1} projects, {goldens} golden sources compared")
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
