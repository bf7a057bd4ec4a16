"""Random multi-file Z80 programs for the link tests and the link benchmark.

A program is a list of parts (runs of labelled instructions and data), each belonging to one
of 2 to 4 source files, laid out one after another from a start address. References between
parts are absolute (ld, jp, call, dw, the low and high byte of an address, an address plus an
offset) or relative (jr, djnz), to labels and constants of any part; differences of two labels
are optional, since GNU as cannot relocate them. The same program is written

  - whole: one source at the start address, for morvane;
  - split: one morvane source per file, each part a `straddle` SECTION (placed with `at=` when
    asked, else left for the linker to place in order), with GLOBAL and EXTERN for what crosses
    files;
  - for GNU as: the same files in its syntax, with a linker script placing the sections in
    the order morvane's linker places them.

Every instruction's size is known here, so that every address, and thus every jr target in
range, is chosen before any source is written.
"""
import bisect
import os
import random
import shutil
import tempfile

# How far into its section GNU as can place a relative jump to another section.
GNU_FAR_JUMP = 200

SLOW_FILLERS = [("nop", 1), ("ret", 1), ("ex de,hl", 1), ("add a,b", 1), ("ld a,{n8}", 2),
                ("ld bc,{n16}", 3), ("ld (ix+{d}),a", 3), ("and (hl)", 1), ("cp {n8}", 2)]


class Line:
    """One statement: its kind, its size in bytes and what it refers to."""

    def __init__(self, kind, size, text=None, target=None, second=None, offset=0):
        self.kind = kind
        self.size = size
        self.text = text
        self.target = target
        self.second = second
        self.offset = offset
        self.address = 0


class Part:
    def __init__(self, index, file):
        self.index = index
        self.file = file
        self.lines = []
        self.labels = []
        self.constants = []  # (name, value)
        self.address = 0

    @property
    def name(self):
        return f"p{self.index}"

    @property
    def size(self):
        return sum(line.size for line in self.lines)


class Program:
    def __init__(self, parts, files, start):
        self.parts = parts
        self.files = files
        self.start = start
        self.label_address = {}
        self.constant_value = {}

    def parts_of(self, file):
        return [p for p in self.parts if p.file == file]

    @property
    def end(self):
        return max(p.address + p.size for p in self.parts)


def generate(seed, files=None, parts_per_file=(1, 2), lines_per_part=(6, 24), start=0x4000,
             differences=False, grouped=True, gnu=False, prefix=""):
    """A program for `seed`. With `grouped`, the parts of file 0 come first in memory, then
    those of file 1 and so on, the order in which a linker places sections of objects given in
    file order; otherwise the parts of all files are interleaved at random. With `gnu`, the
    program stays inside what GNU as relocates: no differences, and a jr or djnz reaches
    another section only when that section is in another file and the jump lies in the first
    GNU_FAR_JUMP bytes of its own (GNU as keeps the offsets of both in the jump's byte)."""
    differences = differences and not gnu
    rng = random.Random(seed)
    nfiles = files if files is not None else rng.randint(2, 4)
    counts = [rng.randint(*parts_per_file) for _ in range(nfiles)]
    owners = [f for f in range(nfiles) for _ in range(counts[f])]
    if not grouped:
        rng.shuffle(owners)
    parts = [Part(i, owner) for i, owner in enumerate(owners)]
    program = Program(parts, nfiles, start)

    labels = []
    for part in parts:
        count = rng.randint(*lines_per_part)
        for i in range(count):
            if i % 3 == 0:
                name = f"{prefix}L{part.index}_{i}"
                part.lines.append(Line("label", 0, target=name))
                part.labels.append(name)
                labels.append(name)
            if rng.random() < 0.05:
                name = f"{prefix}K{part.index}_{i}"
                part.constants.append((name, rng.choice([rng.randrange(256), rng.randrange(65536)])))
            part.lines.append(pick_line(rng, differences))

    address = start
    for part in parts:
        part.address = address
        for line in part.lines:
            line.address = address
            if line.kind == "label":
                program.label_address[line.target] = address
            address += line.size
        for name, value in part.constants:
            program.constant_value[name] = value
    assert address <= 0x10000, "program larger than the address space"

    constants = list(program.constant_value)
    by_address = sorted(labels, key=lambda n: program.label_address[n])
    program.sorted_labels = by_address
    program.sorted_addresses = [program.label_address[n] for n in by_address]
    program.label_part = {name: part for part in parts for name in part.labels}
    for part in parts:
        for line in part.lines:
            choose_targets(rng, program, line, labels, constants, part if gnu else None)
    return program


def pick_line(rng, differences):
    kinds = ["ld_hl", "ld_hl_plus", "jp", "call", "dw", "lo", "hi", "jr", "djnz", "filler", "filler",
             "ld_bc_const", "ld_a_const"]
    if differences:
        kinds += ["dw_diff", "db_diff"]
    kind = rng.choice(kinds)
    sizes = {"ld_hl": 3, "ld_hl_plus": 3, "jp": 3, "call": 3, "dw": 4, "lo": 2, "hi": 2, "jr": 2, "djnz": 2,
             "ld_bc_const": 3, "ld_a_const": 2, "dw_diff": 2, "db_diff": 1}
    if kind == "filler":
        text, size = rng.choice(SLOW_FILLERS)
        text = text.format(n8=rng.randrange(256), n16=rng.randrange(65536), d=rng.randrange(-128, 128))
        return Line("filler", size, text=text)
    return Line(kind, sizes[kind], offset=rng.randrange(1, 40))


def labels_between(program, low, high):
    """The labels whose addresses lie in [low, high], by address."""
    lo = bisect.bisect_left(program.sorted_addresses, low)
    hi = bisect.bisect_right(program.sorted_addresses, high)
    return program.sorted_labels[lo:hi]


def choose_targets(rng, program, line, labels, constants, gnu_part=None):
    """Targets for the line's references. With `gnu_part`, the part that holds the line, a
    relative jump reaches its own part, or a part of another file from the first GNU_FAR_JUMP
    bytes of its own."""
    where = program.label_address
    if line.kind in ("jr", "djnz"):
        near = labels_between(program, line.address + 2 - 128, line.address + 2 + 127)
        if gnu_part is not None:
            early = line.address - gnu_part.address < GNU_FAR_JUMP
            near = [n for n in near if program.label_part[n] is gnu_part or
                    (early and program.label_part[n].file != gnu_part.file)]
        line.target = rng.choice(near)
    elif line.kind in ("ld_bc_const", "ld_a_const"):
        if not constants:
            line.kind, line.text = "filler", ("ld bc,1234" if line.size == 3 else "ld a,12")
            return
        if line.kind == "ld_a_const":
            constants = [name for name in constants if program.constant_value[name] < 256]
            if not constants:
                line.kind, line.text = "filler", "ld a,12"
                return
        line.target = rng.choice(constants)
    elif line.kind == "dw":
        line.target, line.second = rng.choice(labels), rng.choice(labels)
    elif line.kind == "dw_diff":
        a, b = sorted(rng.sample(labels, 2) if len(labels) > 1 else labels * 2, key=lambda n: where[n])
        line.target, line.second = b, a  # b - a >= 0
    elif line.kind == "db_diff":
        base = rng.choice(labels)
        line.target, line.second = rng.choice(labels_between(program, where[base], where[base] + 255)), base
    elif line.kind != "label" and line.kind != "filler":
        line.target = rng.choice(labels)


def statement(line, gnu=False):
    """The statement text of a line (not a label) in morvane's or GNU as's syntax."""
    db, dw = (".db", ".dw") if gnu else ("db", "dw")
    k, t, s, o = line.kind, line.target, line.second, line.offset
    return {
        "filler": lambda: line.text,
        "ld_hl": lambda: f"ld hl,{t}",
        "ld_hl_plus": lambda: f"ld hl,{t}+{o}",
        "jp": lambda: f"jp {t}",
        "call": lambda: f"call {t}",
        "dw": lambda: f"{dw} {t},{s}",
        "lo": lambda: f"ld a,{t} & 0xff",
        "hi": lambda: f"ld a,{t} >> 8",
        "jr": lambda: f"jr {t}",
        "djnz": lambda: f"djnz {t}",
        "ld_bc_const": lambda: f"ld bc,{t}",
        "ld_a_const": lambda: f"ld a,{t}",
        "dw_diff": lambda: f"{dw} {t}-{s}",
        "db_diff": lambda: f"{db} {t}-{s}",
    }[k]()


def part_body(part, gnu=False):
    out = []
    for name, value in part.constants:
        out.append(f"    .equ {name}, {value}" if gnu else f"{name} EQU {value}")
    for line in part.lines:
        if line.kind == "label":
            out.append(f"{line.target}:")
        else:
            out.append("    " + statement(line, gnu))
    return out


def whole_source(program, head=()):
    """The program as one morvane source at its start address."""
    out = list(head) + [f"    org ${program.start:04X}"]
    for part in program.parts:
        out += part_body(part)
    return "\n".join(out) + "\n"


def referenced_names(program, file):
    names = set()
    for part in program.parts_of(file):
        for line in part.lines:
            if line.kind not in ("label", "filler"):
                names.add(line.target)
                if line.second:
                    names.add(line.second)
    return names


def defined_names(program, file):
    names = []
    for part in program.parts_of(file):
        names += part.labels + [name for name, _ in part.constants]
    return names


def split_sources(program, fixed=False, head=()):
    """One morvane source per file, each part a SECTION; with `fixed`, at its address."""
    sources = []
    for f in range(program.files):
        defined = defined_names(program, f)
        out = list(head)
        out += [f"    GLOBAL {name}" for name in defined]
        out += [f"    EXTERN {name}" for name in sorted(referenced_names(program, f) - set(defined))]
        for part in program.parts_of(f):
            # A part may run across a page boundary, as the whole program's code does.
            out.append(f"    SECTION {part.name}, straddle" + (f", at=${part.address:04X}" if fixed else ""))
            out += part_body(part)
        sources.append("\n".join(out) + "\n")
    return sources


def gnu_sources(program):
    """The files in GNU as syntax, and a linker script that places the sections in file order
    from the start address."""
    sources = []
    script = ["SECTIONS {", f"  . = 0x{program.start:04X};"]
    for f in range(program.files):
        out = [f"    .globl {name}" for name in defined_names(program, f)]
        for part in program.parts_of(f):
            out.append(f"    .section {part.name}")
            out += part_body(part, gnu=True)
            script.append(f"  {part.name} : {{ f{f}.o({part.name}) }}")
        sources.append("\n".join(out) + "\n")
    script.append("}")
    return sources, "\n".join(script) + "\n"


def run_seeds(check, morvane, seeds, work, prefix, passed_text):
    """Runs check(morvane, seed, folder) for each seed in a work folder (a new temporary one when
    none is named, removed after a clean run); prints each failure and, when none, passed_text.
    Returns the exit status."""
    folder = work or tempfile.mkdtemp(prefix=prefix)
    os.makedirs(folder, exist_ok=True)
    failures = 0
    for seed in range(seeds):
        try:
            check(os.path.abspath(morvane), seed, folder)
        except RuntimeError as e:
            print(f"FAIL {e}")
            failures += 1
    if failures == 0:
        print(f"{seeds} programs: {passed_text}")
        if not work:
            shutil.rmtree(folder)
    return 1 if failures else 0
