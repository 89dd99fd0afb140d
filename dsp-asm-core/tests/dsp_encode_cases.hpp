#pragma once

// Instruction lines with the words they encode to, shared by the encoding
// tests and the test that runs the same lines through a56.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp-asm-core/src/dsp_lower.hpp"
#include "dsp-asm-core/tests/dsp_test_support.hpp"

namespace dsp_asm_core::testing {

struct EncodeCase {
    std::string_view line;
    std::vector<std::uint32_t> words;
    bool short_addressing = false;
    bool short_immediates = false;
    // The spelling a56 needs for the same words, when it differs (a56 never
    // chooses a short address by itself).
    std::string_view peer_line = {};
};

// Program control, loops, bit operations, control-register, program-memory
// and peripheral moves, and the instructions with formats of their own.
std::span<const EncodeCase> nonparallel_cases();

// Data ALU operations with parallel moves, immediates and move pairs.
std::span<const EncodeCase> parallel_cases();

// The outcome of encoding one line: its words, or the error's message (and
// the parser's messages when the line did not parse into one statement).
struct Encoded {
    std::vector<std::uint32_t> words;
    std::string error;
};

// Parses `line` (indented, so it is never a label) and encodes it.
Encoded encode_line(std::string_view line, const DspSymbolScope& scope,
                    bool short_immediates = false);

// The same in a scope that knows no symbols.
Encoded encode_line(std::string_view line, bool short_addressing = false,
                    bool short_immediates = false);

// The statement of one indented line; empty when it did not parse.
std::vector<DspStatement> parse_line(std::string_view line, bool short_immediates = false);

// "$0AF080 $000100".
std::string words_text(const std::vector<std::uint32_t>& words);

} // namespace dsp_asm_core::testing
