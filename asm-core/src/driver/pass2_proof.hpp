#pragma once

// The proof after pass 2 that it executed the source the way the layout
// was sized for: the symbols, numeric labels and section sizes equal the
// converged layout's, and every emitted displacement fits the rung that
// relaxation chose. Each failing check reports one internal error and the
// assembly writes no object.

#include <cstdint>
#include <span>
#include <vector>

#include "asm-core/src/layout/pass2_checks.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct PassState;

// The bytes of every destination: text, data, bss, then each named
// section, each bytes plus pending reserve.
std::vector<std::uint32_t> current_section_sizes(const PassState& state);

// Run in this order, each only when the one before passed.
bool compare_symbol_layout(PassState& state, Diagnostics& sink);
bool compare_numeric_labels(const PassState& state, Diagnostics& sink);
bool compare_section_sizes(const PassState& state, Diagnostics& sink);

// Reads back the displacement field of every listed item in the pass-2
// bytes and checks it against the bounds of its chosen rung.
bool check_emitted_displacements(const PassState& state, Diagnostics& sink,
                                 std::span<const EmittedItemCheck> items);
bool check_emitted_displacements(const PassState& state, Diagnostics& sink,
                                 const EmittedItemList& items);

} // namespace asm_core
