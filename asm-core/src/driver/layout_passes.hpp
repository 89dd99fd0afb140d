#pragma once

// The multi-pass driver: after pass 1 it checks the layout tape, binds and
// relaxes the span-dependent items, moves the labels to the relaxed layout
// (relayout rounds, with reservations that grow until they are stable),
// runs pass 2 against it and proves that pass 2 reproduced it.

#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct PassState;

// Runs after pass 1; true when the assembly is complete and consistent.
// Sets the state's rerun flag when the two passes took other
// value-dependent decisions. `skip_final_checks` (pass 1 redefined a
// symbol) stops after that comparison with false.
bool run_layout_passes(PassState& state, Diagnostics& sink, bool skip_final_checks);

} // namespace asm_core
