#pragma once

// The 4-bit condition field of Jcc, JScc and Tcc, written as a two-letter
// suffix of the mnemonic. Seven values have two spellings (cc/hs, cs/lo).

#include <cstdint>
#include <optional>
#include <string_view>

namespace dsp56k {

enum class DspCondition : std::uint8_t {
    Cc = 0,  // also hs
    Ge = 1,
    Ne = 2,
    Pl = 3,
    Nn = 4,
    Ec = 5,
    Lc = 6,
    Gt = 7,
    Cs = 8,  // also lo
    Lt = 9,
    Eq = 10,
    Mi = 11,
    Nr = 12,
    Es = 13,
    Ls = 14,
    Le = 15,
};

inline constexpr int dsp_condition_count = 16;

// The condition a two-letter suffix spells, matched without regard to ASCII
// case; none for any other text.
std::optional<DspCondition> dsp_condition_from_suffix(std::string_view suffix) noexcept;

// The first spelling of a condition in the suffix table ("cc", "ge", .. "le").
std::string_view dsp_condition_suffix(DspCondition condition) noexcept;

} // namespace dsp56k
