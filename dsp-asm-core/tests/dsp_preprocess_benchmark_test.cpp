// Preprocessing speed over a large generated source with macros, dup blocks,
// conditionals, set symbols and defines. Disabled by default; run with
//   dsp_asm_core_tests --gtest_also_run_disabled_tests --gtest_filter='DspPreprocessBenchmark.*'

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "dsp-asm-core/src/dsp_preprocess.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace dsp_asm_core {
namespace {

// Groups of 20 source lines: a macro call, a dup block, a conditional with
// both branches, a set symbol and plain instructions.
std::string generated_preprocess_source(std::size_t groups) {
    std::string text =
        "define SCALE 3\n"
        "step macro reg,amount\n"
        "_again move #amount*SCALE,\\reg\n"
        " jmp _again\n"
        " endm\n"
        "cnt set 0\n";
    char group[1024];
    for (std::size_t i = 0; i < groups; ++i) {
        const int n = std::snprintf(
            group, sizeof group,
            "loop%zu move x:(r0)+,x0 y:(r4)+,y0 ; fetch %zu\n"
            " step x0,%zu\n"
            " dup 2\n"
            " mac x0,y0,a x:(r0)+n0,x1 y:(r4)-,y1\n"
            " endm\n"
            " if cnt&1\n"
            " move #cnt,a\n"
            " else\n"
            " move #SCALE,b\n"
            " endif\n"
            "cnt set cnt+1\n"
            " dc $%zx,0.5,'AB'\n"
            "value%zu equ (%%1010+cnt)<<2\n"
            " jsne <loop%zu\n"
            "; comment line\n"
            " move #>$%zx,a\n"
            " do #16,end%zu\n"
            " nop\n"
            "end%zu nop\n"
            " rts\n",
            i, i, i % 100, i, i, i, i, i, i);
        text.append(group, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(DspPreprocessBenchmark, DISABLED_HundredThousandLines) {
    const std::string source = generated_preprocess_source(100'000 / 20);
    std::size_t source_lines = 0;
    for (const char c : source) source_lines += c == '\n';
    const fs::MemFs files = fs::new_mem_fs();
    for (int round = 0; round < 3; ++round) {
        DspDiagnosticSink sink;
        const auto begin = std::chrono::steady_clock::now();
        const DspPreprocessOutput output =
            preprocess_dsp(source, "bench.asm", {}, std::span<const DspDefine>(), sink, files);
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(sink.error_count(), 0u);
        std::printf("%zu source lines -> %zu output lines in %.1f ms: %.0f source lines/s\n",
                    source_lines, output.line_map.size(), ms, source_lines / (ms / 1000.0));
    }
}

} // namespace
} // namespace dsp_asm_core
