#pragma once

// Directive dispatch of the statement body: the operation name as the body
// read it, and the directive rows that turn it into a statement.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/operation_word_facts.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/parse/token.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// The word in the operation field. The cursor is after it (and after a size
// written as separate tokens).
struct OperationName {
    Token token;                   // the identifier
    std::string_view written;      // its text
    std::string_view base;         // without a size suffix
    std::string_view mnemonic;     // what an instruction records: the base or a fused base
    UpperName keyword;             // the base upper-cased, after OPSYN aliases
    OptionalSize size;             // written, from an alias, or fused
    bool dotted = false;           // written after a '.'
    ExprSpan dot;                  // the '.' of a dotted name
    // Where the keyword stands in the fixed tables, when known from an
    // earlier line with the same word (no OPSYN alias in force); otherwise
    // the tables are asked.
    std::optional<OperationWordTables> tables;
};

enum class DirectiveOutcome : std::uint8_t {
    Statement,     // `body` holds the statement
    NoStatement,   // a directive that leaves no statement (its line is consumed)
    NotDirective,  // not a directive here: the name is an instruction or macro call
};

struct DirectiveResult {
    DirectiveOutcome outcome = DirectiveOutcome::NotDirective;
    StatementBody body;
};

// The row of the directive table spelled `keyword`, before the dialect's
// conditions; none when no row is.
std::optional<std::size_t> find_directive_row(const UpperName& keyword) noexcept;

// False when `parse_directive` is sure to find nothing for the name (most
// instruction lines): its tables say it names no directive or block, and
// no definition word follows it.
bool may_name_directive(const Parser& parser, const OperationName& name) noexcept;

// The directive the keyword form names, under the dialect's conditions.
DirectiveResult parse_directive(Parser& parser, Diagnostics& sink, const OperationName& name,
                                bool in_macro_body);

// A CPU or FPU number after a '.' (".68020"); the cursor is on the '.'.
DirectiveResult parse_cpu_number_directive(Parser& parser, Diagnostics& sink);

} // namespace asm_core
