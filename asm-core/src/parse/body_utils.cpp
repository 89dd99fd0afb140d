/*
 * Finishes expressions whose left operand is already read, looks ahead for definition keywords,
 * and builds the composite nodes and bodies that statement parsing needs. Only the expression loop
 * moves the cursor; the keyword test just peeks. The definition table is read under its lock, held
 * no longer than the read itself.
 */
#include "asm-core/src/parse/body_utils.hpp"

#include <utility>

#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {

Expr make_difference(Expr left, Expr right) {
    return binary_node(BinaryOp::Sub, std::move(left), std::move(right));
}

// Folds operators onto `left` until a token cannot continue the expression, and leaves the cursor
// on that token.
Expr continue_expression(Parser& parser, Expr left, Diagnostics& sink) {
    const bool easyrider = parser.options.easyrider_syntax != 0;
    for (;;) {
        const Token token = current_token(parser);
        const Token& next = peek_token(parser, 1);
        // This pair must be tested before the single ':' below, where a second colon is no operand
        // start and would end the loop.
        if (easyrider && token.kind.is(TokenTag::Colon) && next.kind.is(TokenTag::Colon)) {
            left = parse_concatenation(parser, std::move(left), sink);
            continue;
        }
        // A '*' after a blank starts a comment.
        if (token.kind.is(TokenTag::Star) && blank_before_offset(parser.source, token.start)) {
            break;
        }
        if (auto info = binary_operator_info(token, parser.options.precedence_scheme)) {
            advance(parser);
            // One level above the operator's own precedence keeps equal operators
            // left-associative: 5-2-1 folds as (5-2)-1, giving 2.
            Expr right =
                parse_expression(parser, static_cast<std::uint8_t>(info->precedence + 1), sink);
            left = binary_node(info->op, std::move(left), std::move(right));
            continue;
        }
        if (!token.kind.is(TokenTag::Colon)) {
            break;
        }
        // ':' selects from a string value, where string values can exist.
        const bool operand_follows = next.kind.is(TokenTag::Ident) || next.kind.is(TokenTag::Int) ||
                                     next.kind.is(TokenTag::Str) || next.kind.is(TokenTag::Dollar) ||
                                     next.kind.is(TokenTag::LBracket) || next.kind.is(TokenTag::Dot);
        if (!operand_follows) {
            break;
        }
        if (!easyrider) {
            // The guard ends with this block, so the lock is not held while the right operand is
            // parsed.
            auto guard = lock_definitions(parser.definitions);
            if (guard->string_definitions.empty()) {
                break;
            }
        }
        advance(parser);
        Expr right = parse_expression(parser, 9, sink);
        left = binary_node(BinaryOp::StrSelect, std::move(left), std::move(right));
    }
    return left;
}

// One lock covers both members, so they show the same state of the table.
DefinitionsCopy copy_definitions(const DefinitionTable& table) {
    auto guard = lock_definitions(table);
    return {guard->string_definitions, guard->number_definitions};
}

bool equate_keyword_follows(const Parser& parser, std::uint32_t statement_start) {
    const Token& token = current_token(parser);
    if (!token.kind.is(TokenTag::Ident)) {
        return false;
    }
    const UpperName upper = upper_name_32(token.kind.text());
    const std::string_view word = upper.view();
    const Token& next = peek_token(parser, 1);
    const bool gap = next.start > token.end;
    bool follows = false;
    if (word == "EQU" || word == "SET" || word == "EQUR" || word == "OPSYN" || word == "SETSTR") {
        // These keywords need a value after a gap: "SET 5" passes, "SET" alone or "SET(5)" does
        // not. MACRO may also end its line.
        follows = !ends_line(next) && gap;
    } else if (word == "MACRO") {
        follows = ends_line(next) || gap;
    }
    if (!follows || statement_start == 0) {
        return follows;
    }
    if (statement_start > parser.source.size()) {
        return false;
    }
    // The statement must begin in the first column, so an indented one gives false. Offset 0
    // returned earlier, which keeps this index from wrapping.
    const char before = parser.source[statement_start - 1];
    return before == '\n' || before == '\r';
}

// A repeat with count 1 carries two statements, the export and then the definition, as a single
// body.
StatementBody make_exported_definition(StatementBody body, std::string_view name, ExprSpan span) {
    RepeatBody repeat;
    repeat.count = Expr::integer(1, span);
    repeat.body.reserve(2);
    ExportSymbolsBody exported;
    exported.names.push_back(name);
    repeat.body.emplace_back(make_body(std::move(exported)), Label{}, span.start, span.end);
    repeat.body.emplace_back(std::move(body), Label{}, span.start, span.end);
    return make_body(std::move(repeat));
}

} // namespace asm_core
