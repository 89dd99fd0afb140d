#!/usr/bin/env python3
"""Speed and memory of re-rov against GNU as (and ld) on generated 68000 programs.

Generates five program shapes at several sizes, each once in Motorola syntax
for re-rov and once in GNU syntax for m68k-linux-gnu-as, with the same
instructions. Three look like the sources people assemble, with lines that
rarely repeat (a fixed seed makes every run generate the same text):

  unique  nearly every line distinct: random registers and addressing modes,
          32-bit immediates, 16-bit displacements, a label about every eight
          lines, branches to labels near and a few hundred lines away, BSR
          to near labels and JSR to labels anywhere in the program.
  macros  the unique shape with every fifth line a call of one of four macros
          with parameters, each call with its own arguments.
  data    shaped like a disassembly: equates naming later labels at the top
          (`l123 equ lab45+$6`), a label every few lines, about four lines in
          five `dc.b` with 8 to 16 bytes in hex, EVEN where an odd run ends,
          instructions whose operands name labels, and JSR calls to labels
          far back.

The two older shapes repeat their lines and show the best case:

  plain   a label every ten lines; MOVE, ADD, LEA with displacements, MOVEQ,
          SUB and CMP with immediates, postincrement loads, unsized BRA,
          BEQ.W and JSR to labels a few lines away.
  stress  macros with parameters called many times, REPT blocks, includes,
          one distinct label and one equate per block of about 21 lines
          (93,000 symbols per million lines), and branches whose size must be relaxed across
          long distances. Every other block calls the macros and repeats; the
          blocks between hold the same instructions written out, so that the
          3,000,000-line program stays within the assembler's 8 MiB of
          expanded text per pass.

For every shape and size it first checks that both tools accept the source
(exit status 0 and a non-empty output), then times each comparison on one
pinned processor (the same as `taskset`), re-rov and GNU in turn run after
run so that both see the same load, and reports the medians of wall time and
peak resident memory, the ratio re-rov / GNU and the growth from one size to
the next. Comparisons:

  obj   re-rov --obj            against  as
  prg   re-rov (GEMDOS .PRG)    against  as + ld
  raw   re-rov --raw            against  as + ld --oformat=binary

This is a benchmark, not a test: it prints figures and never runs in CI.
`--digest` prints a SHA-256 of every re-rov output instead of timing, to show
that a change left the output bytes alone. `--smoke` generates every shape at
a few thousand lines and only checks that both tools accept it, once: quick
enough for CI, it keeps the generators and the GNU twins in step.

    bench/asm_bench.py --re-rov build/plain/asm/re-rov            # 100k and 1M lines
    bench/asm_bench.py --shapes data --sizes 1000000 --runs 7
    bench/asm_bench.py --digest > before.txt                       # then after, and diff
"""

from __future__ import annotations

import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

GNU_AS = "m68k-linux-gnu-as"
GNU_LD = "m68k-linux-gnu-ld"
GNU_AS_FLAGS = ["-m68000", "--register-prefix-optional"]
TIME = "/usr/bin/time" if Path("/usr/bin/time").exists() else None  # GNU time, for the peak


# ---------------------------------------------------------------- generators


class Writer:
    """Writes the same program in both syntaxes, line by line."""

    def __init__(self, mot_path: Path, gnu_path: Path) -> None:
        self.mot = open(mot_path, "w", encoding="ascii", newline="\n")
        self.gnu = open(gnu_path, "w", encoding="ascii", newline="\n")
        self.lines = 0

    def both(self, text: str) -> None:
        self.mot.write(text)
        self.gnu.write(text)
        self.lines += text.count("\n")

    def split(self, mot: str, gnu: str) -> None:
        self.mot.write(mot)
        self.gnu.write(gnu)
        self.lines += mot.count("\n")

    def close(self) -> None:
        self.mot.close()
        self.gnu.close()


def write_prologue(w: Writer) -> None:
    w.split("\ttext\n", "\t.text\n\t.globl\t_start\n")
    w.both("_start:\n")


def write_epilogue(w: Writer) -> None:
    w.both("\trts\n")


def generate_plain(directory: Path, lines: int) -> tuple[Path, Path]:
    mot, gnu = directory / f"plain_{lines}.s", directory / f"plain_{lines}.gnu.s"
    w = Writer(mot, gnu)
    write_prologue(w)
    groups = max(1, lines // 10)
    for i in range(groups):
        d = (i * 2) % 120 + 2
        back = max(0, i - 1)
        ahead = min(groups, i + 2)
        w.both(
            f"p{i}:\tmove.l\td{i % 8},d{(i + 1) % 8}\n"
            f"\tadd.w\td2,d3\n"
            f"\tlea\t{d}(a{i % 7}),a1\n"
            f"\tmoveq\t#{i % 100},d4\n"
            f"\tsub.l\t#{1000 + i % 5000},d5\n"
            f"\tcmp.w\t#{300 + i % 700},d6\n"
            f"\tmove.w\t(a0)+,d7\n"
            f"\tbra\tp{i + 1}\n"
            f"\tbeq.w\tp{back}\n"
            f"\tjsr\tp{ahead}\n"
        )
    w.both(f"p{groups}:\tnop\n")
    w.both(f"p{groups + 1}:\n")
    write_epilogue(w)
    w.close()
    return mot, gnu


# Lines per label/equate pair: 19 in a block that calls the macros, 24 in one
# that writes their instructions out.
STRESS_BLOCK = 21.5
STRESS_INCLUDE_EVERY = 100  # one include per this many blocks


def addm(w: Writer, expand: bool, source: str, destination: str, quick: int) -> None:
    """One call of the stress program's `addm` macro, or its instructions."""
    if expand:
        w.both(f"\taddm\t{source},{destination},{quick}\n")
    else:
        w.both(f"\tadd.l\t{source},{destination}\n\taddq.w\t#{quick},{destination}\n")


def generate_stress(directory: Path, lines: int) -> tuple[Path, Path]:
    mot, gnu = directory / f"stress_{lines}.s", directory / f"stress_{lines}.gnu.s"
    inc_mot, inc_gnu = directory / "stress_inc.s", directory / "stress_inc.gnu.s"
    for path in (inc_mot, inc_gnu):
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write("\tmove.l\t(a0)+,d0\n\tadd.l\td0,d1\n\tmoveq\t#1,d2\n\tor.w\td2,d3\n")
    w = Writer(mot, gnu)
    write_prologue(w)
    # Two macros with parameters, defined once and called throughout.
    w.split(
        "addm\tmacro\n\tadd.l\t\\1,\\2\n\taddq.w\t#\\3,\\2\n\tendm\n",
        "\t.macro\taddm a,b,c\n\tadd.l\t\\a,\\b\n\taddq.w\t#\\c,\\b\n\t.endm\n",
    )
    w.split(
        "copym\tmacro\n\tmove.w\t\\1(a0),\\2(a1)\n\tlea\t\\3(a1),a1\n\tendm\n",
        "\t.macro\tcopym a,b,c\n\tmove.w\t\\a(a0),\\b(a1)\n\tlea\t\\c(a1),a1\n\t.endm\n",
    )
    blocks = max(1, round(lines / STRESS_BLOCK))
    for i in range(blocks):
        # Branch distances spread from a few lines to ~1,500 lines (a few
        # KiB) so both byte and word forms are chosen after relaxation.
        far = min(blocks, i + 1 + (i * 37) % 75)
        back = max(0, i - (i * 53) % 75)
        w.split(f"e{i}\tequ\t{i * 3 % 30000}\n", f"e{i}\t=\t{i * 3 % 30000}\n")
        expand = i % 2 == 0
        w.both(f"s{i}:")
        addm(w, expand, f"d{i % 8}", f"d{(i + 3) % 8}", i % 8 + 1)
        if expand:
            w.both(f"\tcopym\t{i % 64 * 2},{(i + 5) % 64 * 2},{i % 16 + 2}\n")
        else:
            w.both(
                f"\tmove.w\t{i % 64 * 2}(a0),{(i + 5) % 64 * 2}(a1)\n"
                f"\tlea\t{i % 16 + 2}(a1),a1\n"
            )
        w.both(
            f"\tmove.w\t#e{i},d0\n"
            f"\tbra\ts{far}\n"
            f"\tbne\ts{back}\n"
        )
        if expand:
            w.split("\trept\t3\n", "\t.rept\t3\n")
            w.both("\tmove.w\t(a0)+,(a1)+\n\tadd.w\td0,d1\n")
            w.split("\tendr\n", "\t.endr\n")
        else:
            w.both("\tmove.w\t(a0)+,(a1)+\n\tadd.w\td0,d1\n" * 3)
        w.both(
            f"\tmoveq\t#{i % 100},d4\n"
            f"\tbsr\ts{max(0, i - 1)}\n"
        )
        addm(w, expand, f"#{i % 1000}", f"d{i % 8}", i % 8 + 1)
        w.both(
            f"\tcmp.l\t#e{i},d{i % 8}\n"
            f"\tbeq\ts{min(blocks, i + 1)}\n"
            f"\tlea\t{i % 200}(a2),a3\n"
            f"\tsub.w\t#{i % 900},d2\n"
        )
        if i % STRESS_INCLUDE_EVERY == 0:
            w.split(f"\tinclude\t{inc_mot.name}\n", f"\t.include\t\"{inc_gnu.name}\"\n")
        else:
            w.both("\tnop\n")
        w.both("\tdc.l\ts{}\n".format(min(blocks, i + 2)))
    w.both(f"s{blocks}:\tnop\n")
    write_epilogue(w)
    w.close()
    return mot, gnu


# ------------------------------------------ shapes whose lines rarely repeat


def hex_both(value: int, digits: int) -> tuple[str, str]:
    """A number as a disassembler writes it, in each syntax."""
    return f"${value:0{digits}x}", f"0x{value:0{digits}x}"


def random_instruction(rng: random.Random, label: str, near: str, far: str) -> str:
    """One instruction line, the same text in both syntaxes.

    `label` is a label a few hundred lines away at most (word branch range),
    `near` one a few lines away (byte branch range), `far` any label."""
    d, d2 = rng.randrange(8), rng.randrange(8)
    a, a2 = rng.randrange(7), rng.randrange(7)
    imm32 = rng.randrange(-0x80000000, 0x80000000)
    disp = rng.randrange(-0x8000, 0x8000)
    size = rng.choice("bwl")
    wl = rng.choice("wl")
    choice = rng.randrange(20)
    if choice == 0:
        return f"\tmove.l\t#{imm32},d{d}\n"
    if choice == 1:
        return f"\tmove.{size}\td{d},d{d2}\n"
    if choice == 2:
        return f"\tmove.{wl}\t{disp}(a{a}),d{d}\n"
    if choice == 3:
        return f"\tmove.{wl}\td{d},{disp}(a{a})\n"
    if choice == 4:
        return f"\tlea\t{disp}(a{a}),a{a2}\n"
    if choice == 5:
        return f"\tadd.l\t#{imm32},d{d}\n"
    if choice == 6:
        return f"\tsub.{size}\td{d},d{d2}\n"
    if choice == 7:
        return f"\tcmp.l\t#{imm32},d{d}\n"
    if choice == 8:
        return f"\tand.w\t#{rng.randrange(0x10000)},d{d}\n"
    if choice == 9:
        return f"\tor.l\t(a{a})+,d{d}\n"
    if choice == 10:
        return f"\taddq.{wl}\t#{rng.randrange(1, 9)},d{d}\n"
    if choice == 11:
        return f"\tmoveq\t#{rng.randrange(-128, 128)},d{d}\n"
    if choice == 12:
        return f"\tlsl.{size}\t#{rng.randrange(1, 9)},d{d}\n"
    if choice == 13:
        return f"\tmove.{wl}\t-(a{a}),{disp}(a{a2})\n"
    if choice == 14:
        return f"\ttst.{size}\t{disp}(a{a})\n"
    if choice == 15:
        return f"\t{rng.choice(['beq', 'bne', 'bra', 'bcs'])}\t{near}\n"
    if choice == 16:
        return f"\t{rng.choice(['bgt', 'ble', 'bra'])}\t{label}\n"
    if choice == 17:
        return f"\tbsr\t{near}\n"
    if choice == 18:
        return f"\tjsr\t{far}\n"
    return f"\tmove.l\t{far},d{d}\n"


def unique_lines(rng: random.Random, w: Writer, lines: int, prefix: str,
                 extra=None) -> None:
    """The unique shape's body: labels `{prefix}N` about every eight lines.

    `extra(rng, w, labels)`, when given, may write a line instead of an
    instruction; it returns False to leave the line to an instruction."""
    labels = max(2, lines // 8)
    written = 0
    label = 0
    while written < lines and label < labels:
        w.both(f"{prefix}{label}:\n")
        written += 1
        label += 1
        for _ in range(rng.randrange(4, 12)):
            if extra is not None and extra(rng, w, label, labels):
                written += 1
                continue
            near = f"{prefix}{min(labels, max(0, label + rng.randrange(-2, 3)))}"
            word = f"{prefix}{min(labels, max(0, label + rng.randrange(-300, 300)))}"
            far = f"{prefix}{rng.randrange(labels + 1)}"
            w.both(random_instruction(rng, word, near, far))
            written += 1
    for rest in range(label, labels + 1):
        w.both(f"{prefix}{rest}:\tnop\n")


def generate_unique(directory: Path, lines: int) -> tuple[Path, Path]:
    mot, gnu = directory / f"unique_{lines}.s", directory / f"unique_{lines}.gnu.s"
    w = Writer(mot, gnu)
    write_prologue(w)
    unique_lines(random.Random(79), w, lines, "u")
    write_epilogue(w)
    w.close()
    return mot, gnu


# Four macros of two or three lines, their parameters in every operand kind;
# `\@` makes a label of its own for every call, in both syntaxes.
MACROS = [
    ("ldw", 3, "\tmove.w\t\\1(a\\2),d\\3\n\text.l\td\\3\n"),
    ("stl", 3, "\tmove.l\td\\1,\\2(a\\3)\n\taddq.l\t#4,a\\3\n"),
    (
        "addcmp",
        2,
        "\tadd.l\t#\\1,d\\2\n\tcmp.l\t#\\1,d\\2\n\tbne.s\tskip\\@\n\tnot.l\td\\2\nskip\\@:\n",
    ),
    ("cpy", 3, "\tmove.l\t\\1(a\\2),\\3(a\\2)\n\tlea\t\\3(a\\2),a\\2\n"),
]


def macro_definitions(w: Writer) -> None:
    for name, count, body in MACROS:
        gnu = body
        for i in range(1, count + 1):
            gnu = gnu.replace(f"\\{i}", f"\\p{i}")
        params = ",".join(f"p{i}" for i in range(1, count + 1))
        w.split(f"{name}\tmacro\n{body}\tendm\n", f"\t.macro\t{name} {params}\n{gnu}\t.endm\n")


def macro_call(rng: random.Random, w: Writer, _label: int, _labels: int) -> bool:
    """Every fifth line: a call of one of the macros, its arguments its own."""
    if rng.randrange(5) != 0:
        return False
    name, _count, _body = rng.choice(MACROS)
    disp = lambda: rng.randrange(-0x8000, 0x7ffc)  # noqa: E731
    if name == "ldw":
        args = f"{disp()},{rng.randrange(7)},{rng.randrange(8)}"
    elif name == "stl":
        args = f"{rng.randrange(8)},{disp()},{rng.randrange(7)}"
    elif name == "addcmp":
        args = f"{rng.randrange(-0x80000000, 0x80000000)},{rng.randrange(8)}"
    else:
        args = f"{disp()},{rng.randrange(7)},{disp()}"
    w.both(f"\t{name}\t{args}\n")
    return True


def generate_macros(directory: Path, lines: int) -> tuple[Path, Path]:
    mot, gnu = directory / f"macros_{lines}.s", directory / f"macros_{lines}.gnu.s"
    w = Writer(mot, gnu)
    write_prologue(w)
    macro_definitions(w)
    unique_lines(random.Random(80), w, lines, "m", macro_call)
    write_epilogue(w)
    w.close()
    return mot, gnu


def generate_data(directory: Path, lines: int) -> tuple[Path, Path]:
    mot, gnu = directory / f"data_{lines}.s", directory / f"data_{lines}.gnu.s"
    rng = random.Random(81)
    w = Writer(mot, gnu)
    write_prologue(w)
    labels = max(2, lines // 5)
    # A disassembler's equates come first and name labels further down.
    for i in range(max(1, lines // 500)):
        offset = hex_both(rng.randrange(0, 0x400), 3)
        target = rng.randrange(labels)
        w.split(f"l{i}\tequ\tlab{target}+{offset[0]}\n", f"l{i}\t=\tlab{target}+{offset[1]}\n")
    odd = False
    written = w.lines
    label = 0
    while written < lines and label < labels:
        w.both(f"lab{label}:\n")
        label += 1
        written += 1
        for _ in range(rng.randrange(2, 7)):
            if rng.randrange(5) != 0:
                count = rng.randrange(8, 17)
                values = [rng.randrange(256) for _ in range(count)]
                w.split("\tdc.b\t" + ",".join(f"${v:02x}" for v in values) + "\n",
                        "\tdc.b\t" + ",".join(f"0x{v:02x}" for v in values) + "\n")
                odd ^= count % 2 == 1
            else:
                if odd:
                    w.split("\teven\n", "\t.even\n")
                    written += 1
                    odd = False
                target = f"lab{rng.randrange(max(1, label - 50), min(labels, label + 50))}"
                choice = rng.randrange(5)
                if choice == 0:
                    w.both(f"\tlea\t{target},a{rng.randrange(7)}\n")
                elif choice == 1:
                    w.both(f"\tmove.l\t{target},d{rng.randrange(8)}\n")
                elif choice == 2:
                    w.both(f"\tmove.l\t#l{rng.randrange(max(1, lines // 500))},d{rng.randrange(8)}\n")
                elif choice == 3:
                    # Far back: thousands of lines, well past 32 KiB.
                    w.both(f"\tjsr\tlab{rng.randrange(max(1, label - 5000) if label > 5000 else 1)}\n")
                else:
                    w.both(f"\tdc.l\t{target}\n")
            written += 1
    if odd:
        w.split("\teven\n", "\t.even\n")
    for rest in range(label, labels + 1):
        w.both(f"lab{rest}:\tnop\n")
    write_epilogue(w)
    w.close()
    return mot, gnu


GENERATORS = {
    "unique": generate_unique,
    "macros": generate_macros,
    "data": generate_data,
    "plain": generate_plain,
    "stress": generate_stress,
}


# ------------------------------------------------------------------ running


@dataclass
class Sample:
    seconds: float
    max_rss_kib: int
    ok: bool
    stderr: str


def run_pinned(argv: list[str], cpu: int | None, cwd: Path) -> Sample:
    """Runs argv on one processor; wall time and peak resident set of the child.

    The peak is read by GNU time, a small parent: a child forked from this
    Python process would count Python's own resident pages in its peak."""

    def pin() -> None:
        if cpu is not None:
            os.sched_setaffinity(0, {cpu})

    rss_file = cwd / ".bench_rss"
    wrapped = [TIME, "-f", "%M", "-o", str(rss_file), *argv] if TIME else argv
    start = time.perf_counter()
    proc = subprocess.run(wrapped, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          preexec_fn=pin)
    seconds = time.perf_counter() - start
    rss = 0
    if TIME:
        text = rss_file.read_text().split()
        rss = int(text[-1]) if text and text[-1].isdigit() else 0
    return Sample(seconds, rss, proc.returncode == 0, proc.stderr.decode(errors="replace"))


def run_chain(steps: list[list[str]], cpu: int | None, cwd: Path) -> Sample:
    """A tool chain (as then ld): times add up, memory is the largest step's."""
    total, peak = 0.0, 0
    for argv in steps:
        s = run_pinned(argv, cpu, cwd)
        if not s.ok:
            return s
        total += s.seconds
        peak = max(peak, s.max_rss_kib)
    return Sample(total, peak, True, "")


@dataclass
class Comparison:
    mode: str
    rerov: list[str]
    rerov_out: Path
    gnu: list[list[str]]
    gnu_out: Path


def comparisons(rerov: str, mot: Path, gnu: Path, out: Path) -> list[Comparison]:
    stem = mot.stem
    o_re, o_gnu = out / f"{stem}.o", out / f"{stem}.gnu.o"
    as_step = [GNU_AS, *GNU_AS_FLAGS, "-o", str(o_gnu), str(gnu)]
    ld = [GNU_LD, "-e", "_start", "-Ttext=0"]
    return [
        Comparison("obj", [rerov, "--obj", "-o", str(o_re), str(mot)], o_re, [as_step], o_gnu),
        Comparison(
            "prg",
            [rerov, "-o", str(out / f"{stem}.prg"), str(mot)],
            out / f"{stem}.prg",
            [as_step, [*ld, "-o", str(out / f"{stem}.gnu.elf"), str(o_gnu)]],
            out / f"{stem}.gnu.elf",
        ),
        Comparison(
            "raw",
            [rerov, "--raw", "-o", str(out / f"{stem}.bin"), str(mot)],
            out / f"{stem}.bin",
            [as_step, [*ld, "--oformat=binary", "-o", str(out / f"{stem}.gnu.bin"), str(o_gnu)]],
            out / f"{stem}.gnu.bin",
        ),
    ]


def accepted(sample: Sample, output: Path) -> bool:
    return sample.ok and output.exists() and output.stat().st_size > 0


def mib(kib: float) -> float:
    return kib / 1024.0


# ------------------------------------------------------------------- report


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--re-rov", default="build/plain/asm/re-rov", help="the re-rov program to measure")
    ap.add_argument("--work", default="build/bench", help="folder for generated sources and outputs")
    ap.add_argument("--sizes", default="100000,1000000", help="line counts, comma separated")
    ap.add_argument("--shapes", default=",".join(GENERATORS),
                    help="program shapes: " + ", ".join(GENERATORS))
    ap.add_argument("--modes", default="obj", help="comparisons: obj, prg, raw")
    ap.add_argument("--runs", type=int, default=5, help="runs per measurement (the median is reported)")
    ap.add_argument("--cpu", type=int, default=None, help="processor to pin every run to")
    ap.add_argument("--no-gnu", action="store_true", help="time re-rov only")
    ap.add_argument("--digest", action="store_true", help="print SHA-256 of re-rov's outputs, no timing")
    ap.add_argument("--smoke", action="store_true",
                    help="every shape at a few thousand lines, accepted by both tools; no timing")
    args = ap.parse_args()
    if args.smoke:
        args.sizes, args.shapes, args.modes = "3000", ",".join(GENERATORS), "obj,prg"

    rerov = str(Path(args.re_rov).resolve())
    if not Path(rerov).exists():
        print(f"no re-rov program at {rerov}", file=sys.stderr)
        return 2
    have_gnu = not args.no_gnu and shutil.which(GNU_AS) and shutil.which(GNU_LD)
    if not have_gnu and not args.no_gnu:
        print(f"{GNU_AS} / {GNU_LD} not installed: timing re-rov only "
              "(Debian package binutils-m68k-linux-gnu)", file=sys.stderr)
    work = Path(args.work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    sizes = [int(s) for s in args.sizes.split(",") if s]
    shapes = [s for s in args.shapes.split(",") if s]
    unknown = [s for s in shapes if s not in GENERATORS]
    if unknown:
        print(f"unknown shape(s): {', '.join(unknown)}", file=sys.stderr)
        return 2
    modes = [m for m in args.modes.split(",") if m]
    cpu = args.cpu
    if cpu is None:
        cpu = max(os.sched_getaffinity(0))

    print(f"re-rov: {rerov}")
    timing = not args.digest and not args.smoke
    if timing:
        print(f"pinned to processor {cpu}; median of {args.runs} runs; times in seconds, memory in MiB")
    header = (f"{'shape':7} {'lines':>9} {'mode':4} | {'re-rov s':>8} {'MiB':>7} {'growth':>8} | "
              f"{'GNU s':>8} {'MiB':>7} {'growth':>8} | {'time':>6} {'memory':>6}")
    if timing:
        print(header)
        print("-" * len(header))
    failures = 0
    for shape in shapes:
        previous: dict[str, tuple[int, float, float]] = {}
        for lines in sizes:
            mot, gnu = GENERATORS[shape](work, lines)
            for cmp in comparisons(rerov, mot, gnu, work):
                if cmp.mode not in modes:
                    continue
                first = run_pinned(cmp.rerov, cpu, work)
                if not accepted(first, cmp.rerov_out):
                    print(f"{shape} {lines} {cmp.mode}: re-rov rejected {mot.name}:\n{first.stderr[:2000]}")
                    failures += 1
                    continue
                if args.smoke:
                    print(f"{shape:7} {lines:>9} {cmp.mode:4} re-rov accepted", end="")
                if args.digest:
                    digest = hashlib.sha256(cmp.rerov_out.read_bytes()).hexdigest()
                    print(f"{shape:7} {lines:>9} {cmp.mode:4} {cmp.rerov_out.stat().st_size:>10} {digest}")
                    continue
                gnu_first = None
                if have_gnu:
                    gnu_first = run_chain(cmp.gnu, cpu, work)
                    if not accepted(gnu_first, cmp.gnu_out):
                        print(f"{shape} {lines} {cmp.mode}: GNU rejected {gnu.name}:\n{gnu_first.stderr[:2000]}")
                        failures += 1
                        continue
                if args.smoke:
                    print(", GNU accepted" if have_gnu else "")
                    continue
                # In turn, run after run: a load that comes and goes on a
                # shared machine then weighs on both sides alike.
                re_samples, gnu_samples = [], []
                for _ in range(args.runs):
                    re_samples.append(run_pinned(cmp.rerov, cpu, work))
                    if have_gnu:
                        gnu_samples.append(run_chain(cmp.gnu, cpu, work))
                re_t = statistics.median(s.seconds for s in re_samples)
                re_m = mib(statistics.median(s.max_rss_kib for s in re_samples))
                gnu_t = gnu_m = 0.0
                if have_gnu:
                    gnu_t = statistics.median(s.seconds for s in gnu_samples)
                    gnu_m = mib(statistics.median(s.max_rss_kib for s in gnu_samples))

                def growth(now: float, index: int) -> str:
                    """Time ratio to the previous size, over the ratio of lines."""
                    last = previous.get(cmp.mode)
                    if not last or last[index] <= 0:
                        return "-"
                    return f"{now / last[index]:.1f}/{lines / last[0]:.0f}"

                row = (f"{shape:7} {lines:>9} {cmp.mode:4} | {re_t:8.3f} {re_m:7.1f} {growth(re_t, 1):>8} | ")
                if have_gnu:
                    row += (f"{gnu_t:8.3f} {gnu_m:7.1f} {growth(gnu_t, 2):>8} | "
                            f"{re_t / gnu_t:6.2f} {re_m / gnu_m:6.2f}")
                else:
                    row += f"{'-':>8} {'-':>7} {'-':>8} | {'-':>6} {'-':>6}"
                print(row, flush=True)
                previous[cmp.mode] = (lines, re_t, gnu_t)
    if timing:
        print("growth: time ratio to the previous size / ratio of lines (10x the lines: at most 11);")
        print("time / memory: re-rov divided by GNU (targets: time at most 0.5, memory at most 1.0)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
