#!/usr/bin/env bash
# Installs what the build and the tests need, builds re-rov twice (plain with
# g++, and with clang, AddressSanitizer, UndefinedBehaviorSanitizer and the
# fuzz targets) and runs every test in both, then runs each fuzz target
# briefly on its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build ccache libfmt-dev nlohmann-json3-dev libgtest-dev libgmock-dev libmimalloc-dev
          # Independent tools the tests compare against; a test skips when its tool is missing.
          binutils-m68k-linux-gnu qemu-user hatari python3-capstone a56 neovim
          # The fuzz targets' compiler, its libFuzzer and sanitizer runtimes,
          # and the linker that links instrumented programs quickly.
          clang-19 libclang-rt-19-dev lld-19)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
# The stages of the assembler include only the stages before them; the
# built stage libraries are checked the same way by a test of the build.
python3 scripts/check_layers.py
# The README's build of the program alone must configure without GoogleTest.
cmake -S . -B build/program-only -G Ninja -DRE_ROV_TESTS=OFF \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
rm -rf build/program-only
# The plain build: g++, optimised, as users build it.
cmake -S . -B build/plain -G Ninja >/dev/null
cmake --build build/plain -j "$jobs"
(cd build/plain && ctest --output-on-failure -j "$jobs")
# The benchmark's generators and their GNU twins, at a few thousand lines:
# both tools must accept every shape (no timing here).
python3 bench/asm_bench.py --re-rov build/plain/asm/re-rov --work build/bench-smoke --smoke

# AddressSanitizer + UndefinedBehaviorSanitizer: the tests run in the fuzz
# build, which instruments every library with both sanitizers, so the
# libraries are compiled once for the tests and for the fuzz targets.
# Unoptimised code compiles far faster on a small machine than the tests
# and the brief fuzz runs would gain from -O1.
export RE_ROV_FUZZ_OPTIMIZE=-O0 RE_ROV_FUZZ_TESTS=ON
dir=build/fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 -DRE_ROV_FUZZ=ON \
      -DRE_ROV_TESTS=ON -DRE_ROV_FUZZ_OPTIMIZE=-O0 >/dev/null
cmake --build "$dir" -j "$jobs"
(cd "$dir" && ctest --output-on-failure -j "$jobs")

# The brief runs catch crashes, leaks and sanitizer reports. Their build is
# unoptimised and some fifty times slower than the program, so an input that
# does a few seconds of honest work there (tens of thousands of expanded
# lines) is no hang: they allow a minute an input, and long runs (optimised,
# half a minute an input, slow units reported) are the ones that find slow
# inputs. The fixed seed makes the brief run the same on every machine.
RE_ROV_FUZZ_TIMEOUT=60 RE_ROV_FUZZ_SEED=1 bash scripts/fuzz.sh all 15
