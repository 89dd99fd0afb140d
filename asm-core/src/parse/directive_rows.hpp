#pragma once

// The rows of the directive table and what they share. Each row reads its
// directive's operands from the cursor (after the name) and answers the
// statement, no statement, or that the name is no directive here (the
// dialect condition failed, or a known macro of that name takes over).
// Used only by the table in parser_directives.cpp.

#include <cstdint>
#include <optional>
#include <string_view>

#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/directives.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core::directive_rows {

// One use of a row: the name as written, the row's argument (a section, a
// default size, a counter ...), and the span of the token after the name.
struct DirectiveCall {
    const OperationName& name;
    std::uint8_t arg;
    bool in_macro_body;
    ExprSpan after;
};

using DirectiveReader = DirectiveResult (*)(Parser&, Diagnostics&, const DirectiveCall&);

inline DirectiveResult statement(StatementBody body) {
    return {DirectiveOutcome::Statement, std::move(body)};
}

template <typename Payload>
DirectiveResult statement_of(Payload payload) {
    return statement(make_body(std::move(payload)));
}

inline DirectiveResult not_directive() {
    return {};
}

// No statement; the rest of the line is consumed.
DirectiveResult consume_line(Parser& parser);

// No statement; the line is left to the end-of-statement rules.
inline DirectiveResult no_statement() {
    return {DirectiveOutcome::NoStatement, {}};
}

// A Devpac dialect (any GenST version).
bool is_devpac(const Parser& parser) noexcept;

// The macro names known at this point of the parse (empty when none).
const NameSet& known_macro_names(const Parser& parser) noexcept;

// Whether the directive's name is a macro known at this point of the parse.
bool is_known_macro(const Parser& parser, const OperationName& name);

// The written size, or the directive's default.
OptionalSize size_or(const OperationName& name, m68k::OpSize fallback) noexcept;

// A comma, then (unless the line ends there) an expression.
OptionalExpr optional_after_comma(Parser& parser, Diagnostics& sink);

// The error of the Devpac rows, at the directive's name.
void report_unrecognised(Parser& parser, Diagnostics& sink, const DirectiveCall& call);

// The text from the '.' of a dotted name (or from the name) to the name's
// end.
std::string_view name_with_dot(const Parser& parser, const OperationName& name);

// Rows whose operands the statement body reads itself.
DirectiveResult read_equ(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_set(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_reg(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_equr(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_setstr(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_opsyn(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_data_block(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_dx(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_blk_sized(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_fill(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_align(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_balign(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_p2align(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_cnop(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_org(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_rorg(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_offset(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_abs(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_counter_allocate(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_counter_set(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_comline(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_prgflags(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_comm(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_loc(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_file(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_module(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_modul(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_undefmac(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_goto(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_pic(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_relocation(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_default(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_assert(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_fail(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_error(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_comment(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_machine(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_rem(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_local(Parser&, Diagnostics&, const DirectiveCall&);
DirectiveResult read_stack_movem(Parser&, Diagnostics&, const DirectiveCall&);

// The name-in-operation-field definitions: `name EQU value`, `name SET
// value`, `name OPSYN target`, `name SETSTR text`, with the cursor on the
// keyword.
DirectiveResult read_named_definition(Parser& parser, Diagnostics& sink, const OperationName& name,
                                      bool in_macro_body);

} // namespace asm_core::directive_rows
