#!/usr/bin/env python3
"""Assembles generated REPT-heavy sources and keeps the ones that fail.

  scripts/rept_stress.py RE_ROV COUNT [SEED] [OUTDIR]

Each source nests REPT blocks (counts known at once or only in the passes),
conditionals, SET counters, labels and `name equ *` equates outside the
repeated parts, and branches of every size to those names. A source whose
run prints an internal message, or "already defined" for a name defined
once, or ends other than with 0 or 1, is kept in OUTDIR (default
build/rept-stress) for reduction. The summary counts those and the sources
refused with an ordinary error (exit 1). The exit status is 1 when any was
kept.
"""
import os, random, subprocess, sys, tempfile

def gen(rng):
    lines = []
    names = []          # labels defined exactly once (outside repeated blocks)
    counter = [0]
    def fresh(prefix):
        counter[0] += 1
        return f"{prefix}{counter[0]}"
    lines.append("v set 0")
    def instr():
        k = rng.randrange(9)
        if k == 0: return "\tnop"
        if k == 1: return f"\tmoveq #{rng.randrange(-128,128)},d{rng.randrange(8)}"
        if k == 2: return f"\tmove.l #{rng.randrange(0, 1<<20)},d0"
        if k == 3: return f"\tdc.b {rng.randrange(256)}" + ("\n\teven" if rng.random() < 0.8 else "")
        if k == 4: return "\teven"
        if k == 5: return f"\tds.w {rng.randrange(0, 300)}"
        if k == 6: return "\tlea *(pc),a0"
        if k == 7: return f"\taddq.w #{rng.randrange(1,9)},d1"
        return "\tdc.w v"
    def branch():
        # Branches go to any label, defined earlier or later.
        return f"\t{rng.choice(['bra','beq','bne','bsr','jmp','jsr'])}{rng.choice(['','','.s','.w','.b'] if rng.random()<0.3 else [''])} {{T}}"
    def block(depth, repeated, conditional=False):
        n = rng.randrange(1, 7)
        for _ in range(n):
            k = rng.randrange(10)
            if k <= 2:
                lines.append(instr())
            elif k == 3:
                lines.append(branch())
            elif k == 4 and depth < 4:
                n = rng.choice([0, 1, 1, 2, 3, 5, 17, 40])
                cnt = f"{n}+v-v" if rng.random() < 0.2 else str(n)
                lines.append(f"\trept {cnt}")
                block(depth + 1, repeated or n != 1, conditional or n == 0)
                lines.append("\tendr")
            elif k == 5:
                lines.append(f"v set v+{rng.randrange(1,4)}")
            elif k == 6 and not repeated and not conditional:
                name = fresh("L")
                names.append(name)
                colon = ":" if rng.random() < 0.7 else ""
                body = instr() if rng.random() < 0.5 or not colon else ""
                lines.append(f"{name}{colon}" + body)
            elif k == 7 and not repeated and not conditional:
                name = fresh("M")
                names.append(name)
                lines.append(f"{name} {rng.choice(['equ', 'equ', '=', 'set'])} {rng.choice(['*', '*', '*', '*+2', '*-2'])}")
            elif k == 8 and depth < 4:
                lines.append(f"\tif{rng.choice(['eq','ne','gt'])} {rng.choice(['v','v-3','*-*', 'v&1'])}")
                block(depth + 1, repeated, True)
                if rng.random() < 0.4:
                    lines.append("\telse")
                    block(depth + 1, repeated, True)
                lines.append("\tendc")
            else:
                lines.append(instr())
    block(0, False)
    for _ in range(rng.randrange(1, 8)):
        block(0, False)
    if not names:
        names.append("L0")
        lines.append("L0:\tnop")
    out = []
    for line in lines:
        if "{T}" in line:
            line = line.replace("{T}", rng.choice(names))
        out.append(line)
    out.append("\trts")
    return "\n".join(out) + "\n", names

def main():
    rerov = sys.argv[1]
    count = int(sys.argv[2])
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    outdir = sys.argv[4] if len(sys.argv) > 4 else "build/rept-stress"
    os.makedirs(outdir, exist_ok=True)
    bad = 0
    refused = 0
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "g.s")
        obj = os.path.join(tmp, "g.o")
        for i in range(count):
            rng = random.Random(seed * 1000003 + i)
            text, names = gen(rng)
            with open(src, "w") as f:
                f.write(text)
            r = subprocess.run([rerov, "-q", "-o", obj, src], capture_output=True, text=True, timeout=60)
            err = r.stderr
            kind = None
            if "internal" in err or r.returncode not in (0, 1):
                kind = "internal"
            elif "sizing law" in err:
                kind = "sizing"
            elif "already defined" in err:
                kind = "defined"
            if not kind and r.returncode == 1:
                refused += 1
            if kind:
                bad += 1
                path = os.path.join(outdir, f"{kind}-{seed}-{i}.s")
                with open(path, "w") as f:
                    f.write(text)
                print(f"{path}: {err.strip().splitlines()[0] if err.strip() else r.returncode}", flush=True)
    print(f"{count} sources, {bad} failures, {refused} refused with an error", flush=True)
    return 1 if bad else 0

if __name__ == "__main__":
    sys.exit(main())
