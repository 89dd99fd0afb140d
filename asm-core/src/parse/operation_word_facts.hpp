#pragma once

// What the word in a statement's operation field tells by its spelling
// alone: its base and written size, its keyword form, and which of the
// fixed tables (directives, block words, instruction and FPU mnemonics)
// hold that keyword. Most lines of a source repeat a few dozen such words,
// so the facts of each are worked out once per thread and kept in a small
// table that the next line with the same spelling reads instead.
//
// The facts hold only while no OPSYN alias is in force: aliases change a
// keyword and what it names, and the caller then asks the tables itself.

#include <cstdint>
#include <optional>
#include <string_view>

#include "680x0/src/op_size.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {

// Where the keyword stands in the fixed tables.
struct OperationWordTables {
    std::int16_t directive_row = -1;  // the keyword's directive row; -1 for none
    bool block_word = false;          // opens or closes a block (REPT, MACRO, IF ...)
    bool fpu_mnemonic = false;
    bool mnemonic = false;            // an instruction mnemonic
};

struct OperationWordFacts {
    UpperName keyword;                 // the base upper-cased
    std::optional<m68k::OpSize> size;  // a ".b" .. ".p" written on the word
    std::uint32_t base_length = 0;     // the word without its size suffix
    OperationWordTables tables;
};

// Words longer than this are looked up afresh every time.
inline constexpr std::size_t operation_word_memo_length = 16;

// The facts of `written` (an identifier as written, not empty), worked out
// from the tables. Kept apart from the memo below so the two can be checked
// against each other.
OperationWordFacts find_operation_word_facts(std::string_view written);

// The same from this thread's memo of recent words; null for a word longer
// than `operation_word_memo_length`. The record stays valid until the next
// call on this thread.
const OperationWordFacts* operation_word_facts(std::string_view written);

} // namespace asm_core
