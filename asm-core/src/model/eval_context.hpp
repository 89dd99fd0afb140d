#pragma once

// What evaluation reads: the scope, the numeric-label definitions, the macro
// table, file sizes, the symbol table, the location counter and a few words
// that the encoders and the pass driver carry along.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/expr_value.hpp"
#include "asm-core/src/model/size_opt.hpp"
#include "asm-core/src/model/sym_section.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

class MacroTable;
class NumericLabelIndex;
struct SymbolTable;

// Bits of EvalContext::flags. The evaluator reads logical_not, c_truth,
// local_name_style and any_position_labels; the encoders read the others.
namespace eval_flags {
inline constexpr std::uint16_t pic = 0x0001;          // position-independent code
inline constexpr std::uint16_t full_format = 0x0002;  // the 68020 extension formats exist
inline constexpr std::uint16_t forward_short_branches = 0x0004;
inline constexpr std::uint16_t logical_not = 0x0008;     // Not is a logical not
inline constexpr std::uint16_t no_abs_to_pcrel = 0x0010;  // raw flat image output
inline constexpr std::uint16_t c_truth = 0x0020;         // truth value 1 instead of -1
inline constexpr std::uint16_t gas_dialect = 0x0040;
inline constexpr std::uint16_t local_name_style = 0x0080;  // file-global local names
inline constexpr std::uint16_t elf_container = 0x0100;  // relocation pairs can be written
inline constexpr std::uint16_t pcrel_relocs = 0x0200;   // linker relaxation: PC-relative relocs
inline constexpr std::uint16_t any_position_labels = 0x0400;  // numeric refs ignore the address
inline constexpr std::uint16_t devpac_truncation = 0x0800;  // out-of-range immediates only warn
} // namespace eval_flags

struct NumericLabelEntry {
    SymSection section;
    std::uint32_t number = 0;
    std::uint32_t address = 0;  // offset of the definition in its section

    friend bool operator==(const NumericLabelEntry&, const NumericLabelEntry&) = default;
};

struct ReferenceRecord {
    ExprSpan span;
    ExprValue value;
};

// Receives one record per evaluated Symbol, LocalSymbol and Query node; the
// list belongs to whoever put the recorder into the context.
struct ReferenceRecorder {
    std::vector<ReferenceRecord> records;
};

// Sizes of files by path; a path whose size is not known maps to none.
using FileSizeMap = NameMap<std::optional<std::uint64_t>>;

// The value of the u32 words that every context of the assembler carries
// for the encoders.
inline constexpr std::uint32_t carried_word_default = 0xFFFFFFFFu;

struct EvalContext {
    std::string_view scope;
    std::span<const NumericLabelEntry> backward_labels;
    std::span<const NumericLabelEntry> forward_labels;
    // Indexes of the lists the two spans are runs of; a reference searches
    // the span itself when it has none.
    const NumericLabelIndex* backward_index = nullptr;
    const NumericLabelIndex* forward_index = nullptr;
    const MacroTable* macros = nullptr;
    const FileSizeMap* file_sizes = nullptr;
    ReferenceRecorder* recorder = nullptr;
    SymbolTable* symbols = nullptr;  // never null while evaluating
    std::uint32_t pc = 0;
    SizeOptFlags size_opt_flags = 0;  // carried for the encoders
    std::uint32_t abscount = 0;
    std::array<std::uint32_t, 4> carried_words{carried_word_default, carried_word_default,
                                               carried_word_default, carried_word_default};
    std::uint16_t flags = 0;
    // 0 none (Pc is a plain number), 1 text, 2 data, 3 bss, 4 + n named n.
    std::uint16_t section = 0;
    std::uint16_t dos_date = 0;
    std::uint16_t dos_time = 0;
    std::uint8_t carried_byte = 0;  // for the encoders
    std::uint8_t use_value_overrides = 0;
    std::uint8_t raw_reloc_mode = 0;  // set together with use_value_overrides
    // Start offsets of unsized absolute operands an instruction chose to
    // write as absolute words; all ones = free. Set for every statement.
    std::array<std::uint32_t, 2> abs_word_marks{carried_word_default, carried_word_default};

    bool has_flag(std::uint16_t bit) const { return (flags & bit) != 0; }
    // The carried byte is set in the final pass, whose output is kept.
    bool final_pass() const { return carried_byte != 0; }
    // Start offsets of absolute operands an instruction turned into (d16,PC)
    // (words 0 and 1) and of those that may become (d16,PC) once the layout
    // is known (words 2 and 3); all ones = free.
    std::span<std::uint32_t, 2> pcrel_marks() { return std::span(carried_words).first<2>(); }
    std::span<std::uint32_t, 2> pcrel_candidates() { return std::span(carried_words).last<2>(); }
    std::int64_t truth_value() const { return has_flag(eval_flags::c_truth) ? 1 : -1; }
    // The dialect flag of the file-global local-name rule.
    bool file_global_names() const { return has_flag(eval_flags::local_name_style); }
};

} // namespace asm_core
