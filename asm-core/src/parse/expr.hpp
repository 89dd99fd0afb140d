#pragma once

// The expression parser: a precedence climber over binary operators whose
// table the dialect chooses, a prefix-operator level and a primary level.
// Comparisons exist only inside parentheses; several forms that usually
// begin a comment end an expression early. Nothing is evaluated here except
// that character constants are packed into integers. The parser never stops
// on an error: every failure gives a node and parsing goes on at the cursor.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/parse/token.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// Callers that want a whole expression pass 0; the cursor is left on the
// first token not used.
Expr parse_expression(Parser& parser, std::uint8_t min_precedence, Diagnostics& sink);
Expr parse_expression_default(Parser& parser, Diagnostics& sink);

// Prefix operators, then a primary.
Expr parse_unary(Parser& parser, Diagnostics& sink);
// `parse_unary` one nesting level deeper (the operand of '!').
Expr parse_guarded_unary(Parser& parser, Diagnostics& sink);
Expr parse_primary(Parser& parser, Diagnostics& sink);

struct BinaryOperatorInfo {
    BinaryOp op;
    std::uint8_t precedence;  // higher binds tighter
};

// The operator a token spells and its precedence in an operator scheme
// (0 C precedence .. 4 strictly left to right); none for other tokens.
std::optional<BinaryOperatorInfo> binary_operator_info(const Token& token,
                                                       std::uint8_t operator_scheme) noexcept;

// A binary node spanning both operands.
Expr binary_node(BinaryOp op, Expr left, Expr right);

// The "::" of EasyRider with `left` before it (the cursor on the first ':').
Expr parse_concatenation(Parser& parser, Expr left, Diagnostics& sink);
// The EasyRider list "$(a, b, ...)" (the cursor on the '$').
Expr parse_dollar_list(Parser& parser, Diagnostics& sink);

// Consumes the current token when it has this tag.
bool accept_token(Parser& parser, TokenTag tag) noexcept;
// The current identifier's text, consumed; else "expected identifier" and
// none, nothing consumed.
std::optional<std::string_view> expect_identifier(Parser& parser, Diagnostics& sink);

// The bytes of a string token's text in the Atari character set; the
// MADMAC family and RMAC decode backslash escapes.
std::vector<std::uint8_t> string_token_bytes(Parser& parser, std::string_view text,
                                             ExprSpan span, Diagnostics& sink);

// Whether the current token's source text starts and ends with the same
// quote character (double or single) and is at least two bytes long.
bool is_quoted_string_token(const Parser& parser) noexcept;

// The source text of a token; empty when its span does not lie in the source.
std::string_view token_text(const Parser& parser, const Token& token) noexcept;

} // namespace asm_core
