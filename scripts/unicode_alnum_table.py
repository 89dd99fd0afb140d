#!/usr/bin/env python3
"""Prints the range table of atari-text/src/unicode_alnum.cpp from the Unicode
character database of the running Python: every code point above U+007F whose
general category is a letter (L*) or a number (N*)."""
import unicodedata

ranges = []
start = None
for cp in range(0x80, 0x110000):
    ok = unicodedata.category(chr(cp))[0] in "LN"
    if ok and start is None:
        start = cp
    elif not ok and start is not None:
        ranges.append((start, cp - 1))
        start = None
if start is not None:
    ranges.append((start, 0x10FFFF))

print(f"// {len(ranges)} ranges, Unicode {unicodedata.unidata_version}")
for i in range(0, len(ranges), 4):
    row = " ".join(f"{{0x{a:04X}, 0x{b:04X}}}," for a, b in ranges[i:i + 4])
    print(f"  {row}")
