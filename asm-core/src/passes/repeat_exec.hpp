#pragma once

// Repeats and loops: REPT, REPEAT ... UNTIL and WHILE run their parsed
// bodies again and again; IRP and IRPC build a text per item and run it as
// a one-parameter expansion. Every loop test is recorded so that the final
// pass can be shown to take the same path.

#include <cstdint>
#include <span>
#include <string>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// WHILE and REPEAT ... UNTIL run their bodies at most this many times.
inline constexpr std::uint32_t loop_iteration_limit = 10000;

void execute_rept(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink);
void execute_repeat_until(PassState& state, const Statement& statement, bool pass2,
                          Diagnostics& sink);
void execute_while(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink);
void execute_irp(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink);
void execute_irpc(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink);

// Whether `planned` more bytes of expansion fit the pass's budget; refused
// (reported once) when not.
bool check_expansion_budget(PassState& state, std::uint64_t planned, std::uint32_t start,
                            std::uint32_t end, Diagnostics& sink);

// Runs one IRP or IRPC iteration text one level deeper.
void run_irp_iteration(PassState& state, std::string text, std::uint32_t start,
                       std::uint32_t end, bool pass2, Diagnostics& sink);

// Whether every statement of a REPT body only defines names (definition
// replay can redo such a body once its count is known).
bool is_deferrable_body(const PassState& state, std::span<const Statement> statements);

} // namespace asm_core
