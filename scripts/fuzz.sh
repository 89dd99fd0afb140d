#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang and runs one target, or all of
# them, for SECONDS each:  scripts/fuzz.sh [TARGET|all] [SECONDS] [WORKERS]
# Each target starts from seeds made from fuzz/seeds/ (and, for the linker
# and the object readers, from objects the instrumented re-rov assembles
# from them) and keeps its
# growing corpus in build/fuzz/corpus/TARGET. A crash, an input that runs
# longer than the time allowed, a leak or a sanitizer report ends the run
# with a non-zero exit; the input is kept in build/fuzz/findings/TARGET/.
# Inputs over ten seconds are kept there as slow-unit-* without ending it.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-30}
workers=${3:-1}
compiler=${RE_ROV_FUZZ_CXX:-clang++-19}
# An input that runs longer than this many seconds is a finding. Under the
# sanitizers an input that fills one of the assembler's bounds (the
# statement budget, a million expanded DSP lines) honestly takes up to some
# twenty seconds, a few tenths of a second in the program itself.
timeout=${RE_ROV_FUZZ_TIMEOUT:-30}
# A fixed seed makes a short run repeat itself: the same inputs in the same
# order, however fast the machine.
seed=${RE_ROV_FUZZ_SEED:-}
optimize=${RE_ROV_FUZZ_OPTIMIZE:--O1}
# The test script runs the sanitizer suite in this build too.
tests=${RE_ROV_FUZZ_TESTS:-OFF}
dir=build/fuzz
brief_targets=(parse assemble link cli text dsp mixed objects lsp files)
targets=("${brief_targets[@]}")
[ "$target" = all ] || targets=("$target")

cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DRE_ROV_FUZZ=ON \
      -DRE_ROV_TESTS="$tests" -DRE_ROV_FUZZ_OPTIMIZE="$optimize" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target re-rov "${targets[@]/#/fuzz_}"

# Seeds: option bytes in front of the seed sources, as each target reads them.
seeds=$dir/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{parse,assemble,link,cli,text,dsp,mixed,objects,lsp,files}
byte() { printf "\\x$(printf %02x "$1")"; }
dialect=0
for source in fuzz/seeds/*.s; do
  name=$(basename "$source" .s)
  for d in $(seq 0 23); do
    { byte "$d"; cat "$source"; } > "$seeds/parse/$name.$d"
  done
  # dialect, cpu (68040), output container, switches
  for kind in 0 1 2 3 4 5 6 7 8 9; do
    d=$(( (dialect + kind) % 24 ))
    [ "$name" = gas ] && d=7
    { byte "$d"; byte 4; byte "$kind"; byte $(( kind * 17 % 256 )); cat "$source"; } \
      > "$seeds/assemble/$name.$kind"
  done
  dialect=$(( dialect + 5 ))
  object=$dir/seed_objects/$name
  mkdir -p "$(dirname "$object")"
  for kind in elf dri gst aout; do
    if "$dir/asm/re-rov" "$source" --obj="$kind" -o "$object.$kind" >/dev/null 2>&1; then
      { byte 128; cat "$object.$kind" "$object.$kind"; } > "$seeds/link/$name.$kind"
    fi
  done
  # The object readers: gst, aout, purec converted; dri, seka, hunk, lout
  # read by the linker (first byte).
  reader=0
  for kind in gst aout purec dri seka hunk lout; do
    if "$dir/asm/re-rov" "$source" --obj="$kind" -o "$object.r$kind" >/dev/null 2>&1; then
      { byte "$reader"; cat "$object.r$kind"; } > "$seeds/objects/$name.$kind"
    fi
    reader=$(( reader + 1 ))
  done
  { byte 0; cat "$source"; } > "$seeds/files/$name.s"
done
objects=("$dir"/seed_objects/*.elf)
if command -v m68k-linux-gnu-ar >/dev/null && [ -e "${objects[0]}" ]; then
  rm -f "$dir/seed_objects/lib.a"
  m68k-linux-gnu-ar rc "$dir/seed_objects/lib.a" "${objects[@]}"
  { byte 200; cat "$dir/seed_objects/lib.a" "${objects[0]}"; } > "$seeds/link/archive"
fi
printf '\x00re-rov\0fuzz.s\0--cpu=68030\0-o\0out.prg' > "$seeds/cli/native"
printf '\x00vasmm68k_mot\0-Fbin\0-m68030\0-o\0x.bin\0x.s' > "$seeds/cli/heritage"
printf '\x02re-rov\0-L\0x.s' > "$seeds/cli/forced"
printf '\x00re-rov\0t.asm56\0--format=lod' > "$seeds/cli/dsp"
for d in 0 3 7 18; do
  { byte "$d"; cat fuzz/seeds/include.txt; } > "$seeds/text/include.$d"
done
{ byte 0; printf 'dc.b "\xe4\xf6\xfc\x9e"\n\xee\x80\x80 \xff\xfe\n'; } > "$seeds/text/atari"
# DSP sources under each output format; mixed and multi-file sources under
# each product; editor sessions as they are.
for source in fuzz/seeds/dsp/*; do
  for format in 0 1 2 3 4 5 6 7 8 9 10; do
    { byte "$format"; cat "$source"; } > "$seeds/dsp/$(basename "$source").$format"
  done
done
for kind in mixed files; do
  for source in fuzz/seeds/"$kind"/*; do
    for product in 0 1 2 61; do
      { byte "$product"; cat "$source"; } > "$seeds/$kind/$(basename "$source").$product"
    done
  done
done
{ byte 0; cat fuzz/seeds/include.txt; } > "$seeds/files/include"
cp fuzz/seeds/lsp/* "$seeds/lsp/"

# Targets run side by side, as many at once as there are cores; each
# writes its log to build/fuzz/logs/TARGET.log.
run_target() {
  local t=$1 dict=fuzz/asm.dict
  [ "$t" = cli ] && dict=fuzz/cli.dict
  [ "$t" = link ] && dict=
  [ "$t" = objects ] && dict=
  [ "$t" = lsp ] && dict=fuzz/lsp.dict
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t" "$dir/logs"
  local args=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$dir/findings/$t/")
  [ -n "$dict" ] && args+=(-dict="$dict")
  [ -n "$seed" ] && args+=(-seed="$seed")
  [ "$workers" -gt 1 ] && args+=(-fork="$workers")
  if "$dir/fuzz/fuzz_$t" "${args[@]}" "$dir/corpus/$t" "$seeds/$t" >"$dir/logs/$t.log" 2>&1; then
    echo "fuzz_$t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/logs/$t.log" |
                       grep -o '[0-9]*$') runs, $(grep -o 'cov: [0-9]*' "$dir/logs/$t.log" |
                       tail -1), no failure"
  else
    echo "fuzz_$t found a failure; log $dir/logs/$t.log, inputs in $dir/findings/$t/" >&2
    tail -40 "$dir/logs/$t.log" >&2
    return 1
  fi
}

status=0
slots=$(( $(nproc) / workers ))
[ "$slots" -ge 1 ] || slots=1
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$slots" ]; then
    wait -n || status=1
    running=$(( running - 1 ))
  fi
  run_target "$t" &
  running=$(( running + 1 ))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$(( running - 1 ))
done
exit $status
