#pragma once

// Small pieces the statement body builds statements with: the difference
// of two expressions, an expression continued from a left operand the
// caller already has, a copy of the parse-time definitions, the test for a
// definition keyword after a first-column name, and the wrapper that turns
// a definition into an exported one.

#include <cstdint>
#include <string_view>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// `left - right`, spanning both.
Expr make_difference(Expr left, Expr right);

// Continues an expression whose left operand is `left` with the binary
// operators at the cursor (a '*' after a blank ends it: the rest is a
// comment).
Expr continue_expression(Parser& parser, Expr left, Diagnostics& sink);

// Copies of both maps of a definition table, taken under its lock.
struct DefinitionsCopy {
    NameMap<StringValue> strings;
    NumberDefinitions numbers;
};

DefinitionsCopy copy_definitions(const DefinitionTable& table);

// Whether a definition keyword (EQU, SET, EQUR, OPSYN, SETSTR with an
// operand after a gap, or MACRO) is current, for a statement that starts at
// `statement_start` at the beginning of a line.
bool equate_keyword_follows(const Parser& parser, std::uint32_t statement_start);

// A definition that also exports its name: a repeat of count 1 holding the
// export and then the definition, both spanning `span`.
StatementBody make_exported_definition(StatementBody body, std::string_view name, ExprSpan span);

} // namespace asm_core
