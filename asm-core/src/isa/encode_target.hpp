#pragma once

// What an encoder may touch of the assembly it writes into, and nothing
// more: the sections (it emits at the current one and records relocations
// and sizing slots there) and, read-only, the symbols, the settings in
// force, the layout tape, the word-branch sizes of the converged layout, the
// text being run and the line that messages of an expansion are placed at.
// The pass builds one for each statement it hands to the encoders; the view
// owns nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "680x0/src/decode/cpu_kind.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/reloc_slot.hpp"
#include "asm-core/src/model/section.hpp"

namespace asm_core {

struct EvalContext;
struct LayoutTape;
struct PassSettings;
struct SectionState;
struct SizingRule;
struct SymbolTable;
struct WordBranchRecord;

// Whether a branch's displacement byte of $FF announces a 32-bit
// displacement, as on the 68020 up and ColdFire; on the 68000 and 68010 it
// is the displacement -1.
constexpr bool branch_byte_ff_is_long(m68k::CpuKind cpu) noexcept {
    return cpu != m68k::CpuKind::M68000 && cpu != m68k::CpuKind::M68010;
}

struct EncodeTarget {
    SectionState& sections;
    const SymbolTable& symbols;
    // The target CPU, its units and FPU, the dialect and the output flags.
    const PassSettings& settings;
    const LayoutTape& tape;
    // The branches whose word form pass 2 keeps, sorted by section key and
    // offset.
    std::span<const WordBranchRecord> relaxed_sizes;
    // The text being run (an expansion's while one runs): the offsets of the
    // statements index it.
    std::string_view text;
    // While an expansion runs, the span of the source line that made it (its
    // call, or its REPT): the relocations of its lines are placed there.
    std::optional<ExprSpan> expansion_line;

    // The relaxed-size entry at this section key and offset, or null.
    const WordBranchRecord* relaxed_size(std::uint8_t key, std::uint32_t offset) const;

    // A sizing slot of `rule` for the statement in the current section, slot
    // kind 2 (no numeric reference); rungs as given, and for a branch rule
    // whether the CPU takes $FF as the long escape.
    RelocSlot slot(const SizingRule& rule, std::uint32_t span_start, std::uint32_t span_end,
                   std::uint32_t rung, std::uint32_t floor, std::uint32_t ceiling,
                   std::uint32_t requested) const;
    // Offers `slot` naming the symbol (plus constant) of `expr`, or with
    // `differences` the two names of A - B; false when neither shape
    // applies, and nothing is offered then.
    bool offer_named_slot(const EvalContext& context, RelocSlot slot, const Expr& expr,
                          bool differences) const;
    // Offers a slot for a known location of the current section, with no
    // symbol.
    void offer_location_slot(RelocSlot slot, std::int64_t location) const;
};

} // namespace asm_core
