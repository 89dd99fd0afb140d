#pragma once

// Numeric local labels ("1:"): each definition is recorded at the current
// location with the tape entry it starts, for backward references ("1b")
// in the same pass, for forward references ("1f") through the converged
// layout, and for relaxation.

#include <cstdint>

namespace asm_core {

struct PassState;

void define_numeric_label(PassState& state, std::uint32_t number, bool pass2);

// Forward references of the next pass see the converged definitions.
void expose_converged_numeric_labels(PassState& state);

} // namespace asm_core
