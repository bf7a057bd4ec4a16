#!/usr/bin/env python3
"""Assembles every instruction form with morvane and with GNU as for z80 (-march=z80n) and
compares the bytes form by form.

The forms come from one table (FORMS below, expanded over register and operand sets). Where
GNU as spells a form differently, GNU_SPELLING maps it; forms GNU as has no spelling for are
checked against their expected bytes (BYTES_ONLY). Exit 77 (skipped) when the GNU tools are
missing.
"""
import argparse
import os
import shutil
import subprocess
import sys

GNU_AS = "z80-unknown-coff-as"
GNU_OBJCOPY = "z80-unknown-coff-objcopy"
GNU_NM = "z80-unknown-coff-nm"

R8 = ["b", "c", "d", "e", "h", "l", "(hl)", "a"]
R7 = ["b", "c", "d", "e", "h", "l", "a"]
HALVES = ["ixh", "ixl", "iyh", "iyl"]
INDEXED = ["(ix+5)", "(iy-3)", "(ix)", "(iy+127)", "(ix-128)"]
CC = ["nz", "z", "nc", "c", "po", "pe", "p", "m"]
CC4 = ["nz", "z", "nc", "c"]
PAIRS = ["bc", "de", "hl", "sp"]
N = "0x5A"
NN = "0x1234"
ADDR = "(0x4321)"

FIXED = ("nop ccf cpd cpdr cpi cpir cpl daa di ei exx scf ind indr ini inir ldd lddr ldi ldir neg otdr "
         "otir outd outi reti retn rla rlca rld rra rrca rrd halt").split()
Z80N_FIXED = "ldix ldws ldirx lddx lddrx ldpirx outinb swapnib pixeldn pixelad setae".split()


def index_halves_of(half):
    return ["ixh", "ixl"] if half.startswith("ix") else ["iyh", "iyl"]


def forms():
    out = []
    out += FIXED + Z80N_FIXED
    for op in ["add", "adc", "sub", "sbc", "and", "xor", "or", "cp"]:
        for src in R8 + HALVES + INDEXED + [N, "(0x5A)", "-1&0xFF"]:
            out.append(f"{op} {src}")
            # Only add, adc and sbc name the accumulator; `sub a,b` is two statements here.
            if op in ("add", "adc", "sbc"):
                out.append(f"{op} a,{src}")
    out += list(MORVANE_REJECTS)
    for dst, srcs in [("hl", PAIRS), ("ix", ["bc", "de", "ix", "sp"]), ("iy", ["bc", "de", "iy", "sp"])]:
        out += [f"add {dst},{s}" for s in srcs]
    out += [f"adc hl,{s}" for s in PAIRS] + [f"sbc hl,{s}" for s in PAIRS]
    out += ["add hl,a", "add de,a", "add bc,a", f"add hl,{NN}", f"add de,{NN}", f"add bc,{NN}"]
    for op in ["bit", "res", "set"]:
        for b in range(8):
            out += [f"{op} {b},{r}" for r in R8] + [f"{op} {b},{x}" for x in INDEXED[:2]]
            out += [f"{op} {b},(ix+5),{r}" for r in R7]
    for op in ["rlc", "rrc", "rl", "rr", "sla", "sra", "sll", "srl"]:
        out += [f"{op} {r}" for r in R8] + [f"{op} {x}" for x in INDEXED[:2]]
        out += [f"{op} (iy-3),{r}" for r in R7]
    for op in ["inc", "dec"]:
        out += [f"{op} {r}" for r in R8 + HALVES + INDEXED[:2] + PAIRS + ["ix", "iy"]]
    for op in ["push", "pop"]:
        out += [f"{op} {p}" for p in ["bc", "de", "hl", "af", "ix", "iy"]]
    out += [f"push {NN}", "push 0xFF00+0x12"]
    out += ["ex (sp),hl", "ex (sp),ix", "ex (sp),iy", "ex af,af'", "ex de,hl", "ex hl,de"]
    out += [f"in {r},(c)" for r in R7] + ["in f,(c)", "in (c)", "in a,(0xFE)"]
    out += [f"out (c),{r}" for r in R7] + ["out (c),0", "out (c)", "out (0xFE),a"]
    out += ["ret"] + [f"ret {c}" for c in CC]
    out += [f"jp {NN}"] + [f"jp {c},{NN}" for c in CC] + ["jp (hl)", "jp (ix)", "jp (iy)", "jp (c)"]
    out += [f"call {NN}"] + [f"call {c},{NN}" for c in CC]
    out += ["jr $", "jr $+10", "jr $-126", "jr $+129"] + [f"jr {c},$+20" for c in CC4]
    out += ["djnz $", "djnz $-5"]
    out += ["im 0", "im 1", "im 2"] + [f"rst {v}" for v in range(0, 64, 8)]
    # LD.
    for d in R8:
        out += [f"ld {d},{s}" for s in R8 if not (d == "(hl)" and s == "(hl)")]
        out.append(f"ld {d},{N}")
    for d in R7:
        out += [f"ld {d},{x}" for x in INDEXED]
        out += [f"ld {x},{d}" for x in INDEXED[:2]]
    out += [f"ld {x},{N}" for x in INDEXED]
    for h in HALVES:
        out += [f"ld {h},{s}" for s in ["b", "c", "d", "e", "a", N] + index_halves_of(h)]
        out += [f"ld {s},{h}" for s in ["b", "c", "d", "e", "a"]]
    out += ["ld a,(bc)", "ld a,(de)", "ld (bc),a", "ld (de),a", f"ld a,{ADDR}", f"ld {ADDR},a"]
    out += [f"ld {p},{NN}" for p in PAIRS + ["ix", "iy"]]
    out += [f"ld {p},{ADDR}" for p in PAIRS + ["ix", "iy"]]
    out += [f"ld {ADDR},{p}" for p in PAIRS + ["ix", "iy"]]
    out += ["ld sp,hl", "ld sp,ix", "ld sp,iy", "ld i,a", "ld r,a", "ld a,i", "ld a,r", "ld a,(0x4000+2)"]
    # Z80N with operands.
    out += ["mul d,e", "mul de", "mirror", "mirror a", "nextreg 0x07,a", "nextreg 0x07,3", f"test {N}"]
    out += [f"{op} de,b" for op in ["bsla", "bsra", "bsrl", "bsrf", "brlc"]]
    out += ["ldirscale", "break", "exit"]
    return out


# Forms that GNU as writes differently; same bytes expected.
GNU_SPELLING = {
    "ex hl,de": "ex de,hl",
    "out (c)": "out (c),0",
    "mul de": "mul d,e",
    "mirror a": "mirror",
}


ALU_OPS = ("add", "adc", "sub", "sbc", "and", "xor", "or", "cp")


def gnu_spelling(form):
    if form in GNU_SPELLING:
        return GNU_SPELLING[form]
    op, _, rest = form.partition(" ")
    # A parenthesised value is an immediate for the 8-bit arithmetic here (`cp (5)` is FE 05);
    # GNU as reads it as a memory operand and refuses it, so it gets the bare value.
    if op in ALU_OPS and rest.endswith("(0x5A)"):
        rest = rest.replace("(0x5A)", "0x5A")
        form = f"{op} {rest}"
    # GNU as wants the accumulator named for add, adc and sbc with one 8-bit operand.
    if op in ("add", "adc", "sbc") and rest and "," not in rest:
        return f"{op} a,{rest}"
    return form


# Forms GNU as has no spelling for: checked against the bytes written here.
BYTES_ONLY = {
    "break": ("FD 00", "CSpect emulator instruction"),
    "exit": ("DD 00", "CSpect emulator instruction"),
    "ldirscale": ("ED B6", "early Z80N instruction that GNU as does not know"),
}
for _b in range(8):
    for _i, _r in enumerate(["b", "c", "d", "e", "h", "l", "a"]):
        _code = [0, 1, 2, 3, 4, 5, 7][_i]
        BYTES_ONLY[f"bit {_b},(ix+5),{_r}"] = (
            f"DD CB 05 {0x40 + _b * 8 + _code:02X}", "undocumented bit test with a register copy")

# Forms whose bytes may differ from GNU as, each with the reason the behaviour is ours.
# (None so far: every form with a GNU spelling must match byte for byte.)
EXPECTED_DIFFERENCES = {}

# Forms that morvane must reject where GNU as accepts them: the line is not an instruction here.
MORVANE_REJECTS = {
    "sub a,b": "sub, and, xor, or and cp take one operand: `sub a` is followed by a statement that begins with `,`",
    "cp a,0x5A": "as above: `cp a` and then a statement that begins with `,`",
    "and a,(ix+5)": "as above",
    "ex af,af": "the alternate pair must be written `af'`",
}


def gnu_bytes(forms_list, work):
    """Bytes of every form from one GNU as run, cut at the labels placed before each form."""
    src = os.path.join(work, "forms_gnu.s")
    with open(src, "w") as f:
        for i, form in enumerate(forms_list):
            f.write(f"f{i}:\n\t{form}\n")
        f.write(f"f{len(forms_list)}:\n")
    obj = os.path.join(work, "forms_gnu.o")
    binf = os.path.join(work, "forms_gnu.bin")
    run = subprocess.run([GNU_AS, "-march=z80n", "-o", obj, src], capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        raise SystemExit("GNU as failed on the generated forms")
    subprocess.run([GNU_OBJCOPY, "-O", "binary", obj, binf], check=True)
    nm = subprocess.run([GNU_NM, obj], capture_output=True, text=True, check=True).stdout
    addr = {}
    for line in nm.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2].startswith("f") and parts[2][1:].isdigit():
            addr[int(parts[2][1:])] = int(parts[0], 16)
    data = open(binf, "rb").read()
    return [" ".join(f"{b:02X}" for b in data[addr[i]:addr[i + 1]]) for i in range(len(forms_list))]


def morvane_results(forms_list, driver, work):
    src = os.path.join(work, "forms_morvane.asm")
    with open(src, "w") as f:
        f.write("\n".join(forms_list) + "\n")
    run = subprocess.run([driver, src], capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        raise SystemExit("peer_assemble failed")
    lines = run.stdout.splitlines()
    if len(lines) != len(forms_list):
        raise SystemExit(f"peer_assemble gave {len(lines)} results for {len(forms_list)} forms")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    for tool in (GNU_AS, GNU_OBJCOPY, GNU_NM):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed (Debian package binutils-z80)")
            return 77
    os.makedirs(args.work, exist_ok=True)

    all_forms = list(dict.fromkeys(forms()))
    ours = morvane_results(all_forms, args.driver, args.work)
    peer_forms = [f for f in all_forms if f not in BYTES_ONLY and f not in MORVANE_REJECTS]
    theirs = dict(zip(peer_forms, gnu_bytes([gnu_spelling(f) for f in peer_forms], args.work)))

    failures = []
    compared = 0
    for form, result in zip(all_forms, ours):
        if form in MORVANE_REJECTS:
            if result.startswith("OK"):
                failures.append(f"{form!r}: accepted ({result}), expected an error")
            continue
        if not result.startswith("OK"):
            failures.append(f"{form!r}: {result}")
            continue
        got = result[3:].strip()
        if form in BYTES_ONLY:
            want = BYTES_ONLY[form][0]
        else:
            want = theirs[form]
        compared += 1
        if got != want:
            if form in EXPECTED_DIFFERENCES:
                continue
            failures.append(f"{form!r}: morvane {got or '(none)'}, expected {want or '(none)'}"
                            f"{' (GNU: ' + gnu_spelling(form) + ')' if form not in BYTES_ONLY else ''}")
    print(f"{compared} forms compared ({len(peer_forms)} with GNU as, "
          f"{len([f for f in all_forms if f in BYTES_ONLY])} by bytes only), {len(failures)} failures")
    for line in failures:
        print("  " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
