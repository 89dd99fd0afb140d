#pragma once

// The dispatch of one statement on its kind: the rules every directive
// shares (which name an equate defines, what END, ORG and GOTO targets do
// here, how instructions and bare words reach the instruction processor)
// and the hand-over to each directive family.

#include <cstdint>
#include <string_view>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

void execute_directive(PassState& state, const Statement& statement, bool pass2,
                       Diagnostics& sink);

// An instruction statement whose word a macro takes (see
// `process_macro_word_statement`); any other statement as `execute_directive`.
void execute_macro_word(PassState& state, const Statement& statement, bool pass2,
                        Diagnostics& sink);

// The name of a statement kind as the code spells it.
std::string_view statement_kind_name(StatementKind kind) noexcept;

// Reports "internal: ..." for a statement whose executor is not built, so
// that no statement is skipped silently.
void report_not_executed(const PassState& state, const Statement& statement, Diagnostics& sink);

// Appends a section switch to the tape (pass 1 only).
void record_section_switch(PassState& state, bool pass2);

// A kind-4 decision: an expansion counter or an iteration's item number.
void record_iteration_decision(PassState& state, bool pass2, std::uint32_t value);

// A macro-call candidate whose head word names a macro and is not written
// as a label (no colon follows it).
bool is_macro_call_candidate(const PassState& state, const Statement& statement);

} // namespace asm_core
