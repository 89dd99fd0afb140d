// Lexing and parsing speed over a large generated source. Disabled by default;
// run with
//   dsp_asm_core_tests --gtest_also_run_disabled_tests --gtest_filter='DspParserBenchmark.*'

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp-asm-core/src/dsp_lexer.hpp"
#include "dsp-asm-core/src/dsp_parser.hpp"

namespace dsp_asm_core {
namespace {

// Builds a large assembler source in memory and times first the lexer alone, then lexing and
// parsing together. Eight line shapes repeat in turn, so a given line count produces the same text
// on each run. Both measurements read the same string, and the checks after the printout confirm
// that the parser took the source without errors and returned the expected number of statements.
std::string generated_dsp_source(std::size_t lines) {
    static const char* const shapes[] = {
        "loop%zu\tmove\tx:(r0)+,x0\ty:(r4)+,y0\t; fetch\n",
        "\tmac\tx0,y0,a\tx:(r0)+n0,x1\ty:(r4)-,y1\n",
        "\tdc\t$%zx,0.5,'AB',@cvi(@pow(2,10))\n",
        "\tjsne\t<loop%zu\n",
        "; comment line %zu\n",
        "value%zu\tequ\t(%%1010+*)<<2|$ff\n",
        "\tmove\t#>$%zx,a\n",
        "\tdo\t#16,end%zu\n",
    };
    std::string text;
    text.reserve(lines * 32);
    char line[128];
    for (std::size_t i = 0; i < lines; ++i) {
        // Shapes without a conversion, such as the mac line, ignore the surplus argument. For i =
        // 10 the dc shape is chosen and prints $a. The returned length leaves out the terminator,
        // so the append adds just the text.
        const int n = std::snprintf(line, sizeof line, shapes[i % std::size(shapes)], i % 100);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(DspParserBenchmark, DISABLED_MillionLines) {
    for (std::size_t lines : {250'000u, 500'000u, 1'000'000u}) {
        const std::string source = generated_dsp_source(lines);
        // The lexer alone, a stretch of lines at a time as the parser drives it.
        DspDiagnosticSink lex_sink;
        DspLexer lexer(source, "bench.asm", ';');
        std::vector<DspToken> tokens;
        tokens.reserve(20000);
        std::size_t token_count = 0;
        auto begin = std::chrono::steady_clock::now();
        // The call that reports the end can still deliver tokens, so they are counted before the
        // loop condition is tested.
        for (bool done = false; !done;) {
            tokens.clear();
            done = lexer.lex_lines(tokens, 16384, lex_sink);
            token_count += tokens.size();
        }
        const double lex_ms = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - begin).count();

        DspDiagnosticSink sink;
        begin = std::chrono::steady_clock::now();
        const std::vector<DspStatement> statements =
            parse_dsp_source(source, "bench.asm", false, sink);
        const double parse_ms = std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - begin).count();
        std::printf("%zu lines (%zu bytes, %zu tokens): lexed in %.1f ms; lexed and parsed "
                    "into %zu statements in %.1f ms\n",
                    lines, source.size(), token_count, lex_ms, statements.size(), parse_ms);
        EXPECT_EQ(sink.error_count(), 0u);
        // The comment-only shape, one line in eight, yields no statement: 250,000 lines give
        // 218,750.
        EXPECT_EQ(statements.size(), lines - lines / 8);
    }
}

} // namespace
} // namespace dsp_asm_core
