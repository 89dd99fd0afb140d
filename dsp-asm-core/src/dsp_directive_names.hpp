#pragma once

// The words of the DSP56000 assembler's directives and memory spaces, shared
// by the statement parser and the preprocessor's line classification.

#include <cstdint>
#include <optional>
#include <string_view>

#include "dsp-asm-core/src/dsp_statement.hpp"

namespace dsp_asm_core {

enum class DspDirectiveWord : std::uint8_t {
    Dc,
    Ds,
    Rs,
    Equ,
    Org,
    Dsm,
    Bsc,
    End,
    RsB,
    RsW,
    RsL,
    Align,
    RsSet,
    RsReset,
    Ignored,  // one of the listing and control directives
};

// The directive a word names, matched without regard to ASCII case and after
// removing one leading '.' (.ORG and .dc are directives).
std::optional<DspDirectiveWord> classify_dsp_directive(std::string_view word) noexcept;

// A core or an ignored directive name.
bool is_dsp_directive(std::string_view word) noexcept;
// An ignored (listing or control) directive name only.
bool is_ignored_dsp_directive(std::string_view word) noexcept;

// P, X, Y or L for the one-letter words p, x, y, l in either case.
std::optional<DspMemorySpace> dsp_space_from_name(std::string_view word) noexcept;

} // namespace dsp_asm_core
