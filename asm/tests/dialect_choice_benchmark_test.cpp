// The cost of choosing a source's dialect over a large generated source.
// Disabled by default; run with
//   asm_tool_tests --gtest_also_run_disabled_tests --gtest_filter='DialectChoiceBenchmark.*'

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm/src/driver/options.hpp"
#include "asm/tests/cli_test_support.hpp"

namespace asm_tool {
namespace {

// Cycles through the six shapes with i % 100 as the number, so i = 31 takes the second shape and
// gives "#$1f". Six lines come to at most 134 bytes, about 22.4 million for the whole text, so the
// reserved size is enough without regrowth.
std::string million_lines() {
    static const char* const shapes[] = {
        "loop%zu:\tmove.l\t(a0)+,d0\t; copy one long\n",
        "\tadd.w\t#$%zx,d1\n",
        "\tdc.b\t\"text %zu\",0,'AB'\n",
        "* comment line %zu\n",
        "\tbne.s\tloop%zu\n",
        "value%zu\tequ\t%%1010+@17*3\n",
    };
    std::string text;
    text.reserve(28'000'000);
    char line[96];
    for (std::size_t i = 0; i < 1'000'000; ++i) {
        // snprintf returns the length the text needs, even if it was cut. The longest shape gives
        // 40 bytes, so in a 96-byte buffer nothing is cut and append reads only what was written.
        const int n = std::snprintf(line, sizeof line, shapes[i % std::size(shapes)], i % 100);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(DialectChoiceBenchmark, DISABLED_MillionLines) {
    const std::string text = million_lines();
    struct Run {
        const char* label;
        std::vector<std::string> words;
    };
    // Without --dialect only the EasyRider check runs; "auto" runs detection.
    const Run runs[] = {{"no --dialect", {"x.s"}}, {"--dialect=auto", {"--dialect=auto", "x.s"}}};
    for (const Run& run : runs) {
        auto cli = test::parse(run.words);
        ASSERT_TRUE(cli);
        // Generating the text and parsing the words happen before the clock starts, so only the
        // dialect choice is timed. The times are printed and no limit is asserted.
        const auto start = std::chrono::steady_clock::now();
        const asm_core::Dialect dialect = resolve_source_dialect(*cli, text);
        const std::chrono::duration<double, std::milli> spent =
            std::chrono::steady_clock::now() - start;
        std::printf("%s: dialect %u in %.1f ms\n", run.label, static_cast<unsigned>(dialect),
                    spent.count());
    }
}

}  // namespace
}  // namespace asm_tool
