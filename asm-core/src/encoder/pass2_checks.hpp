#pragma once

// The proof after pass 2 that it executed the source the way the layout
// was sized for: the symbols, numeric labels and section sizes equal the
// converged layout's, and every emitted displacement fits the rung that
// relaxation chose. Each failing check reports one internal error and the
// assembly writes no object.

#include <cstdint>
#include <vector>

#include "asm-core/src/diagnostics.hpp"

namespace asm_core {

struct PassState;

// The bytes of every destination: text, data, bss, then each named
// section, each bytes plus pending reserve.
std::vector<std::uint32_t> current_section_sizes(const PassState& state);

// Run in this order, each only when the one before passed.
bool compare_symbol_layout(PassState& state, Diagnostics& sink);
bool compare_numeric_labels(const PassState& state, Diagnostics& sink);
bool compare_section_sizes(const PassState& state, Diagnostics& sink);

// Reads back the displacement field of every text and data item in the
// pass-2 bytes and checks it against the bounds of its chosen rung.
// `sizes` are the entry sizes of `rungs`, where the caller holds them already.
bool check_emitted_displacements(const PassState& state, Diagnostics& sink,
                                 const std::vector<std::uint32_t>& rungs);
bool check_emitted_displacements(const PassState& state, Diagnostics& sink,
                                 const std::vector<std::uint32_t>& rungs,
                                 const std::vector<std::uint32_t>& sizes);

} // namespace asm_core
