#!/usr/bin/env python3
"""Speed and memory of re-rov against GNU as (and ld) on generated 68000 programs.

Generates two program shapes at several sizes, each once in Motorola syntax for
re-rov and once in GNU syntax for m68k-linux-gnu-as, with the same
instructions:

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
pinned processor as the median of several runs and reports wall time, peak
resident memory, the ratio re-rov / GNU and the growth from one size to the
next. Comparisons:

  obj   re-rov --obj            against  as
  prg   re-rov (GEMDOS .PRG)    against  as + ld
  raw   re-rov --raw            against  as + ld --oformat=binary

This is a benchmark, not a test: it prints figures and never runs in CI.
`--digest` prints a SHA-256 of every re-rov output instead of timing, to show
that a change left the output bytes alone.
"""

from __future__ import annotations

import argparse
import hashlib
import os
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


GENERATORS = {"plain": generate_plain, "stress": generate_stress}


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
    ap.add_argument("--sizes", default="100000,1000000,3000000", help="line counts, comma separated")
    ap.add_argument("--shapes", default="plain,stress", help="program shapes: plain, stress")
    ap.add_argument("--modes", default="obj,prg,raw", help="comparisons: obj, prg, raw")
    ap.add_argument("--runs", type=int, default=5, help="runs per measurement (the median is reported)")
    ap.add_argument("--cpu", type=int, default=None, help="processor to pin every run to")
    ap.add_argument("--no-gnu", action="store_true", help="time re-rov only")
    ap.add_argument("--digest", action="store_true", help="print SHA-256 of re-rov's outputs, no timing")
    args = ap.parse_args()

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
    modes = [m for m in args.modes.split(",") if m]
    cpu = args.cpu
    if cpu is None:
        cpu = max(os.sched_getaffinity(0))

    print(f"re-rov: {rerov}")
    if not args.digest:
        print(f"pinned to processor {cpu}; median of {args.runs} runs; times in seconds, memory in MiB")
    header = (f"{'shape':7} {'lines':>9} {'mode':4} | {'re-rov s':>8} {'MiB':>7} {'growth':>8} | "
              f"{'GNU s':>8} {'MiB':>7} {'growth':>8} | {'time':>6} {'memory':>6}")
    if not args.digest:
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
                re_samples = [run_pinned(cmp.rerov, cpu, work) for _ in range(args.runs)]
                re_t = statistics.median(s.seconds for s in re_samples)
                re_m = mib(statistics.median(s.max_rss_kib for s in re_samples))
                gnu_t = gnu_m = 0.0
                if have_gnu:
                    gnu_samples = [run_chain(cmp.gnu, cpu, work) for _ in range(args.runs)]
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
    if not args.digest:
        print("growth: time ratio to the previous size / ratio of lines (10x the lines: at most 11);")
        print("time / memory: re-rov divided by GNU (targets: time at most 0.5, memory at most 1.0)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
