#pragma once

// The small readers of directives whose operands are names or raw text
// rather than expressions: the name of IFDEF, the symbol of .size and
// .type, the name lists of HIDDEN, LOCAL, XDEF, XREF and WEAK, the texts of
// IFC, IFB and IRPC, the values of IRP, the items of PRINT and the macro
// parameter at the start of a statement. Each reads at the cursor, consumes
// what it accepts and reports "syntax-error" errors at the offending token;
// none stops the statement. Names and texts are views into the source (or
// into constant text), an empty name a view of length 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// One name glued from adjacent identifiers, `\@` and `\N` tokens, with an
// optional leading '.': `name\@`. Empty after an error.
std::string_view read_symbol_name(Parser& parser, Diagnostics& sink);

// An identifier, or '.' and an identifier. Empty after an error.
std::string_view read_gas_symbol_name(Parser& parser, Diagnostics& sink);

// Names (or '.'-names) separated by commas, up to the first token that is
// neither.
std::vector<std::string_view> read_symbol_list(Parser& parser, Diagnostics& sink);

enum class ExportMode : std::uint8_t {
    Export = 0,  // XDEF family
    Import = 1,  // XREF family
    Weak = 2,
};

// The names of XDEF, XREF or WEAK as the statement body of that kind. A
// position without a name is reported and gives an empty name.
StatementBody read_export_list(Parser& parser, Diagnostics& sink, ExportMode mode);

// The names of LOCAL in its scope form, as owned texts.
std::vector<std::string> read_scope_names(Parser& parser);

// One operand of IFC or IFB; empty when there is none.
std::string_view read_condition_text(Parser& parser);

// The text of IRPC after the parameter name and ','.
std::string_view read_irpc_text(Parser& parser, Diagnostics& sink);

// The values of IRP: the rest of the statement cut at commas outside
// brackets, each trimmed; empty values are dropped.
std::vector<std::string_view> split_irp_values(Parser& parser);

// A macro parameter reference at the cursor (`\1`, `\name`, `\{name}`) and
// the number of tokens it spans; nothing is consumed.
struct ParameterReference {
    std::string_view text;
    std::uint8_t token_count = 0;
};

std::optional<ParameterReference> macro_parameter_at_cursor(const Parser& parser);

// The items of PRINT: texts, and expressions with an optional `/format`.
std::vector<PrintItem> read_print_items(Parser& parser, Diagnostics& sink);

} // namespace asm_core
