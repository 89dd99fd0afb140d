#!/usr/bin/env python3
"""Independent reader of DSP56000 COFF (cld, cln) and dsp image files.

Usage: check_dsp_image.py OUT_TEXT cld|cln|dsp IMAGE [cld|cln|dsp IMAGE ...]

Reads each IMAGE with nothing but the file layouts, and checks it against the
word and symbol lines of OUT_TEXT ("P 0010 ABCDEF" and "I 000010 name").
Prints "ok" and exits 0 when every check passes; prints one line per failed
check, prefixed with the image's kind, and exits 1 otherwise.
"""

import struct
import sys

SPACES = "PXY"
SECTION_OF_NAME = {b".text": ("P", 0x20), b"X_DATA": ("X", 0x40), b"Y_DATA": ("Y", 0x40)}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def read_out(text):
    words = {space: {} for space in SPACES}
    symbols = {}
    for line in text.splitlines():
        fields = line.split()
        if not fields:
            continue
        if fields[0] in SPACES:
            words[fields[0]][int(fields[1], 16)] = int(fields[2], 16)
        elif fields[0] in ("I", "F"):
            symbols[fields[2]] = int(fields[1], 16)
    return words, symbols


def dense(space_words):
    """The lowest address and the words from it to the highest, 0 in gaps."""
    if not space_words:
        return None, []
    low, high = min(space_words), max(space_words)
    return low, [space_words.get(a, 0) for a in range(low, high + 1)]


def read_coff(data, words, symbols, absolute):
    if not check(len(data) >= 20, "file shorter than its header"):
        return
    check(data[0:2] == b"\x01\xe0", "magic is not 01 E0")
    sections, stamp, table, count, optional, flags = struct.unpack(">HIIIHH", data[2:20])
    check(stamp == 0, "time stamp is not 0")
    check(optional == (28 if absolute else 0), "optional header size %d" % optional)
    check(flags == (7 if absolute else 0), "file flags %d" % flags)
    at = 20
    if absolute:
        magic, version, tsize, dsize, bsize, entry, tstart, dstart = struct.unpack(
            ">HHIIIIII", data[at:at + 28])
        check(magic == 0x0108, "optional header magic %04X" % magic)
        at += 28
    headers_end = at + 40 * sections
    check(headers_end <= len(data), "section headers run past the file")
    raw_end = headers_end
    seen = []
    for index in range(sections):
        header = data[at:at + 40]
        at += 40
        name = header[0:8].rstrip(b"\0")
        paddr, vaddr, size, offset, relocs, lines, nrelocs, nlines, sflags = struct.unpack(
            ">IIIIIIHHI", header[8:40])
        if not check(name in SECTION_OF_NAME, "unknown section %r" % name):
            continue
        space, expected_flags = SECTION_OF_NAME[name]
        seen.append(space)
        check(sflags == expected_flags, "%s flags %X" % (name, sflags))
        check(relocs == lines == nrelocs == nlines == 0, "%s has relocations or lines" % name)
        check(offset == raw_end, "%s raw data is not where the previous ended" % name)
        check(offset + size <= len(data), "%s raw data runs past the file" % name)
        raw_end = offset + size
        low, expected = dense(words[space])
        check(paddr == vaddr == low, "%s start %X, out has %s" % (name, paddr, low))
        raw = data[offset:offset + size]
        got = [int.from_bytes(raw[i:i + 3], "big") for i in range(0, len(raw), 3)]
        check(size % 3 == 0 and got == expected, "%s raw data differs from out" % name)
        if absolute and expected_flags == 0x20:
            check(tsize == size and tstart == low, "optional header text size or start")
    check(seen == [s for s in SPACES if words[s]], "sections %s for spaces in use" % seen)
    if absolute:
        data_sizes = sum(3 * len(dense(words[s])[1]) for s in "XY")
        check(dsize == data_sizes, "optional header data size %d" % dsize)
        first_data = next((s for s in "XY" if words[s]), None)
        check(dstart == (dense(words[first_data])[0] if first_data else 0), "data start")
        check(bsize == 0, "bss size")
    check(table == raw_end, "symbol table does not follow the raw data")
    strings_at = table + 18 * count
    if not check(strings_at + 4 <= len(data), "symbol table runs past the file"):
        return
    (strings_size,) = struct.unpack(">I", data[strings_at:strings_at + 4])
    check(strings_size == len(data) - strings_at, "string table length is not the rest of the file")
    strings = data[strings_at:]
    found = {}
    for index in range(count):
        entry = data[table + 18 * index:table + 18 * (index + 1)]
        if entry[0:4] == b"\0\0\0\0":
            (offset,) = struct.unpack(">I", entry[4:8])
            end = strings.find(b"\0", offset)
            check(4 <= offset < len(strings) and end >= 0, "long name offset %d" % offset)
            name = strings[offset:end]
        else:
            name = entry[0:8].rstrip(b"\0")
        value, section, kind, storage, aux = struct.unpack(">IHHBB", entry[8:18])
        check(kind == 0 and storage == 2 and aux == 0, "symbol %r type or class" % name)
        check(section == 0xFFFF or 1 <= section <= max(sections, 1),
              "symbol %r section %d" % (name, section))
        found[name.decode("ascii")] = value & 0xFFFFFF
    check(found == symbols, "symbols differ from out: %s / %s" % (found, symbols))


def read_dsp(data, words):
    if not check(len(data) >= 28, "file shorter than its header"):
        return
    offsets = struct.unpack(">III", data[0:12])
    lengths = struct.unpack(">III", data[12:24])
    at = 28
    for space, offset, length in zip(SPACES, offsets, lengths):
        low, expected = dense(words[space])
        check(length == 4 * len(expected), "%s length %d" % (space, length))
        check(offset == (at if expected else 0), "%s offset %d" % (space, offset))
        if not expected:
            continue
        if not check(offset + length <= len(data), "%s segment runs past the file" % space):
            continue
        cells = data[offset:offset + length]
        check(all(cells[i] == 0 for i in range(0, len(cells), 4)), "%s cell high bytes" % space)
        got = [int.from_bytes(cells[i + 1:i + 4], "big") for i in range(0, len(cells), 4)]
        check(got == expected, "%s segment differs from out" % space)
        at += length
    check(at == len(data), "file size %d, header accounts for %d" % (len(data), at))
    check(data[26:28] == b"\0\0", "reserved header bytes")


def main():
    with open(sys.argv[1], "r", encoding="ascii") as f:
        words, symbols = read_out(f.read())
    pairs = sys.argv[2:]
    if not pairs or len(pairs) % 2 != 0:
        print("usage: check_dsp_image.py OUT_TEXT KIND IMAGE [KIND IMAGE ...]")
        return 2
    for kind, image_path in zip(pairs[0::2], pairs[1::2]):
        with open(image_path, "rb") as f:
            data = f.read()
        before = len(failures)
        if kind == "dsp":
            read_dsp(data, words)
        else:
            read_coff(data, words, symbols, kind == "cld")
        failures[before:] = ["%s: %s" % (kind, failure) for failure in failures[before:]]
    if failures:
        print("\n".join(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
