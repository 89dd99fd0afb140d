#pragma once

// The directives that store data, reserve and align space, choose sections,
// keep the structure counters and define or declare symbols, with the
// services they share: reservation counts, symbol-definition decisions,
// checked alignment and NOP padding.

#include <cstdint>
#include <string_view>

#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// Runs a data, alignment, section, counter or symbol directive; false for a
// statement of another family.
bool execute_layout_directive(PassState& state, const Statement& statement, bool pass2,
                              Diagnostics& sink);

// The directive context of the current location: the final-pass byte set in
// pass 2, completed for the target.
EvalContext directive_context(PassState& state, bool pass2);

// The count of DS, DCB and their kin: the low 32 bits of an integer, else 0.
// With an element size, a pass-1 count that names symbols, the location
// counter or a query is recorded for replay, so the reservation is sized
// again once the layout is known.
std::uint32_t evaluate_reserve_count(PassState& state, const Expr& count, bool pass2,
                                     std::uint32_t deferred_element_size = 0);

// Notes a symbol definition made by a directive in the decision trace of the
// pass; nothing when the name is unknown.
void record_symbol_decision(PassState& state, bool pass2, std::string_view name);

// Aligns the current section (or the OFFSET counter) by reserving the gap;
// false, reported, past the section size limit.
bool align_reserve_checked(PassState& state, std::uint32_t alignment, std::uint32_t start,
                           std::uint32_t end, Diagnostics& sink);

// Fills count bytes with NOP words; an odd start position gets a zero byte
// first, and an odd byte left over a zero byte last.
void pad_with_nops(PassState& state, std::uint16_t start_position, std::uint32_t count);

// The largest block or reservation a single directive may ask for.
inline constexpr std::uint64_t directive_reservation_limit = 0x4000000;

// The families, called by execute_layout_directive.
bool execute_data_directive(PassState& state, const Statement& statement, bool pass2,
                            Diagnostics& sink);
bool execute_alignment_directive(PassState& state, const Statement& statement, bool pass2,
                                 Diagnostics& sink);
bool execute_section_directive(PassState& state, const Statement& statement, bool pass2,
                               Diagnostics& sink);
bool execute_symbol_directive(PassState& state, const Statement& statement, bool pass2,
                              Diagnostics& sink);

} // namespace asm_core
