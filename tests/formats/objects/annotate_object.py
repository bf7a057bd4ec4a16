#!/usr/bin/env python3
"""Writes an object file as the annotated hexadecimal of the expected files in this folder:
the bytes in file order, each record's framing on a line of its own, its payload in rows (one
table entry a row), and after each `;` what the bytes are. The test reads only the bytes, so
the notes are for people; check them against the record layouts before accepting a new file.

    annotate_object.py file.o > name.hex
"""
import struct
import sys

KINDS = {1: "Source", 2: "PageSpace", 3: "Strings", 4: "BuildOptions", 5: "Screen", 16: "Section",
         17: "Content", 32: "Symbols", 48: "Relocs", 49: "RelocDiffs", 64: "Lines", 65: "Annotations",
         67: "Tests"}
ENTRY_SIZES = {32: 44, 48: 16, 49: 20, 64: 16, 65: 20}
RELOC_KINDS = {0: "None", 1: "Abs8", 2: "Abs16", 3: "Lo8", 4: "Hi8", 5: "Rel8", 6: "Disp8", 16: "Page8",
               17: "Bank8", 18: "Slot8", 19: "Window16", 20: "PageOff16", 32: "Size16", 33: "Run16",
               34: "Load16", 35: "RegionSize16"}
SYMBOL_KINDS = ["Location", "Constant", "Undefined", "Section"]
BINDINGS = ["Local", "Global", "Weak"]
PLACEMENTS = ["Anywhere", "FixedPage", "Region", "FixedAddress", "Last", "DefaultWindow"]
STEP_KINDS = ["InitReg", "InitMem", "AssertReg", "AssertMem", "AssertChecksum", "AssertCycles",
              "InitCycleLimit"]


def row(data):
    return " ".join(f"{b:02X}" for b in data)


def rows(data, note=""):
    lines = []
    for at in range(0, len(data), 16):
        lines.append(row(data[at:at + 16]) + (f"  ; {note}" if note and at == 0 else ""))
    return lines


class Strings:
    def __init__(self, table):
        self.table = table

    def __call__(self, sid):
        if sid == 0:
            return '""'
        end = self.table.find(b"\0", sid)
        return '"' + self.table[sid:end].decode("utf-8", "replace") + '"'


def table(payload, at, size, describe):
    count, entry_size = struct.unpack_from("<IH", payload, at)
    lines = [row(payload[at:at + 8]) + f"  ; table: {count} entries of {entry_size} bytes"]
    for i in range(count):
        entry = payload[at + 8 + i * entry_size: at + 8 + (i + 1) * entry_size]
        lines.append(row(entry) + f"  ; {i}: {describe(entry)}")
    return lines


def payload_lines(kind, payload, name):
    if kind == 3:
        lines, at = [], 0
        ids = [0] + [i + 1 for i, b in enumerate(payload[:-1]) if b == 0]
        for start in ids:
            end = payload.index(0, start) + 1
            lines.append(row(payload[start:end]) + f"  ; id {start}: {name(start)}")
        return lines
    if kind == 1:
        main, producer = struct.unpack_from("<I", payload, 0)[0], struct.unpack_from("<I", payload, 20)[0]
        return [row(payload) + f"  ; main file {name(main)}, producer {name(producer)}"]
    if kind == 2:
        machine, page_size, count, slots = struct.unpack_from("<IIHB", payload, 0)
        return [row(payload[:12]) + f"  ; {name(machine)}, {page_size}-byte pages, {count} pages, {slots} slots",
                row(payload[12:]) + "  ; slot start addresses"]
    if kind == 16:
        sid, size, flags, align, place, page, address, slot, _, region = struct.unpack("<IIIBBHHBBI", payload)
        return [row(payload) + f"  ; {name(sid)}, size {size}, flags {flags:#x}, align 2^{align}, "
                f"{PLACEMENTS[place]}, page {page}, address {address:#06x}, slot {slot}, region {name(region)}"]
    if kind == 17:
        section = struct.unpack_from("<H", payload, 0)[0]
        return [row(payload[:4]) + f"  ; section {section}"] + rows(payload[4:], f"{len(payload) - 4} bytes")
    if kind == 32:
        def symbol(e):
            sid, value, _, section, k, binding, flags, file, line = struct.unpack_from("<IqIHBBIII", e, 0)
            parts = struct.unpack_from("<III", e, 32)
            where = "-" if section == 0xFFFF else section
            return (f"{name(sid)} = {value}, section {where}, {SYMBOL_KINDS[k]}, {BINDINGS[binding]}, "
                    f"flags {flags}, {name(file)}:{line}, parts {', '.join(name(p) for p in parts)}")
        return table(payload, 0, 44, symbol)
    if kind in (48, 49, 64, 65):
        section = struct.unpack_from("<H", payload, 0)[0]
        lines = [row(payload[:4]) + f"  ; section {section}"]
        if kind == 48:
            def reloc(e):
                offset, target, addend, k, flags = struct.unpack_from("<IIiBB", e, 0)
                shown = name(target) if k in (33, 34, 35) else f"symbol {target}"
                return f"+{offset:#06x} {RELOC_KINDS[k]} {shown} {addend:+}, flags {flags}"
            return lines + table(payload, 4, 16, reloc)
        if kind == 49:
            def diff(e):
                offset, a, b, addend, k, flags = struct.unpack_from("<IIIiBB", e, 0)
                return f"+{offset:#06x} {RELOC_KINDS[k]} symbol {a} - symbol {b} {addend:+}, flags {flags}"
            return lines + table(payload, 4, 20, diff)
        if kind == 64:
            def line(e):
                offset, file, number, first, last = struct.unpack_from("<IIIHH", e, 0)
                return f"+{offset:#06x} {name(file)}:{number} columns {first}..{last}"
            return lines + table(payload, 4, 16, line)
        def annotation(e):
            offset, k, text, file, number = struct.unpack_from("<IB3xIII", e, 0)
            return f"+{offset:#06x} kind {k} {name(text)} {name(file)}:{number}"
        return lines + table(payload, 4, 20, annotation)
    if kind == 67:
        section, _, tid, file, line, count = struct.unpack_from("<HHIIII", payload, 0)
        lines = [row(payload[:20]) + f"  ; section {section}, {name(tid)} at {name(file)}:{line}, {count} steps"]
        at = 20
        for _ in range(count):
            k, n = payload[at], payload[at + 1]
            start, at = at, at + 2
            shown = []
            for _ in range(n):
                tag = payload[at]
                at += 1
                if tag == 0:
                    shown.append(str(struct.unpack_from("<q", payload, at)[0])); at += 8
                elif tag == 1:
                    index, offset = struct.unpack_from("<Ii", payload, at); at += 8
                    shown.append(f"symbol {index}{offset:+}")
                elif tag == 2:
                    shown.append(name(struct.unpack_from("<I", payload, at)[0])); at += 4
                elif tag == 3:
                    shown.append(f"phys {struct.unpack_from('<I', payload, at)[0]:#x}"); at += 4
                else:
                    length = struct.unpack_from("<I", payload, at)[0]; at += 4 + length
                    shown.append(f"{length} bytes")
            lines.append(row(payload[start:at]) + f"  ; {STEP_KINDS[k]} {', '.join(shown)}")
        return lines
    if kind == 5:
        lines = [row(payload[:11]) + "  ; kind, colour, tilemap registers, flags, pixel length"]
        pixels = struct.unpack_from("<I", payload, 7)[0]
        at = 11
        if pixels:
            lines += rows(payload[at:at + pixels], f"{pixels} bytes of pixels")
            at += pixels
        flags = payload[6]
        if flags & 1:
            lines += rows(payload[at:at + 512], "palette")
            at += 512
        if flags & 2:
            lines += rows(payload[at:at + 2048], "copper list")
        return lines
    if kind == 4:
        count = struct.unpack_from("<I", payload, 0)[0]
        lines, at = [row(payload[:4]) + f"  ; {count} options"], 4
        for _ in range(count):
            tag, length = struct.unpack_from("<HH", payload, at)
            lines.append(row(payload[at:at + 4 + length]) + f"  ; tag {tag}, {length} bytes")
            at += 4 + length
        return lines
    return rows(payload)


def main():
    data = open(sys.argv[1], "rb").read()
    count, total = struct.unpack_from("<II", data, 8)
    out = [row(data[:16]) + f'  ; "QVOBJ" 1A, version {data[6]}, {count} records, {total} bytes']
    strings = Strings(b"")
    at = 16
    for _ in range(count):
        kind, flags, length = struct.unpack_from("<HBxI", data, at)
        payload = data[at + 8: at + 8 + length]
        if kind == 3:
            strings = Strings(payload)
        must = "must understand" if flags & 1 else "optional"
        out.append("")
        out.append(row(data[at:at + 8]) + f"  ; {KINDS.get(kind, kind)}, {must}, {length} bytes")
        out += payload_lines(kind, payload, strings)
        pad = (4 - length % 4) % 4
        if pad:
            out.append(row(data[at + 8 + length: at + 8 + length + pad]) + "  ; padding")
        at += 8 + length + pad
    print("\n".join(out))


if __name__ == "__main__":
    main()
