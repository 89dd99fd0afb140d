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
};

} // namespace asm_core
