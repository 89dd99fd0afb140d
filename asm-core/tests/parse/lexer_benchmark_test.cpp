// Lexing speed over a large generated source. Disabled by default; run with
//   asm_core_tests --gtest_also_run_disabled_tests --gtest_filter='LexerBenchmark.*'

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/source/dialect_profile.hpp"

namespace asm_core {
namespace {

// Builds assembler source in memory and prints how long the lexer takes over it at three sizes, up
// to a million lines. The generator cycles through eight line shapes, so labels, comments, strings
// and hex, binary, octal and float numbers all occur; the text repeats every 200 lines, the first
// point where shape and number come round together. Each size gets its own text, sink and lexer
// state.
std::string generated_source(std::size_t lines) {
    static const char* const shapes[] = {
        "loop%zu:\tmove.l\t(a0)+,d0\t; copy one long\n",
        "\tadd.w\t#$%zx,d1\n",
        "\tdc.b\t\"text %zu\",0,'AB'\n",
        "\tlea\t(label%zu,pc,d0.w*2),a1\n",
        "* comment line %zu\n",
        "\tbne.s\tloop%zu\n",
        "value%zu\tequ\t%%1010+@17*3\n",
        "\tfmove.x\t#1.5e%zu,fp0\n",
    };
    std::string text;
    text.reserve(lines * 28);
    char line[96];
    for (std::size_t i = 0; i < lines; ++i) {
        // The remainder keeps the exponent at 99 or less: 1.5e99 fits a double, while one past 308
        // would be reported as out of range and fail the error check below.
        int n = std::snprintf(line, sizeof line, shapes[i % std::size(shapes)], i % 100);
        // snprintf returns the untruncated length, so every shape must fit the 96 bytes for n to
        // be a valid count.
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(LexerBenchmark, DISABLED_MillionLines) {
    const IncludeScanFlags flags =
        scan_flags_for(Dialect::Devpac3, dialect_pass_profile(Dialect::Devpac3));
    for (std::size_t lines : {250'000u, 500'000u, 1'000'000u}) {
        const std::string source = generated_source(lines);
        Diagnostics sink = default_diagnostics();
        LexerState state = new_lexer_state(source, "bench.s", flags);
        // Only tokenize is timed; generating the text and setting up the state stay outside.
        auto begin = std::chrono::steady_clock::now();
        std::vector<Token> tokens = tokenize(state, sink);
        auto elapsed = std::chrono::duration<double, std::milli>(
            std::chrono::steady_clock::now() - begin);
        std::printf("lexed %zu lines (%zu bytes, %zu tokens) in %.1f ms; tokens use %.1f MB, "
                    "reserve %.1f MB\n",
                    lines, source.size(), tokens.size(), elapsed.count(),
                    static_cast<double>(tokens.size() * sizeof(Token)) / 1e6,
                    static_cast<double>(tokens.capacity() * sizeof(Token)) / 1e6);
        EXPECT_FALSE(sink.had_error);
        EXPECT_EQ(tokens.back().kind, TokenKind(TokenTag::Eof));
    }
}

}  // namespace
}  // namespace asm_core
