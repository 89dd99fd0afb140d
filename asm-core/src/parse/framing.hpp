#pragma once

// The frame around a statement body: the label field, the line forms that
// never reach the body (numeric label definitions, C preprocessor lines,
// colon lines, a label followed by a bare integer), the parse-time
// bookkeeping a statement implies, what may follow a statement on its line,
// and the statement's span. `parse_statement` itself is declared with the
// statement loop in parser.hpp.

#include <cstdint>
#include <string_view>

#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/parse/token.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// Records a defined label in the label sets; a code label outside a local
// scope becomes the scope of later '.'-labels. Empty names are ignored.
void note_label_definition(Parser& parser, std::string_view name, bool local, bool is_code);
// The same for a label met in a body whose execution is not known.
void note_uncertain_label_definition(Parser& parser, std::string_view name, bool local,
                                     bool is_code);

// Advances to the end of the line (leaving the Newline or Eof current), and
// with `stop_at_brace` to a '}' before it.
void skip_line(Parser& parser, bool stop_at_brace = false);

// The rules for what may follow a statement on its line. Returns the token
// that ended the statement: the consumed Newline or Eof, the one the cursor
// stops on, or a '}' that ends a GenPC statement.
Token finish_statement(Parser& parser, Diagnostics& sink);

// A one-letter 'b' or 'f' written directly after digits, where numeric
// local labels are off: reports that the digits were read as a number.
// True when the message was due (even when its level drops it).
bool check_gas_numeric_local(Parser& parser, Diagnostics& sink);

// Refuses INCLUDE for Turbo Assembler in strict dialect mode.
bool include_allowed(Parser& parser, Diagnostics& sink, std::uint32_t start, std::uint32_t end);

// The path operand of INCLUDE-type directives: a string's text as written,
// or the source text of every token up to the end of the line; with
// `stop_at_comma` (INCBIN) up to a comma or the first blank.
std::string_view parse_path_operand(Parser& parser, Diagnostics& sink, std::string_view name,
                                    bool stop_at_comma);

} // namespace asm_core
