#pragma once

// Macros and dup blocks of the DSP56000 preprocessor: a block is kept as
// source lines up to its endm, and every expansion or repetition goes back
// through the line loop as a nested run.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp-asm-core/src/dsp_preprocess_classify.hpp"
#include "dsp-asm-core/src/dsp_preprocess_state.hpp"

namespace dsp_asm_core {

struct DspBlock {
    std::vector<DspSourceLine> body;
    std::size_t next = 0;  // the index of the first line after the block
};

// The lines from `start` up to the endm that closes the block opened at
// `opener`, nested macro and dup blocks counted. Without one the block takes
// every remaining line and "unterminated macro/dup (missing endm)" is
// reported at the opener.
DspBlock collect_dsp_block(DspPreprocessor& state, std::span<const DspSourceLine> lines,
                           std::size_t start, const DspSourceLine& opener);

// Every whole-word occurrence of `word` (not next to an identifier
// character) replaced; an empty word changes nothing.
std::string replace_whole_word(std::string_view text, std::string_view word,
                               std::string_view replacement);

// One body line of a macro expansion numbered `n`: \0, \1 to \9, \@ and
// \name, then every parameter as a whole word.
std::string substitute_macro_line(std::string_view text, std::span<const DspMacroParam> params,
                                  std::span<const std::string> args, std::uint32_t n);

// One body line of a dup repetition numbered `n`: every \@ becomes _n.
std::string substitute_dup_line(std::string_view text, std::uint32_t n);

// The handlers of active lines; the first and the last answer the index of
// the line after their block.
std::size_t define_dsp_macro(DspPreprocessor& state, const DspMacroDefLine& line,
                             std::span<const DspSourceLine> lines, std::size_t index);
void call_dsp_macro(DspPreprocessor& state, const DspMacroCallLine& call,
                    const DspSourceLine& at);
std::size_t repeat_dsp_block(DspPreprocessor& state, const DspDupLine& line,
                             std::span<const DspSourceLine> lines, std::size_t index);

} // namespace dsp_asm_core
