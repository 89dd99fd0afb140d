// Speed of the assembler passes over a generated source of 65,536
// instructions whose constants form a chain of forward references, so the
// layout needs many passes. Disabled by default; run with
//   dsp_asm_core_tests --gtest_also_run_disabled_tests --gtest_filter='DspPassesBenchmark.*'

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp-asm-core/src/dsp_parser.hpp"
#include "dsp-asm-core/src/dsp_passes.hpp"

namespace dsp_asm_core {
namespace {

constexpr std::size_t passes_chain_length = 16;

std::string generated_chain_source(std::size_t instructions) {
    static const char* const shapes[] = {
        "\tmove\tx0,x:c%zu\n",
        "\tmove\tx:c%zu,x0\n",
        "\tmac\tx0,y0,a\tx:(r0)+,x1\ty:(r4)+,y1\n",
        "l%zu\tnop\n",
    };
    std::string text;
    text.reserve(instructions * 24);
    char line[128];
    for (std::size_t i = 0; i < instructions; ++i) {
        const std::size_t n_arg = i % 4 == 3 ? i : (i / 4) % passes_chain_length;
        const int n = std::snprintf(line, sizeof line, shapes[i % 4], n_arg);
        text.append(line, static_cast<std::size_t>(n));
    }
    // Defined after their uses, and c0 needs c1, which needs c2, ...: each
    // layout pass settles one more link.
    for (std::size_t i = 0; i < passes_chain_length; ++i) {
        const int n = i + 1 < passes_chain_length
                          ? std::snprintf(line, sizeof line, "c%zu\tequ\tc%zu+1\n", i, i + 1)
                          : std::snprintf(line, sizeof line, "c%zu\tequ\t1\n", i);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(DspPassesBenchmark, DISABLED_ChainOf65536Instructions) {
    DspDiagnosticSink sink;
    const std::vector<DspStatement> statements =
        parse_dsp_source(generated_chain_source(65'536), "bench.asm56", false, sink);
    ASSERT_EQ(sink.error_count(), 0u);
    DspPassStats stats;
    const auto begin = std::chrono::steady_clock::now();
    const auto image = assemble_dsp(statements, {}, "bench.asm56", sink, &stats);
    const auto end = std::chrono::steady_clock::now();
    ASSERT_TRUE(image.has_value());
    const double ms = std::chrono::duration<double, std::milli>(end - begin).count();
    std::printf("%zu statements: %d layout passes and the emission pass in %.1f ms "
                "(%.1f ms per pass), %zu P words\n",
                statements.size(), stats.layout_passes, ms, ms / (stats.layout_passes + 1),
                image->p_words.size());
}

} // namespace
} // namespace dsp_asm_core
