#pragma once

// String expressions: the operand of SETSTR and the EasyRider string forms.
// Primaries (literals, string symbols, numbers, bracketed names, lists,
// parenthesised groups) give pieces, a text or a list of texts; terms add
// ':' and "::" selectors, concatenations join terms with '+', and an operand
// joins concatenations with ','. Values are computed at parse time from what
// the definition table knows; while the parser records references, every
// name and expression met is kept, so that the pass driver can evaluate the
// text again with its own knowledge.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// One primary at the cursor. `context` is the pass driver's evaluation
// context, or null at parse time.
StringValue parse_string_primary(Parser& parser, const EvalContext* context, Diagnostics& sink);

// The text of an expression used where a string is wanted: its value when
// known, else a string symbol's text, a name, or "0".
std::string expression_text(Parser& parser, const Expr& expr, const EvalContext* context,
                            Diagnostics& sink);

// The bytes of a quoted character literal's source text.
std::vector<std::uint8_t> quoted_text_bytes(std::string_view text);

// A decoded character as Atari bytes: its Atari byte when it has one, else
// its UTF-8 bytes.
void push_atari_char(std::vector<std::uint8_t>& bytes, char32_t c);

// Decoded source text as Atari bytes, with escape pairs (U+E000 and
// U+E080..U+E0FF) turned back into the raw bytes they carry.
void push_text_chars(std::vector<std::uint8_t>& bytes, std::string_view text);

// One primary with its ':' and "::" selectors.
StringValue parse_string_term(Parser& parser, const EvalContext* context, Diagnostics& sink);
// Terms joined by '+'.
StringValue parse_string_concatenation(Parser& parser, const EvalContext* context,
                                       Diagnostics& sink);

struct StringOperandText {
    std::string_view text;  // the operand as written
    StringValue value;
};

// A whole SETSTR operand at the cursor: concatenations joined by ','.
StringOperandText parse_string_operand(Parser& parser, Diagnostics& sink);

// What evaluating a text as a string expression gives: the value, and the
// names and expressions the text referred to, in the order met.
struct StringExpressionResult {
    StringValue value;
    std::vector<std::string> names;
    std::vector<Expr> expressions;
};

// What a text is evaluated with: the caller's file name, dialect, register
// aliases, macro names, definition table and label scope.
struct TextBlockSetup {
    std::string_view file_name;
    Dialect dialect = Dialect::Vasm;
    std::span<const std::pair<std::string_view, std::uint8_t>> aliases;
    MacroNameSnapshot macro_names;
    DefinitionTable definitions;
    std::string_view label_scope;
    const EvalContext* context = nullptr;
    std::uint32_t string_text_depth = 0;  // of the parse that asks
};

StringExpressionResult parse_text_block_with_references(std::string_view text, const TextBlockSetup& setup,
                                            Diagnostics& sink);
// `parse_text_block_with_references` without the lists.
StringValue parse_text_block(std::string_view text, const TextBlockSetup& setup, Diagnostics& sink);

// One statement of generated text with the given macro names; the parser's
// own diagnostics go to `sink` and its list is emptied.
std::optional<Statement> parse_one_statement_with_macros(Parser& parser,
                                                         MacroNameSnapshot macro_names,
                                                         Diagnostics& sink);

} // namespace asm_core
