#pragma once

// A statement parsed before an OPSYN synonym existed may have been read
// wrongly (the synonym as a label, or as a symbol operand). Its line is read
// again with the synonyms known; the new statements replace it when they
// differ from it in shape.

#include <optional>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/passes/pass_state.hpp"

namespace asm_core {

// The statements of the re-read line, or none when the statement involves
// no synonym, the line fails to parse, or the re-read gives the same shape.
std::optional<StatementList> reparse_with_opsyn(PassState& state, const Statement& statement);

} // namespace asm_core
