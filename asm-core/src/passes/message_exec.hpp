#pragma once

// What a source says to its user while it is assembled: FAIL and ERROR,
// ASSERT and PRINT.

#include <cstdint>
#include <string>
#include <string_view>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// "fail: {text}": an error where the dialect makes FAIL one (or for a
// dotted directive under the GNU convention), else at the level of
// directive-ignored and never below a warning. Silent while definitions
// are replayed.
void report_fail_message(PassState& state, std::string_view text, bool dotted,
                         std::uint32_t start, std::uint32_t end, Diagnostics& sink);

void execute_user_error(PassState& state, const Statement& statement, bool pass2,
                        Diagnostics& sink);
void execute_assert(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink);
void execute_print(PassState& state, const Statement& statement, bool pass2);

} // namespace asm_core
