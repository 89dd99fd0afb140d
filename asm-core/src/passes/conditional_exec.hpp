#pragma once

// Conditional blocks: the condition evaluated in the current pass, the
// outcome recorded for the pass-2 comparison, and the arm taken executed in
// place with the diagnostics its lines produced when parsed. The arm not
// taken leaves no trace.

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// Whether the block's condition holds now.
bool evaluate_if_condition(PassState& state, const ConditionalBlock& block);

void execute_conditional(PassState& state, const Statement& statement, bool pass2,
                         Diagnostics& sink);

// Runs a body's statements in place: as a statement list inside an
// expansion (GOTO targets found there), else one by one until an exit, a
// pending GOTO or a halt.
void run_body_in_place(PassState& state, std::span<const Statement> statements, bool pass2,
                       Diagnostics& sink);

} // namespace asm_core
