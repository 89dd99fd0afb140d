#pragma once

// The direct reading of plain instruction lines. Most lines of a large
// source are an instruction (or a macro call) with register, immediate or
// label operands, indented or after a column-one `name:` label; a line
// parser reads such a line from its characters into its statement, without
// making its tokens first. The statement, its spans and the parser's state
// afterwards are those the token reading gives; a line that holds anything
// else (another label form, a directive, an expression, a character the
// plain forms do not use) is left untouched for it.

#include "asm-core/src/diagnostics.hpp"
#include "asm-core/src/parser.hpp"
#include "asm-core/src/statement.hpp"

namespace asm_core {

// With the cursor on the Newline that is the last token a line parser
// holds, and its lexer right after that Newline: reads the next line into
// `out` when it is a plain instruction line, and every plain line after it,
// and moves the cursor onto a Newline token for the last one's end. False,
// with nothing read or changed, when the next line is not plain. No line is
// read once `out` holds `until` statements; short of that, when it answers
// true, the line after the last one read is not plain either.
inline constexpr std::size_t no_line_limit = static_cast<std::size_t>(-1);
bool parse_direct_lines(Parser& parser, StatementList& out, std::size_t until = no_line_limit);

// The same for a line parser that holds its first line's tokens, with the
// cursor on the first: when that line is plain it is read again directly,
// and the plain lines after it, as `parse_direct_lines` leaves them; a
// text of a few lines (a macro expansion's) is then mostly read directly.
bool parse_direct_first_lines(Parser& parser, StatementList& out,
                              std::size_t until = no_line_limit);

// `parse_statement_into` for a line of the statement loop itself (outside
// any block), defined with the framing: a Newline that ends the statement
// stays current instead of being passed, so that the loop may read the
// next line directly.
bool parse_top_statement_into(Parser& parser, Diagnostics& sink, StatementList& into);

} // namespace asm_core
