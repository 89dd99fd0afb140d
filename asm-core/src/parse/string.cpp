/*
 * Evaluates string expressions directly from the parser's tokens, with no string tree in between.
 * Control descends from comma-joined items to '+' concatenations, to terms with ':' selectors, to
 * primaries, and a parenthesised group or list re-enters the descent from below. Results come back
 * as a StringValue, either text bytes or a list of texts. The steps share the parser's cursor, and
 * names are looked up in its definition table under a lock. Evaluating a separate text means
 * lexing it, building a new parser for it and switching on reference recording before the same
 * descent runs.
 */
#include "asm-core/src/parse/string.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/parse/static_eval.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "atari-text/src/atari_charset.hpp"
#include "atari-text/src/codec.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_core {

namespace {

// First half of an escape pair. push_text_chars checks the code point after it, and a mark without
// a partner in range is encoded like an ordinary character.
constexpr char32_t escape_mark = U'\uE000';

// The code point at `pos` and its length; an invalid byte stands for itself
// with length 1.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t pos) {
    // `pos` must be below text.size(), because the first byte is read even when the sequence turns
    // out to be invalid.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data()) + pos;
    std::size_t length = atari_text::utf8::sequence_length(bytes, text.size() - pos);
    if (length <= 1) {
        return {bytes[0], 1};
    }
    // The shift leaves the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3, 0x07 for
    // 4. For E2 82 AC this gives 0x2, then 0x82, then 0x20AC.
    char32_t cp = bytes[0] & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        cp = (cp << 6) | (bytes[i] & 0x3F);
    }
    return {cp, length};
}

// Walks from sequence to sequence. A length of 0 marks an invalid one and has to end the loop,
// since `pos` would no longer move. Empty input counts as valid.
bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t length = atari_text::utf8::sequence_length(bytes.data() + pos, bytes.size() - pos);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

void append_utf8(std::vector<std::uint8_t>& bytes, char32_t c) {
    std::string utf8;
    atari_text::utf8::append(utf8, c);
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
}

StringValue text_value(std::vector<std::uint8_t> bytes) {
    return StringValue::from_bytes(std::move(bytes));
}

StringValue text_value(std::string_view text) {
    return StringValue::from_bytes(text);
}

StringValue decimal_text(std::int64_t value) {
    return StringValue::from_bytes(std::string_view(std::to_string(value)));
}

// Does nothing unless the parser has a reference list, which parse_text_block_with_references sets
// up before it reads the text.
void record_name(Parser& parser, std::string_view name) {
    if (parser.string_references) {
        parser.string_references->names.emplace_back(name);
    }
}

// Stores a clone because the callers still need the expression afterwards to work out its text.
void record_expression(Parser& parser, const Expr& expr) {
    if (parser.string_references) {
        parser.string_references->expressions.push_back(clone_expr(expr));
    }
}

// A name's string definition, else its numeric definition as decimal text,
// else the name itself.
StringValue name_piece(Parser& parser, std::string_view name) {
    // One lock covers both lookups, so they see the same state of the table. The string found is a
    // pointer into that table and is cloned before the guard is released.
    auto guard = lock_definitions(parser.definitions);
    if (const StringValue* value = find_definition(*guard, name, parser.label_scope)) {
        return clone_string_value(*value);
    }
    if (auto number = find_number_definition(*guard, name, parser.label_scope)) {
        return decimal_text(*number);
    }
    // An undefined name stands for its own spelling, converted to Atari bytes like other source
    // text.
    std::vector<std::uint8_t> bytes;
    push_text_chars(bytes, name);
    return text_value(std::move(bytes));
}

// Tells whether name_piece would find a string for this name. Only the answer leaves the lock, not
// the pointer.
bool has_string_definition(const Parser& parser, std::string_view name) {
    auto guard = lock_definitions(parser.definitions);
    return find_definition(*guard, name, parser.label_scope) != nullptr;
}

// Whether a token is a character literal the lexer made a number of.
bool is_quoted_literal(const Parser& parser, const Token& token) {
    // The token kind is Int, so the quotes can be seen only in the source text. The size check
    // keeps a single quote character from matching itself as both opener and closer.
    std::string_view text = token_text(parser, token);
    return token.kind.is(TokenTag::Int) && text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
           text.back() == text.front();
}

// The EasyRider reading of a quoted literal: quotes removed, backslash
// escapes decoded, two single quotes as one.
std::vector<std::uint8_t> easyrider_literal_bytes(std::string_view text) {
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        text = text.substr(1, text.size() - 2);
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t pos = 0; pos < text.size();) {
        auto [c, length] = code_point_at(text, pos);
        // A backslash at the very end has nothing to escape and falls through to be stored as an
        // ordinary character.
        if (c == '\\' && pos + length < text.size()) {
            auto [next, next_length] = code_point_at(text, pos + length);
            // The escape decoder takes a single char, so only ASCII can follow the backslash as an
            // escape. Before any other character the backslash is kept and the character encoded
            // after it.
            if (next < 0x80) {
                EscapeValue escape = escape_char_value(static_cast<char>(next));
                bytes.insert(bytes.end(), escape.bytes, escape.bytes + escape.length);
            } else {
                bytes.push_back('\\');
                push_atari_char(bytes, next);
            }
            pos += length + next_length;
            continue;
        }
        // A doubled quote gives one quote and both are skipped, so it''s becomes it's.
        if (c == '\'' && pos + 1 < text.size() && text[pos + 1] == '\'') {
            bytes.push_back('\'');
            pos += 2;
            continue;
        }
        push_text_chars(bytes, text.substr(pos, length));
        pos += length;
    }
    return bytes;
}

// What the lookahead over a parenthesised group found.
struct GroupShape {
    bool string_like = false;        // a string, a string symbol, ':', '[' or "$("
    bool character_literal = false;  // a quoted character literal
    bool numeric_operator = false;   // at the group's own level
    bool plus = false;               // '+' at the group's own level
    std::size_t after_close = 0;     // index after the matching ')', 0 when none
};

// Plus is left out on purpose of this set, since it also joins strings; look_at_group tracks it in
// a flag of its own.
bool is_numeric_operator(const Token& token) {
    switch (token.kind.tag()) {
    case TokenTag::Minus:
    case TokenTag::Star:
    case TokenTag::Slash:
    case TokenTag::Percent:
    case TokenTag::Amp:
    case TokenTag::Pipe:
    case TokenTag::Caret:
    case TokenTag::Shl:
    case TokenTag::Shr:
    case TokenTag::Ge:
    case TokenTag::Le:
    case TokenTag::Equal:
    case TokenTag::HighWord:
    case TokenTag::LowByte: return true;
    default: return false;
    }
}

// Scans ahead without moving the cursor, so the caller can still choose how to parse the group.
// The cursor must be on '(': that raises `depth` to 1 before a ')' can lower it, and the unsigned
// counter would wrap otherwise.
GroupShape look_at_group(const Parser& parser) {
    GroupShape shape;
    std::size_t depth = 0;
    for (std::size_t i = parser.cursor; i < parser.tokens.size(); ++i) {
        const Token& token = parser.tokens[i];
        if (ends_line(token)) {
            break;
        }
        if (token.kind.is(TokenTag::LParen)) {
            ++depth;
            continue;
        }
        if (token.kind.is(TokenTag::RParen)) {
            if (--depth == 0) {
                // The index is at least 2 here, since both parentheses come before it, which
                // leaves 0 free to mean that the line ended before the group closed.
                shape.after_close = i + 1;
                break;
            }
            continue;
        }
        // Operators inside nested parentheses belong to the inner group and are judged when that
        // group is parsed. In ('a',(2*3)) the '*' does not make the outer group numeric.
        if (depth == 1) {
            shape.numeric_operator = shape.numeric_operator || is_numeric_operator(token);
            shape.plus = shape.plus || token.kind.is(TokenTag::Plus);
        }
        if (is_quoted_literal(parser, token)) {
            shape.character_literal = true;
        }
        if (token.kind.is(TokenTag::Str) || token.kind.is(TokenTag::Colon) || token.kind.is(TokenTag::LBracket)) {
            shape.string_like = true;
        }
        if (token.kind.is(TokenTag::Dollar) && i + 1 < parser.tokens.size() &&
            parser.tokens[i + 1].kind.is(TokenTag::LParen)) {
            shape.string_like = true;
        }
        // Testing `string_like` first avoids locking the definition table for further names once
        // the answer is settled.
        if (token.kind.is(TokenTag::Ident) && !shape.string_like &&
            has_string_definition(parser, token.kind.text())) {
            shape.string_like = true;
        }
    }
    return shape;
}

// Appends one piece as list elements: a list's elements, or a text as one.
void append_elements(StringValue& list, StringValue piece) {
    // A list is spliced in element by element, so lists do not nest. An empty list adds nothing,
    // while an empty text adds one empty element.
    if (piece.is_list()) {
        for (std::string& item : piece.items) {
            list.items.push_back(std::move(item));
        }
    } else {
        list.items.push_back(string_value_to_string(piece));
    }
}

// Expects the cursor on '['. A leading dot is kept as part of the name, so [.loop] looks up
// ".loop". The result of accepting ']' is not checked, and the name read so far is used either
// way.
StringValue parse_bracket_name(Parser& parser, Diagnostics& sink) {
    advance(parser);
    std::string name;
    if (current_token(parser).kind.is(TokenTag::Dot)) {
        advance(parser);
        name = ".";
        if (auto ident = expect_identifier(parser, sink)) {
            name += *ident;
        }
    } else if (auto ident = expect_identifier(parser, sink)) {
        name = std::string(*ident);
    }
    accept_token(parser, TokenTag::RBracket);
    record_name(parser, name);
    return name_piece(parser, name);
}

// Expects the cursor on '(', with the '$' already consumed. Reading stops at ')', at the end of
// the line, or after an element that no comma follows.
StringValue parse_list_literal(Parser& parser, const EvalContext* context, Diagnostics& sink) {
    advance(parser);  // '('
    StringValue list = StringValue::from_list({});
    while (!current_token(parser).kind.is(TokenTag::RParen) && !at_line_end(parser)) {
        const Token& token = current_token(parser);
        // Quoted elements go through the string rules, because the expression parser would treat a
        // character literal as a number.
        if (token.kind.is(TokenTag::Str) || is_quoted_literal(parser, token)) {
            list.items.push_back(string_value_to_string(parse_string_primary(parser, context, sink)));
        } else if (token.kind.is(TokenTag::LBracket)) {
            // A bracketed name that holds a list adds all its elements here instead of one joined
            // text.
            append_elements(list, parse_bracket_name(parser, sink));
        } else {
            // Anything else is arithmetic or a plain name: $(1+2,'ab') gives the elements "3" and
            // "ab" once the sum is evaluated.
            Expr expr = parse_expression(parser, 0, sink);
            record_expression(parser, expr);
            list.items.push_back(expression_text(parser, expr, context, sink));
        }
        if (!skip_comma(parser)) {
            break;
        }
    }
    accept_token(parser, TokenTag::RParen);
    return list;
}

StringValue parse_string_group(Parser& parser, const EvalContext* context, Diagnostics& sink) {
    // The shape has to be known before a token is consumed, because the string and the numeric
    // reading use different parsers that both start at '('.
    GroupShape shape = look_at_group(parser);
    bool operator_after = shape.after_close != 0 && shape.after_close < parser.tokens.size() &&
                          is_numeric_operator(parser.tokens[shape.after_close]);
    // Character literals are numbers in arithmetic: ('A'+1) is "B". A group
    // of them alone, or listed, is text.
    bool string_like = shape.string_like || (shape.character_literal && !shape.plus);
    // An arithmetic operator in the group or right after it forces the numeric reading, even when
    // strings or string symbols occur inside.
    if (string_like && !shape.numeric_operator && !operator_after) {
        advance(parser);
        StringValue value = parse_string_concatenation(parser, context, sink);
        // A comma turns the group into a list whose first element is the value already read, so
        // ('A','B') has two elements. A comma directly before ')' adds no empty element.
        if (current_token(parser).kind.is(TokenTag::Comma)) {
            StringValue list = StringValue::from_list({});
            append_elements(list, std::move(value));
            while (skip_comma(parser) && !current_token(parser).kind.is(TokenTag::RParen) &&
                   !at_line_end(parser)) {
                append_elements(list, parse_string_concatenation(parser, context, sink));
            }
            value = std::move(list);
        }
        accept_token(parser, TokenTag::RParen);
        return value;
    }
    Expr expr = parse_primary(parser, sink);
    if (!shape.character_literal) {
        return text_value(expression_text(parser, expr, context, sink));
    }
    // A numeric group around a character constant gives a character.
    auto value = evaluate_statically(parser, expr, context, sink);
    // An unknown value, zero or a negative one has no character and gives empty text.
    if (!value || *value <= 0) {
        return text_value(std::string_view{});
    }
    // ('A'+1) evaluates to 66 and becomes the single byte for "B". A value above 255 does not fit
    // a byte and is written as decimal text, so 300 becomes "300".
    if (*value <= 255) {
        return text_value(std::vector<std::uint8_t>{static_cast<std::uint8_t>(*value)});
    }
    return text_value(expression_text(parser, expr, context, sink));
}

StringValue parse_primary_piece(Parser& parser, const EvalContext* context, Diagnostics& sink) {
    const Token token = current_token(parser);
    switch (token.kind.tag()) {
    case TokenTag::Ident: {
        advance(parser);
        std::string_view name = token.kind.text();
        record_name(parser, name);
        return name_piece(parser, name);
    }
    case TokenTag::Int: {
        // This test must come before the plain number case, or a quoted character would turn into
        // the decimal digits of its code.
        if (is_quoted_literal(parser, token)) {
            advance(parser);
            std::string_view text = token_text(parser, token);
            return text_value(parser.options.easyrider_syntax != 0 ? easyrider_literal_bytes(text)
                                                                    : quoted_text_bytes(text));
        }
        advance(parser);
        return text_value(std::string_view(std::to_string(token.kind.int_value())));
    }
    case TokenTag::Str: {
        advance(parser);
        // EasyRider strings are only converted to Atari bytes here; for the other dialects
        // string_token_bytes does the work and gets the token's span along with the sink.
        if (parser.options.easyrider_syntax != 0) {
            std::vector<std::uint8_t> bytes;
            push_text_chars(bytes, token.kind.text());
            return text_value(std::move(bytes));
        }
        return text_value(string_token_bytes(parser, token.kind.text(), {token.start, token.end}, sink));
    }
    case TokenTag::Dollar:
        advance(parser);
        // A '$' without a parenthesis gives empty text, and the token after it stays for the
        // caller.
        if (!current_token(parser).kind.is(TokenTag::LParen)) {
            return text_value(std::string_view{});
        }
        if (peek_token(parser, 1).kind.is(TokenTag::RParen)) {
            advance(parser);
            advance(parser);
            return StringValue::from_list({});
        }
        return parse_list_literal(parser, context, sink);
    case TokenTag::LBracket: return parse_bracket_name(parser, sink);
    case TokenTag::LParen: return parse_string_group(parser, context, sink);
    default: break;
    }
    // Tokens that start no string form, such as a leading minus, are read as a full expression. It
    // is recorded before its text is taken, so the caller of a text block can evaluate it again.
    Expr expr = parse_expression(parser, 0, sink);
    record_expression(parser, expr);
    return text_value(expression_text(parser, expr, context, sink));
}

// A selector number: optional sign and decimal digits, blanks around,
// within the signed 64-bit range.
std::optional<std::int64_t> selector_number(const StringValue& piece) {
    // The bytes are about to be viewed as UTF-8 for trimming, so invalid sequences are turned away
    // first. A list is not a number, even with one numeric element.
    if (piece.is_list() || !is_valid_utf8(piece.bytes)) {
        return std::nullopt;
    }
    std::string_view text(reinterpret_cast<const char*>(piece.bytes.data()), piece.bytes.size());
    return parse_radix_number(trim_unicode_space(text), 10);
}

// One selector: `colons` ':' tokens and the selector S after the piece P.
StringValue apply_selector(StringValue piece, std::size_t colons, StringValue selector) {
    // List on both sides: the answer is the 1-based place of the first left element in the right
    // list, so $(b)::$(a,b,c) gives "2". Not found, or an empty left list, gives "0".
    if (piece.is_list() && colons >= 2 && selector.is_list()) {
        std::optional<std::size_t> position;
        if (!piece.items.empty()) {
            position = find_list_position(selector.items, trim_unicode_space(piece.items.front()));
        }
        return decimal_text(position ? static_cast<std::int64_t>(*position) + 1 : 0);
    }
    // Text before a list: the text is a 1-based index and the element comes back as a list of one,
    // so 2::$(a,b,c) gives the list holding "b". A non-number or an index out of range gives an
    // empty list.
    if (!piece.is_list() && colons >= 2 && selector.is_list()) {
        auto k = selector_number(piece);
        if (k && *k >= 1 && static_cast<std::uint64_t>(*k) <= selector.items.size()) {
            return StringValue::from_list({selector.items[static_cast<std::size_t>(*k - 1)]});
        }
        return StringValue::from_list({});
    }
    // A number on the left of a single ':' asks for a byte of the right side. This is tried before
    // the element form below, so when both sides are numbers the left one is the index.
    if (!piece.is_list() && colons == 1) {
        if (auto k = selector_number(piece)) {
            return decimal_text(string_value_byte_at(selector, *k));
        }
    }
    // Here the number is on the right and picks an element of the left piece; a position without
    // an element gives empty text.
    if (colons == 1 && !selector.is_list()) {
        if (auto m = selector_number(selector)) {
            auto element = string_value_element(piece, *m);
            return element ? std::move(*element) : text_value(std::string_view{});
        }
    }
    // Combinations that match none of the forms above lose their colons, and the selector is
    // appended to the piece.
    append_string_piece(piece, std::move(selector));
    return piece;
}

// The items of a SETSTR operand: concatenations joined by ','.
StringValue read_string_items(Parser& parser, const EvalContext* context, Diagnostics& sink) {
    StringValue value = parse_string_concatenation(parser, context, sink);
    while (skip_comma(parser)) {
        // A comma at the end of the line is accepted and adds nothing.
        if (at_line_end(parser)) {
            break;
        }
        append_string_piece(value, parse_string_concatenation(parser, context, sink));
    }
    return value;
}

} // namespace

void push_atari_char(std::vector<std::uint8_t>& bytes, char32_t c) {
    if (auto byte = atari_text::atari_byte_for_char(c)) {
        bytes.push_back(*byte);
        return;
    }
    append_utf8(bytes, c);
}

void push_text_chars(std::vector<std::uint8_t>& bytes, std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        auto [c, length] = code_point_at(text, pos);
        pos += length;
        // Only the mark has been consumed at this point. If the next code point is no raw byte
        // carrier, the mark itself is encoded below and that code point is read on the next round.
        // The pair U+E000 U+E09B gives the byte 0x9B.
        if (c == escape_mark && pos < text.size()) {
            auto [raw, raw_length] = code_point_at(text, pos);
            if (raw >= 0xE080 && raw <= 0xE0FF) {
                bytes.push_back(static_cast<std::uint8_t>(raw & 0xFF));
                pos += raw_length;
                continue;
            }
        }
        // Length 1 with a value of 0x80 or more can only be code_point_at's answer for an invalid
        // byte, because valid UTF-8 needs at least two bytes there.
        if (length == 1 && c >= 0x80) {
            bytes.push_back(static_cast<std::uint8_t>(c));  // a byte that is no UTF-8
            continue;
        }
        push_atari_char(bytes, c);
    }
}

std::vector<std::uint8_t> quoted_text_bytes(std::string_view text) {
    if (text.size() > 1 && text.front() == '\'' && text.back() == '\'') {
        text = text.substr(1, text.size() - 2);
    }
    // Encoding comes before the escapes are decoded, so bytes produced by an escape are final and
    // do not pass through the character set again.
    std::vector<std::uint8_t> encoded = atari_text::encode_atari_text(text).into_vector();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        std::uint8_t byte = encoded[i];
        if (byte == '\'' && i + 1 < encoded.size() && encoded[i + 1] == '\'') {
            bytes.push_back('\'');
            ++i;
        } else if (byte == '\\' && i + 1 < encoded.size()) {
            // The byte after the backslash is consumed with it, which keeps an escaped backslash
            // from starting another escape. A backslash in last place is copied as it is.
            EscapeValue escape = escape_char_value(static_cast<char>(encoded[i + 1]));
            bytes.insert(bytes.end(), escape.bytes, escape.bytes + escape.length);
            ++i;
        } else {
            bytes.push_back(byte);
        }
    }
    return bytes;
}

std::string expression_text(Parser& parser, const Expr& expr, const EvalContext* context,
                            Diagnostics& sink) {
    // A known number wins over the name, so an expression gives its spelling or a string symbol's
    // text only when it has no static value.
    if (auto value = evaluate_statically(parser, expr, context, sink)) {
        return std::to_string(*value);
    }
    switch (expr.kind()) {
    case ExprKind::Symbol: {
        auto guard = lock_definitions(parser.definitions);
        if (const StringValue* value = find_definition(*guard, expr.name(), parser.label_scope)) {
            return string_value_to_string(*value);
        }
        return std::string(expr.name());
    }
    case ExprKind::LocalSymbol:
        // Local names may arrive with or without their dot; the result has it in both cases.
        if (expr.name().starts_with('.')) {
            return std::string(expr.name());
        }
        return "." + std::string(expr.name());
    default: return "0";
    }
}

StringValue parse_string_primary(Parser& parser, const EvalContext* context, Diagnostics& sink) {
    // Groups nest as deep as the text makes them: they share the expression
    // nesting limit.
    if (parser.expression_depth + 1 > expression_depth_limit) {
        // At the limit no token is consumed and the piece is empty text. A primary that brings the
        // depth exactly to the limit is still parsed.
        ExprSpan span = current_span(parser);
        report(sink, ReportLevel::Error, WarningCategory::ExprError,
               {parser.file_name, span.start, span.end}, "expression nesting too deep");
        return text_value(std::string_view{});
    }
    // The counter covers the whole piece, including groups that come back here through
    // parse_string_concatenation. The two changes must stay paired, so no return may be added
    // between them.
    ++parser.expression_depth;
    StringValue piece = parse_primary_piece(parser, context, sink);
    --parser.expression_depth;
    return piece;
}

StringValue parse_string_term(Parser& parser, const EvalContext* context, Diagnostics& sink) {
    StringValue piece = parse_string_primary(parser, context, sink);
    // Selectors apply from left to right, each to the result of the one before. The selector is a
    // primary, not a term, so in P:a:b the second colon acts on the outcome of P:a.
    while (current_token(parser).kind.is(TokenTag::Colon)) {
        std::size_t colons = 0;
        while (current_token(parser).kind.is(TokenTag::Colon)) {
            ++colons;
            advance(parser);
        }
        StringValue selector = parse_string_primary(parser, context, sink);
        piece = apply_selector(std::move(piece), colons, std::move(selector));
    }
    return piece;
}

StringValue parse_string_concatenation(Parser& parser, const EvalContext* context,
                                       Diagnostics& sink) {
    StringValue value = text_value(std::string_view{});
    for (;;) {
        append_string_piece(value, parse_string_term(parser, context, sink));
        if (!accept_token(parser, TokenTag::Plus)) {
            return value;
        }
    }
}

StringOperandText parse_string_operand(Parser& parser, Diagnostics& sink) {
    const std::size_t first = parser.cursor;
    const std::uint32_t start = current_token(parser).start;
    StringOperandText result;
    result.value = read_string_items(parser, nullptr, sink);
    // The last consumed token sits just before the cursor, and exists for this operand only if the
    // cursor has moved.
    if (parser.cursor > first) {
        std::uint32_t end = parser.tokens[parser.cursor - 1].end;
        if (start <= end && end <= parser.source.size()) {
            std::string_view text = parser.source.substr(start, end - start);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(parser.source.data());
            // A slice that begins or ends inside a UTF-8 sequence is not handed out: `text` stays
            // empty and the computed value still counts. The size test comes first because there
            // is no byte to look at when an offset equals the source size.
            bool start_ok = start == parser.source.size() || !atari_text::utf8::is_continuation(bytes[start]);
            bool end_ok = end == parser.source.size() || !atari_text::utf8::is_continuation(bytes[end]);
            if (start_ok && end_ok) {
                result.text = text;
            }
        }
    }
    return result;
}

StringExpressionResult parse_text_block_with_references(std::string_view text,
                                                        const TextBlockSetup& setup,
                                                        Diagnostics& sink) {
    const ParseOptions options = dialect_pass_profile(setup.dialect);
    const SourceLexSettings lex = source_lex_settings(setup.dialect, options);
    LexerState lexer = new_lexer_state(text, setup.file_name, lex.scan_flags);
    std::vector<Token> tokens = tokenize(lexer, sink);

    Parser parser = new_parser_with_context(std::move(tokens), setup.file_name, text, options,
                                            setup.aliases, setup.macro_names);
    if (setup.definitions) {
        parser = with_setstr_state(std::move(parser), setup.definitions);
    }
    parser = with_label_scope(std::move(parser), setup.label_scope);
    // Continues from the asking parse's depth, so that texts evaluated from within texts are
    // counted together instead of each starting at 0.
    parser.string_text_depth = setup.string_text_depth;
    // Has to come before read_string_items, since recording is skipped while the list is absent;
    // the moves below also rely on it being there.
    parser.string_references.emplace();

    StringExpressionResult result;
    result.value = read_string_items(parser, setup.context, sink);

    report_poisoned_lock(parser.definitions, setup.file_name, sink);
    result.names = std::move(parser.string_references->names);
    result.expressions = std::move(parser.string_references->expressions);
    return result;
}

StringValue parse_text_block(std::string_view text, const TextBlockSetup& setup, Diagnostics& sink) {
    return parse_text_block_with_references(text, setup, sink).value;
}

std::optional<Statement> parse_one_statement_with_macros(Parser& parser,
                                                         MacroNameSnapshot macro_names,
                                                         Diagnostics& sink) {
    // The names must be in place before the statement is parsed, since they decide which words are
    // known as macros.
    set_known_macros(parser, std::move(macro_names));
    while (current_token(parser).kind.is(TokenTag::Newline)) {
        advance(parser);
    }
    std::optional<Statement> statement;
    // Text with nothing but newlines left gives no statement, which tells the caller apart from a
    // parsed one.
    if (!current_token(parser).kind.is(TokenTag::Eof)) {
        statement = parse_statement(parser, sink, false);
    }
    // Handed over even when there was no statement, and then cleared so that another call on the
    // same parser does not report them twice.
    extend_diagnostics(sink, parser.diagnostics.records);
    parser.diagnostics.records.clear();
    return statement;
}

} // namespace asm_core
