#pragma once

// The suffixed spellings of 68000 mnemonics (ADDL, MOVEQL, BRAS, JBEQ ...)
// and the base mnemonic and size each stands for.

#include <cstdint>
#include <optional>
#include <string_view>

#include "680x0/src/op_size.hpp"

namespace asm_core {

struct FoldedMnemonic {
    std::string_view base;
    m68k::OpSize size;

    friend bool operator==(const FoldedMnemonic&, const FoldedMnemonic&) = default;
};

// The base and size of an upper-cased suffixed form; none for any other
// text. A branch written with L folds to the word form.
std::optional<FoldedMnemonic> fold_suffixed_mnemonic(std::string_view upper) noexcept;

// The same for the key of the upper-cased spelling (see mnemonic_key.hpp),
// for callers that already hold it: no spelling is copied or upper-cased.
std::optional<FoldedMnemonic> fold_suffixed_key(std::uint64_t upper_key) noexcept;

} // namespace asm_core
