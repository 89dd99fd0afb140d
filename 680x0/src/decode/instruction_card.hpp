#pragma once

// The card the language server shows when the cursor rests on an
// instruction: what it does, how it sets the condition codes, a note on
// those flags, and its base cycles. A card belongs to instruction classes (ADD, ADDI and ADDQ
// share one); a row of the instruction table shows its class's card when it
// carries form_flag::carded. The texts live here, apart from the rows, so
// that the spelling lookups never touch them.

#include <string_view>

#include "680x0/src/decode/instruction_class.hpp"
#include "680x0/src/decode/instruction_form.hpp"

namespace m68k {

// The base cycles of most instructions, by CPU.
inline constexpr std::string_view common_cycle_estimate =
    "68000: 4–8 cycles | 68020/030: 2–4 cycles";

struct InstructionCard {
    std::string_view description;
    // X, N, Z, V and C in that order: '-' not affected, '*' set by the
    // result, '0' or '1' cleared or set, 'U' undefined.
    std::string_view effects;
    std::string_view note;
    // The base cycles by CPU, shown where the line's own costs are unknown.
    std::string_view estimate = common_cycle_estimate;
};

// The card of a class; null for a class without one.
const InstructionCard* class_card(InstructionClass value) noexcept;

// The card shown for a row: its class's when the row is carded, else null.
const InstructionCard* form_card(const InstructionForm& form) noexcept;

}  // namespace m68k
