// Lowering and encoding speed over a large generated source, as one pass of
// the assembler does it. Disabled by default; run with
//   dsp_asm_core_tests --gtest_also_run_disabled_tests --gtest_filter='DspLowerBenchmark.*'

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp-asm-core/src/dsp_lower.hpp"
#include "dsp-asm-core/src/dsp_parser.hpp"
#include "dsp-asm-core/tests/dsp_test_support.hpp"

namespace dsp_asm_core {
namespace {

// Line i takes shape i % 8 and the number i % 100. Each row must hold one instruction and end in a
// newline, because the test expects as many statements as lines. A new conversion has to accept a
// std::size_t, as %zu and %zx do; rows without a conversion ignore the argument.
std::string generated_instructions(std::size_t lines) {
    static const char* const shapes[] = {
        "\tmove\tx:(r0)+,x0\ty:(r4)+,y0\n",
        "\tmac\tx0,y0,a\tx:(r0)+n0,x1\ty:(r4)-,y1\n",
        "\tmpy\tx0,x1,b\n",  // found on the swapped retry
        "\tjsne\ttarget%zu\n",
        "\tmove\t#>$%zx,a\ta,y0\n",
        "\tdo\t#16,target%zu\n",
        "\tbset\t#3,x:$ffe4\n",
        "\tmovec\tx:$%zx,m0\n",
    };
    std::string text;
    text.reserve(lines * 32);
    char line[128];
    for (std::size_t i = 0; i < lines; ++i) {
        // snprintf returns the length it needed, not what it stored, so an expanded shape must
        // stay below the 128 bytes of the buffer or append would read past it.
        const int n = std::snprintf(line, sizeof line, shapes[i % std::size(shapes)], i % 100);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(DspLowerBenchmark, DISABLED_MillionInstructions) {
    testing::MapScope scope;
    // The names run from target0 to target99, the whole range of i % 100, so each generated jump
    // or loop end resolves.
    for (std::size_t i = 0; i < 100; ++i) {
        scope.values["target" + std::to_string(i)] = static_cast<std::int64_t>(0x100 + i);
    }
    for (std::size_t lines : {250'000u, 500'000u, 1'000'000u}) {
        DspDiagnosticSink sink;
        const std::vector<DspStatement> statements =
            parse_dsp_source(generated_instructions(lines), "bench.asm", false, sink);
        ASSERT_EQ(statements.size(), lines);
        std::size_t words = 0;
        std::size_t failures = 0;
        // Generating and parsing the source are finished before the clock starts, so they stay out
        // of the figure.
        const auto begin = std::chrono::steady_clock::now();
        for (const DspStatement& statement : statements) {
            const auto encoded = encode_dsp_instruction(statement, scope);
            if (encoded) {
                words += encoded->size();
            } else {
                ++failures;
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - begin).count();
        std::printf("%zu instructions lowered and encoded into %zu words in %.1f ms\n", lines,
                    words, ms);
        EXPECT_EQ(failures, 0u);
    }
}

} // namespace
} // namespace dsp_asm_core
