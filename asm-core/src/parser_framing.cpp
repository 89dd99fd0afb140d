#include "asm-core/src/parser.hpp"

namespace asm_core {

// The framing of one statement line. This first form knows numeric label
// definitions and passes over every other line whole, so that the statement
// loop always makes progress; labels and statement bodies are read here once
// their readers exist.
std::optional<Statement> parse_statement(Parser& parser, Diagnostics& sink, bool in_macro_body) {
    (void)sink;
    (void)in_macro_body;
    const Token first = current_token(parser);
    if (first.kind.is(TokenTag::LineOptSuppress)) {
        advance(parser);
    }
    const Token& token = current_token(parser);
    if (token.kind.is(TokenTag::NumericLabelDef)) {
        std::uint32_t number = token.kind.label_number();
        advance(parser);
        if (current_token(parser).kind.is(TokenTag::Star)) {
            while (!at_line_end(parser)) {
                advance(parser);
            }
        }
        return Statement(make_body(NumericLabelBody{number}), Label{}, first.start, first.end);
    }
    while (!at_line_end(parser)) {
        advance(parser);
    }
    if (current_token(parser).kind.is(TokenTag::Newline)) {
        advance(parser);
    }
    return std::nullopt;
}

} // namespace asm_core
