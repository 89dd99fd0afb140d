/*
 * Turns tokens at the parser's cursor into names, name lists and raw text pieces for statement
 * operands. The readers share that cursor: they look at the current token, advance past what they
 * accept and stop at the first token that does not fit. Text made of several tokens is cut from
 * the source by the first token's start and the last one's end, so no joined copy is needed, but
 * the source must outlive such views. Problems go to the diagnostics sink and a usable value,
 * often a zero-length name, still comes back, so parsing can go on.
 */
#include "asm-core/src/parse/names.hpp"

#include <utility>

#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/util/line_chars.hpp"

namespace asm_core {

namespace {

// Reports a syntax error over the token's span and leaves the cursor alone; the caller decides
// whether the bad token is consumed.
void report_at(Parser& parser, Diagnostics& sink, const Token& token, std::string_view message) {
    report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
           {parser.file_name, token.start, token.end}, message);
}

// The source text between two offsets.
std::string_view source_text(const Parser& parser, std::uint32_t start,
                             std::uint32_t end) noexcept {
    // Both tests must come before the cut: substr throws when start lies past the end of the
    // source, which would terminate in a noexcept function, and end - start would wrap if start
    // were larger.
    if (start > end || end > parser.source.size()) {
        return {};
    }
    return parser.source.substr(start, end - start);
}

// An empty name at a token: a view of length 0 into the source.
std::string_view empty_name_at(const Parser& parser, const Token& token) noexcept {
    return source_text(parser, token.start, token.start);
}

// A dot is not a piece, so read_symbol_name accepts a Dot token only at the front of a name.
bool is_name_piece(const Token& token) noexcept {
    return token.kind.is(TokenTag::Ident) || token.kind.is(TokenTag::MacroAt) ||
           token.kind.is(TokenTag::MacroArg);
}

// An identifier that starts exactly where `previous` ends.
bool adjacent_ident(const Token& previous, const Token& token) noexcept {
    // Offsets show the gap: a blank between the two tokens makes the second start later than the
    // first ends.
    return token.kind.is(TokenTag::Ident) && token.start == previous.end;
}

} // namespace

// Takes a name built from identifiers, `\@` and macro arguments, with an optional leading dot. If
// no name starts here, it reports an error, returns an empty name and leaves the token unread, so
// a caller that loops must move on itself.
std::string_view read_symbol_name(Parser& parser, Diagnostics& sink) {
    const Token first = current_token(parser);
    const bool dotted = first.kind.is(TokenTag::Dot) && is_name_piece(peek_token(parser, 1));
    if (!is_name_piece(first) && !dotted) {
        report_at(parser, sink, first, "expected identifier");
        return empty_name_at(parser, first);
    }
    advance(parser);
    std::uint32_t end = first.end;
    // `name\@`: pieces written without a gap form one name.
    for (;;) {
        // `end` follows the last piece taken. For `ab\@` starting at offset 10 it goes from 12 to
        // 14, and the view covers 10 to 14; a piece that starts at 15 would be left for the next
        // reader.
        const Token& next = current_token(parser);
        if (!is_name_piece(next) || next.start != end) {
            break;
        }
        end = next.end;
        advance(parser);
    }
    return source_text(parser, first.start, end);
}

// Takes one identifier, or a dot and an identifier, without joining macro pieces as
// read_symbol_name does. When the dot has no identifier after it, the dot is already consumed and
// the error points at the token behind it.
std::string_view read_gas_symbol_name(Parser& parser, Diagnostics& sink) {
    const Token first = current_token(parser);
    if (first.kind.is(TokenTag::Ident)) {
        advance(parser);
        return first.kind.text();
    }
    if (!first.kind.is(TokenTag::Dot)) {
        report_at(parser, sink, first, "expected identifier");
        return empty_name_at(parser, first);
    }
    advance(parser);
    const Token name = current_token(parser);
    if (!name.kind.is(TokenTag::Ident)) {
        report_at(parser, sink, name, "expected symbol name");
        return empty_name_at(parser, name);
    }
    advance(parser);
    return source_text(parser, first.start, name.end);
}

// Commas are skipped before each name, so `a,,b` and a trailing comma raise no error and add no
// empty entry. The list ends at the line end, at a bad token, which stays unread, or after a name
// that no comma follows.
std::vector<std::string_view> read_symbol_list(Parser& parser, Diagnostics& sink) {
    std::vector<std::string_view> names;
    for (;;) {
        if (skip_comma(parser)) {
            continue;
        }
        const Token token = current_token(parser);
        if (ends_line(token)) {
            break;
        }
        if (token.kind.is(TokenTag::Ident)) {
            names.push_back(token.kind.text());
            advance(parser);
        } else if (token.kind.is(TokenTag::Dot)) {
            // The dot is still current while the name is peeked, so on an error the cursor stays
            // on the dot. On success two advances take the dot and the name.
            const Token& name = peek_token(parser, 1);
            if (!name.kind.is(TokenTag::Ident)) {
                report_at(parser, sink, name, "expected symbol name after '.'");
                break;
            }
            names.push_back(source_text(parser, token.start, name.end));
            advance(parser);
            advance(parser);
        } else {
            report_at(parser, sink, token, "expected symbol name");
            break;
        }
        if (!skip_comma(parser)) {
            break;
        }
    }
    return names;
}

// Reads the names first and picks the body type from `mode` at the end. An empty operand field
// gives an empty list without an error. Unlike in read_symbol_list, an empty entry counts: `a,,b`
// reports one error and yields three names, the middle one empty.
StatementBody read_export_list(Parser& parser, Diagnostics& sink, ExportMode mode) {
    // Constant names for macro parameters that stand in a list.
    static constexpr std::string_view parameter_names[] = {"\\1", "\\2", "\\3", "\\4", "\\5",
                                                           "\\6", "\\7", "\\8", "\\9"};
    std::vector<std::string_view> names;
    if (!at_line_end(parser)) {
        for (;;) {
            const Token token = current_token(parser);
            if (token.kind.is(TokenTag::Ident)) {
                names.push_back(token.kind.text());
                advance(parser);
            } else if (token.kind.is(TokenTag::Int) &&
                       peek_token(parser, 1).kind.is(TokenTag::Colon) &&
                       peek_token(parser, 2).kind.is(TokenTag::Ident)) {
                // `1:name`: a numbered entry; the number is dropped.
                names.push_back(peek_token(parser, 2).kind.text());
                advance(parser);
                advance(parser);
                advance(parser);
            } else if (token.kind.is(TokenTag::MacroAt) || token.kind.is(TokenTag::MacroArg)) {
                // Digits 2 to 9 select their own entry, for example 3 gives index 2, `\3`; any
                // other value falls back to `\1`. The names are static constants, so these views
                // do not depend on the source.
                const std::uint8_t digit = token.kind.macro_arg_digit();
                names.push_back(token.kind.is(TokenTag::MacroAt) ? std::string_view("\\@")
                                : digit >= 2 && digit <= 9       ? parameter_names[digit - 1]
                                                                 : parameter_names[0]);
                advance(parser);
                // An identifier joined to the parameter is consumed too, so that the comma test
                // below sees the separator; its text does not enter the name.
                if (adjacent_ident(token, current_token(parser))) {
                    advance(parser);
                }
            } else {
                // The bad token is not consumed. The loop goes on only if skip_comma takes a
                // comma, so each further round makes progress.
                report_at(parser, sink, token, "expected identifier");
                names.push_back(empty_name_at(parser, token));
            }
            if (!skip_comma(parser)) {
                break;
            }
        }
    }
    switch (mode) {
    case ExportMode::Export: return make_body(ExportSymbolsBody{std::move(names)});
    case ExportMode::Import: return make_body(ImportSymbolsBody{std::move(names)});
    case ExportMode::Weak: break;
    }
    return make_body(WeakSymbolsBody{std::move(names)});
}

// Commas are optional here and nothing is reported: the first token that is no identifier, comma
// or dot ends the list. Names are owned strings, since a dotted one is put together from a literal
// dot and the identifier; a dot without an identifier behind it is dropped.
std::vector<std::string> read_scope_names(Parser& parser) {
    std::vector<std::string> names;
    for (;;) {
        const Token token = current_token(parser);
        if (token.kind.is(TokenTag::Ident)) {
            names.emplace_back(token.kind.text());
            advance(parser);
        } else if (token.kind.is(TokenTag::Comma)) {
            advance(parser);
        } else if (token.kind.is(TokenTag::Dot)) {
            advance(parser);
            const Token& name = current_token(parser);
            if (name.kind.is(TokenTag::Ident)) {
                names.push_back("." + std::string(name.kind.text()));
                advance(parser);
            }
        } else {
            return names;
        }
    }
}

// Returns the text to compare for one operand. Plain numbers are consumed but give an empty text;
// a token of any other unlisted kind also gives an empty text and stays unread.
std::string_view read_condition_text(Parser& parser) {
    const Token token = current_token(parser);
    switch (token.kind.tag()) {
    case TokenTag::Ident:
    case TokenTag::Str: advance(parser); return token.kind.text();
    case TokenTag::Int:
    case TokenTag::Float: {
        advance(parser);
        // A quoted character ('a') is a number to the lexer; compare its text.
        std::string_view written = source_text(parser, token.start, token.end);
        // The size test keeps a lone quote from passing as both ends. `'a'` has 3 characters, so
        // substr(1, 1) gives `a`.
        if (written.size() >= 2 && written.front() == '\'' && written.back() == '\'') {
            return written.substr(1, written.size() - 2);
        }
        return empty_name_at(parser, token);
    }
    case TokenTag::LBracket: {
        advance(parser);
        std::uint32_t end = token.end;
        // Each part may be absent but is tried once, in this order. `[.b]` moves `end` over all
        // four characters, while `[` alone returns just the bracket.
        for (TokenTag optional : {TokenTag::Dot, TokenTag::Ident, TokenTag::RBracket}) {
            const Token& next = current_token(parser);
            if (next.kind.is(optional)) {
                end = next.end;
                advance(parser);
            }
        }
        return source_text(parser, token.start, end);
    }
    default: return empty_name_at(parser, token);
    }
}

// A leading identifier or string is the whole result, and whatever follows it stays unread. With
// any other first token the rest of the line is taken as written, inner blanks included.
std::string_view read_irpc_text(Parser& parser, Diagnostics& sink) {
    const Token first = current_token(parser);
    if (first.kind.is(TokenTag::Ident) || first.kind.is(TokenTag::Str)) {
        advance(parser);
        return first.kind.text();
    }
    if (ends_line(first)) {
        report_at(parser, sink, first, "expected string after IRPC sym,");
        return empty_name_at(parser, first);
    }
    std::uint32_t end = first.end;
    while (!at_line_end(parser)) {
        end = current_token(parser).end;
        advance(parser);
    }
    return trim_line_blanks(source_text(parser, first.start, end));
}

// Splits the rest of the line at commas outside brackets: `(a,b),c` gives `(a,b)` and `c`. Values
// are source slices, so blanks inside them survive.
std::vector<std::string_view> split_irp_values(Parser& parser) {
    std::vector<std::string_view> values;
    std::uint32_t depth = 0;
    bool in_piece = false;
    std::uint32_t piece_start = 0;
    std::uint32_t piece_end = 0;
    auto close_piece = [&] {
        // Consecutive commas find no open piece here, so `a,,b` yields two values, not three.
        if (in_piece) {
            std::string_view value = trim_line_blanks(source_text(parser, piece_start, piece_end));
            if (!value.empty()) {
                values.push_back(value);
            }
        }
        in_piece = false;
    };
    while (!at_line_end(parser)) {
        const Token& token = current_token(parser);
        if (token.kind.is(TokenTag::Comma) && depth == 0) {
            close_piece();
        } else {
            if (token.kind.is(TokenTag::LParen) || token.kind.is(TokenTag::LBracket)) {
                // Round and square brackets share one counter and are not matched by kind. The
                // depth test below keeps an extra closing bracket from wrapping the unsigned
                // counter; an unclosed opening one keeps later commas inside the same value.
                ++depth;
            } else if ((token.kind.is(TokenTag::RParen) || token.kind.is(TokenTag::RBracket)) &&
                       depth > 0) {
                --depth;
            }
            if (!in_piece) {
                in_piece = true;
                piece_start = token.start;
            }
            piece_end = token.end;
        }
        advance(parser);
    }
    // The last value has no comma behind it, so it is closed here.
    close_piece();
    return values;
}

// Only looks ahead and consumes nothing. The number returned with the text is how many tokens the
// reference spans: 1 for a MacroArg token, 2 for `\name`, 4 for `\{name}`. A gap between the parts
// means no reference.
std::optional<ParameterReference> macro_parameter_at_cursor(const Parser& parser) {
    const Token& first = current_token(parser);
    if (first.kind.is(TokenTag::MacroArg)) {
        return ParameterReference{source_text(parser, first.start, first.end), 1};
    }
    if (!first.kind.is(TokenTag::Backslash)) {
        return std::nullopt;
    }
    const Token& second = peek_token(parser, 1);
    if (adjacent_ident(first, second)) {
        return ParameterReference{source_text(parser, first.start, second.end), 2};
    }
    const Token& name = peek_token(parser, 2);
    const Token& close = peek_token(parser, 3);
    if (second.kind.is(TokenTag::LBrace) && second.start == first.end &&
        adjacent_ident(second, name) && close.kind.is(TokenTag::RBrace) &&
        close.start == name.end) {
        return ParameterReference{source_text(parser, first.start, close.end), 4};
    }
    return std::nullopt;
}

// Reads comma-separated items: a string, an expression, or `/format expression`. The line end is
// tested before each item, so a trailing comma is accepted.
std::vector<PrintItem> read_print_items(Parser& parser, Diagnostics& sink) {
    std::vector<PrintItem> items;
    while (!at_line_end(parser)) {
        const Token token = current_token(parser);
        if (token.kind.is(TokenTag::Str)) {
            advance(parser);
            items.emplace_back(token.kind.text(), std::string_view());
        } else if (token.kind.is(TokenTag::Slash)) {
            advance(parser);
            std::string_view format;
            const Token& name = current_token(parser);
            if (name.kind.is(TokenTag::Ident)) {
                format = name.kind.text();
                advance(parser);
                // Only the first format counts; further ones are read and dropped.
                while (current_token(parser).kind.is(TokenTag::Slash) &&
                       peek_token(parser, 1).kind.is(TokenTag::Ident)) {
                    advance(parser);
                    advance(parser);
                }
            } else {
                // The expression is still parsed after this error, so the item is kept with an
                // empty format.
                report_at(parser, sink, name, "expected identifier");
            }
            items.emplace_back(parse_expression(parser, 0, sink), format);
        } else {
            items.emplace_back(parse_expression(parser, 0, sink), std::string_view());
        }
        if (!skip_comma(parser)) {
            break;
        }
    }
    return items;
}

} // namespace asm_core
