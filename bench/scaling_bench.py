#!/usr/bin/env python3
"""Growth of re-rov's time on inputs whose cost once grew with the square of
their size: lines ended by CR alone, a forward chain of EQU definitions, many
heritage `section sN,code` switches and deeply nested DSP56000 `if 1`.

Each shape is generated at a base size and at ten times that size, run once
at each (the best of three) and printed with the growth factor: about 10
means linear, about 100 quadratic. This is a benchmark, not a test.

    bench/scaling_bench.py [PATH-TO-RE-ROV] [--scale N]
"""

import argparse
import os
import subprocess
import tempfile
import time


def cr_lines(n):
    return " nop\r" * n, "s"


def equ_chain(n):
    text = "".join(f"e{i}\tequ\te{i + 1}+1\n" for i in range(n))
    return text + f"e{n}\tequ\t1\n\tdc.l\te0\n", "s"


def sections(n):
    return "".join(f"\tsection s{i},code\n\tnop\n" for i in range(n)), "s"


def dsp_nested_if(n):
    return "\tif 1\n" * n + "\tnop\n" + "\tendif\n" * n, "asm56"


SHAPES = [
    ("CR-only line ends", cr_lines, 20_000),
    ("forward EQU chain", equ_chain, 400),
    ("section sN,code", sections, 10_000),
    ("nested DSP if 1", dsp_nested_if, 5_000),
]


def best_time(program, path, folder):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run([program, path, "-o", os.path.join(folder, "out.bin"), "--raw"]
                       if path.endswith(".s") else [program, path, "-o",
                                                    os.path.join(folder, "out.lod")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default="build/nu/asm/re-rov")
    parser.add_argument("--scale", type=int, default=1, help="multiplies every base size")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        print(f"{'shape':22} {'size':>9} {'time':>9} {'size x10':>9} {'time':>9} {'growth':>7}")
        for name, make, base in SHAPES:
            times = []
            sizes = [base * args.scale, base * args.scale * 10]
            for size in sizes:
                text, extension = make(size)
                path = os.path.join(folder, f"input.{extension}")
                with open(path, "w", newline="") as out:
                    out.write(text)
                times.append(best_time(args.program, path, folder))
            print(f"{name:22} {sizes[0]:>9} {times[0]:>8.3f}s {sizes[1]:>9} {times[1]:>8.3f}s "
                  f"{times[1] / max(times[0], 1e-6):>6.1f}x")


if __name__ == "__main__":
    main()
