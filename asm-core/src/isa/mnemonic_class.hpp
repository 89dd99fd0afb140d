#pragma once

// The instruction class of a mnemonic as written, in the numbering the
// opcode classifier gives decoded words, so that a source instruction
// indexes the CPU-availability tables directly; and the 4-bit condition of
// the Bcc, DBcc and Scc spellings. Both are read from the instruction
// table's rows, by a row's own spelling or one with a size letter fused
// onto it (ADDL, BEQS).

#include <cstdint>
#include <optional>
#include <string_view>

#include "680x0/src/decode/instruction_class.hpp"
#include "680x0/src/decode/instruction_form.hpp"
#include "680x0/src/op_size.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"

namespace asm_core {

// A line's mnemonic looked up in the instruction table once, for the
// encoders to share: the key of its upper-case spelling (upper_mnemonic_key)
// and the row that key finds, with the size letter fused onto it. The row is
// empty for a word of no spelling.
struct MnemonicRow {
    std::uint64_t key = 0;
    m68k::FoundForm found;
};
inline MnemonicRow find_mnemonic_row(std::string_view mnemonic) noexcept {
    const std::uint64_t key = upper_mnemonic_key(mnemonic);
    return {key, m68k::find_form(key)};
}

// The row of a mnemonic written with the row's own spelling, for an encoder
// to dispatch on its class: null for a fused spelling (ADDL), a word of no
// row, and a row without a class.
inline const m68k::InstructionForm* own_class_form(const MnemonicRow& word) noexcept {
    const m68k::InstructionForm* form = word.found.form;
    if (form == nullptr || word.found.fused_letter != 0 || form->has(m68k::form_flag::classless)) {
        return nullptr;
    }
    return form;
}

// classify_mnemonic for the row a mnemonic found.
std::optional<m68k::InstructionClass> classify_row(const m68k::FoundForm& found,
                                                   std::optional<m68k::OpSize> written_size);

// Case-insensitive. MULU, MULS, DIVU
// and DIVS written with size Long are the long multiply/divide class. None
// for FPU mnemonics and every spelling without a class.
std::optional<m68k::InstructionClass> classify_mnemonic(std::string_view mnemonic,
                                                        std::optional<m68k::OpSize> written_size);

// 0..15 for the condition spellings (BT/ST/DBT 0, BF/SF/DBF/DBRA 1, then HI
// to LE with HS = CC and LO = CS, BNZ/DBNZ 6, BZ/BZE/DBZE 7); none otherwise.
std::optional<std::uint8_t> branch_condition_code(std::string_view mnemonic);

} // namespace asm_core
