#pragma once

// The proof after pass 2 that it executed the source the way the layout
// was sized for: the symbols, numeric labels and section sizes equal the
// converged layout's, and every emitted displacement fits the rung that
// relaxation chose. Each failing check reports one internal error and the
// assembly writes no object.

#include <cstdint>
#include <span>
#include <vector>

#include "asm-core/src/diagnostics.hpp"
#include "asm-core/src/encoder/layout_tape.hpp"
#include "asm-core/src/reloc_slot.hpp"

namespace asm_core {

struct PassState;

// The bytes of every destination: text, data, bss, then each named
// section, each bytes plus pending reserve.
std::vector<std::uint32_t> current_section_sizes(const PassState& state);

// Run in this order, each only when the one before passed.
bool compare_symbol_layout(PassState& state, Diagnostics& sink);
bool compare_numeric_labels(const PassState& state, Diagnostics& sink);
bool compare_section_sizes(const PassState& state, Diagnostics& sink);

// A text or data item whose emitted displacement is read back after pass 2:
// where its bytes lie in its section and the rung it was given. 20 bytes,
// one per such item, taken from the tape before pass 2 so that the tape and
// the per-entry rungs and sizes need not be held while pass 2 runs.
struct EmittedItemCheck {
    std::uint32_t offset = 0;  // within the section
    std::uint32_t size = 0;
    std::uint32_t source_start = 0;  // the statement, for the report
    std::uint32_t source_end = 0;
    std::uint8_t section_kind = 0;  // 0 text, 1 data
    std::uint8_t rung = 0;          // bounded, below the rule's rung count
    SlotRule rule;
};

// The items of the layout whose rung bounds their displacement. `sizes`
// are the entry sizes of `rungs`.
std::vector<EmittedItemCheck> emitted_item_checks(const LayoutTape& tape,
                                                  const TapeRungs& rungs,
                                                  const std::vector<std::uint32_t>& sizes);

// Reads back the displacement field of every listed item in the pass-2
// bytes and checks it against the bounds of its chosen rung.
bool check_emitted_displacements(const PassState& state, Diagnostics& sink,
                                 std::span<const EmittedItemCheck> items);

} // namespace asm_core
