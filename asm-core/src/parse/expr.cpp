#include "asm-core/src/parse/expr.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/parse/gnu_register_names.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/string.hpp"
#include "atari-text/src/codec.hpp"

namespace asm_core {

namespace {

// A Pipe token written '!', or an identifier whose whole text is "!".
bool is_bang(const Parser& parser, const Token& token) noexcept {
    // The Pipe tag alone does not tell '!' from '|', so the source text decides. The difference
    // matters to parse_unary, which takes only '!' as a prefix.
    if (token.kind.is(TokenTag::Pipe)) {
        return token_text(parser, token) == "!";
    }
    return token.kind.is(TokenTag::Ident) && token.kind.text() == "!";
}

// The byte before a token is a space or a tab.
bool blank_before(const Parser& parser, const Token& token) noexcept {
    // A token at offset 0 has no byte before it. A start equal to the source size is allowed,
    // because only start - 1 is read.
    if (token.start == 0 || token.start > parser.source.size()) {
        return false;
    }
    char c = parser.source[token.start - 1];
    return c == ' ' || c == '\t';
}

// Asked by parse_expression about the token after a '+' or '-' that has a blank before it. Caret
// is absent because it begins an operand only when doubled; the caller looks for "^^" itself.
bool can_start_operand(const Token& token) noexcept {
    switch (token.kind.tag()) {
    case TokenTag::Ident:
    case TokenTag::Int:
    case TokenTag::Float:
    case TokenTag::Str:
    case TokenTag::Hash:
    case TokenTag::Dollar:
    case TokenTag::LParen:
    case TokenTag::LBracket:
    case TokenTag::Plus:
    case TokenTag::Minus:
    case TokenTag::Star:
    case TokenTag::Pipe:
    case TokenTag::Question:
    case TokenTag::Tilde:
    case TokenTag::HighWord:
    case TokenTag::LowByte:
    case TokenTag::Backslash:
    case TokenTag::MacroAt:
    case TokenTag::MacroArg:
    case TokenTag::Dot:
    case TokenTag::NumericRef: return true;
    default: return false;
    }
}

// The smallest start and the largest end of two spans.
ExprSpan joined(ExprSpan a, ExprSpan b) noexcept {
    return {std::min(a.start, b.start), std::max(a.end, b.end)};
}

ExprSpan span_of(const Token& token) noexcept {
    return {token.start, token.end};
}

// The source text between two offsets, when they lie in it in order.
std::string_view source_range(const Parser& parser, std::uint32_t start, std::uint32_t end) noexcept {
    // Offsets in the wrong order would make the unsigned subtraction below wrap to a huge length,
    // and an end past the source would take in less than was asked for. Both give an empty view.
    if (start > end || end > parser.source.size()) {
        return {};
    }
    return parser.source.substr(start, end - start);
}

// Consumes nothing, so the token that could not begin an operand is still there for the caller to
// deal with.
void report_missing_expression(Parser& parser, Diagnostics& sink) {
    ExprSpan span = current_span(parser);
    // Operands of a possible macro call are split again later, and macro
    // bodies are templates: there a missing operand is only a guess.
    if (parser.unknown_mnemonic_operands || parser.in_macro_body) {
        report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
               {parser.file_name, span.start, span.end}, "expected expression");
        return;
    }
    report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
           {parser.file_name, span.start, span.end}, "expected expression");
}

// Parses one prefix-level operand one nesting level deeper; past the limit
// reports and gives Int 0 without consuming anything.
template <typename Parse>
Expr nested(Parser& parser, Diagnostics& sink, Parse parse) {
    // A depth equal to the limit is already refused. first_operand tests the same bound before its
    // shortcut, so a plain operand at the limit comes here and is reported like any other.
    if (parser.expression_depth + 1 > expression_depth_limit) {
        ExprSpan span = current_span(parser);
        report(sink, ReportLevel::Error, WarningCategory::ExprError,
               {parser.file_name, span.start, span.end}, "expression nesting too deep");
        return Expr::integer(0, span);
    }
    // The count is up only while the operand is being read, so it measures how deep the recursion
    // is now, not how many operands the expression has.
    ++parser.expression_depth;
    Expr expr = parse(parser, sink);
    --parser.expression_depth;
    return expr;
}

// Recursion goes through here for each prefix and for each group, whose inner expression starts
// with a first operand. "---1" and "(((1)))" therefore both use up levels and cannot exhaust the
// stack.
Expr nested_unary(Parser& parser, Diagnostics& sink) {
    return nested(parser, sink, parse_unary);
}

// The index of the '>' that closes a '<' placeholder at the cursor, when
// one occurs later in the statement.
std::optional<std::size_t> find_angle_close(Parser& parser) {
    const std::size_t from = parser.cursor + 1;
    // A start between the remembered start and stop would reach the same stopping token, so the
    // old answer holds. In "<-<-<a" the first '<' scans to the end of the line and finds no '>';
    // the other two reuse that result. Without this, a long run of '<' would scan the rest of the
    // line each time.
    if (from < parser.angle_scan_from || from > parser.angle_scan_stop) {
        std::size_t i = from;
        while (i < parser.tokens.size() && !ends_line(parser.tokens[i]) &&
               !parser.tokens[i].kind.is(TokenTag::HighWord)) {
            ++i;
        }
        parser.angle_scan_from = from;
        parser.angle_scan_stop = i;
        parser.angle_scan_found = i < parser.tokens.size() && parser.tokens[i].kind.is(TokenTag::HighWord);
    }
    if (!parser.angle_scan_found) {
        return std::nullopt;
    }
    return parser.angle_scan_stop;
}

// The operand of a query: an identifier's or a string's text.
std::optional<std::string_view> query_operand(Parser& parser) {
    // The token is consumed only when it fits. On none the cursor still stands on the unsuitable
    // token, which is where the caller's error then points.
    const Token& token = current_token(parser);
    if (token.kind.is(TokenTag::Ident) || token.kind.is(TokenTag::Str)) {
        std::string_view text = token.kind.text();
        advance(parser);
        return text;
    }
    return std::nullopt;
}

void report_at_current(Parser& parser, Diagnostics& sink, WarningCategory category,
                       std::string message) {
    ExprSpan span = current_span(parser);
    report(sink, ReportLevel::Error, category, {parser.file_name, span.start, span.end},
           std::move(message));
}

// "^^" and a word (the cursor on the first '^').
Expr parse_query(Parser& parser, Diagnostics& sink) {
    // The caller has checked that both carets are there, so two tokens are skipped unseen. The
    // word is compared in upper case, so "^^defined" and "^^DEFINED" are the same query. A query
    // whose argument is missing still yields a node of its own kind, without the argument, after
    // an error.
    const std::uint32_t start = current_token(parser).start;
    advance(parser);
    advance(parser);
    std::uint32_t end = parser.tokens[parser.cursor - 1].end;
    // Captures `end` by reference, so each call gives the span as far as the query has been read
    // at that moment.
    auto span = [&] { return ExprSpan{start, end}; };
    const Token word = current_token(parser);
    if (!word.kind.is(TokenTag::Ident)) {
        report_at_current(parser, sink, WarningCategory::SyntaxError,
                          "expected operator name after ^^ (e.g. defined, referenced, streq, macdef)");
        return Expr::query_missing_word(span());
    }
    advance(parser);
    end = word.end;
    std::string_view written = word.kind.text();
    std::string upper(written);
    for (char& c : upper) {
        c = to_ascii_upper(c);
    }
    // Call this after consuming a token: it stretches the span to the last token taken and never
    // shrinks it.
    auto note_end = [&] { end = std::max(end, parser.tokens[parser.cursor - 1].end); };

    struct NoArgQuery {
        std::string_view word;
        QueryKind kind;
    };
    constexpr std::array<NoArgQuery, 3> no_arg = {
        {{"DATE", QueryKind::Date}, {"TIME", QueryKind::Time}, {"ABSCOUNT", QueryKind::Abscount}}};
    for (const auto& query : no_arg) {
        if (upper == query.word) {
            return Expr::query_no_arg(query.kind, span());
        }
    }
    struct NameQuery {
        std::string_view word;
        QueryKind kind;
    };
    constexpr std::array<NameQuery, 3> named = {{{"DEFINED", QueryKind::Defined},
                                                 {"REFERENCED", QueryKind::Referenced},
                                                 {"MACDEF", QueryKind::Macdef}}};
    for (const auto& query : named) {
        if (upper == query.word) {
            if (auto name = query_operand(parser)) {
                note_end();
                return Expr::query_name(query.kind, *name, span());
            }
            report_at_current(parser, sink, WarningCategory::SyntaxError,
                              "^^ " + std::string(written) + " requires a name argument");
            return Expr::query_no_arg(query.kind, span());
        }
    }
    if (upper == "STREQ") {
        auto first = query_operand(parser);
        std::optional<std::string_view> second;
        // The second operand is looked for only once the first is found, so a missing first one
        // gives a single error. The comma is optional: "^^streq a,b" and "^^streq a b" give the
        // same pair.
        if (first) {
            note_end();
            if (accept_token(parser, TokenTag::Comma)) {
                note_end();
            }
            second = query_operand(parser);
        }
        if (!first || !second) {
            report_at_current(parser, sink, WarningCategory::SyntaxError,
                              "^^streq requires two string/ident arguments");
            return Expr::query_no_arg(QueryKind::Streq, span());
        }
        note_end();
        return Expr::query_text_pair(QueryKind::Streq, *first, *second, span());
    }
    if (upper == "FILESIZE") {
        if (auto path = query_operand(parser)) {
            note_end();
            return Expr::query_name(QueryKind::Filesize, *path, span());
        }
        report_at_current(parser, sink, WarningCategory::SyntaxError,
                          "^^filesize requires a path string argument");
        return Expr::query_no_arg(QueryKind::Filesize, span());
    }
    report(sink, ReportLevel::Error, WarningCategory::ExprError,
           {parser.file_name, word.start, word.end},
           "unknown MADMAC/RMAC operator ^^ " + std::string(written));
    // One name or string after an unknown word is taken as its argument. Left in place, it would
    // be met by the caller as a stray token after the expression.
    if (query_operand(parser)) {
        note_end();
    }
    return Expr::query_no_arg(QueryKind::Invalid, span());
}

// A comparison inside parentheses: the operator at the cursor, consumed.
std::optional<BinaryOp> accept_comparison(Parser& parser) {
    // These tokens are not in binary_operator_info, so parse_expression stops at them and leaves
    // them for parse_group.
    const Token& token = current_token(parser);
    switch (token.kind.tag()) {
    case TokenTag::Ge: advance(parser); return BinaryOp::Ge;
    case TokenTag::Le: advance(parser); return BinaryOp::Le;
    case TokenTag::Equal: advance(parser); return BinaryOp::Eq;
    case TokenTag::HighWord: advance(parser); return BinaryOp::Gt;
    case TokenTag::LowByte: {
        const Token& next = peek_token(parser, 1);
        advance(parser);
        // Only a '>' that touches the '<' makes "not equal". In "(a < > b)" the '<' is taken as
        // "less than", and the '>' then begins the right operand as the high-word prefix.
        if (next.kind.is(TokenTag::HighWord) && next.start == token.end) {
            advance(parser);
            return BinaryOp::Ne;
        }
        return BinaryOp::Lt;
    }
    default: return std::nullopt;
    }
}

// '(' or '[' with the expression inside (the cursor on the opener).
Expr parse_group(Parser& parser, Diagnostics& sink, TokenTag close, std::string_view missing) {
    // Reads a full expression at precedence 0, so the operators around the group have no influence
    // inside it. Parentheses admit one comparison, brackets none: "(a=b)" gives an Eq node, while
    // "(a=b=c)" stops at the second '=' and reports the missing ')'.
    const std::uint32_t start = current_token(parser).start;
    advance(parser);
    Expr inner = parse_expression(parser, 0, sink);
    if (close == TokenTag::RParen) {
        if (auto op = accept_comparison(parser)) {
            Expr right = parse_expression(parser, 0, sink);
            inner = binary_node(*op, std::move(inner), std::move(right));
        }
    }
    std::uint32_t end = inner.span.end;
    const Token& closing = current_token(parser);
    // When the closer is missing the error is reported, nothing is consumed and the inner
    // expression is still returned.
    if (closing.kind.is(close)) {
        end = std::max(end, closing.end);
        advance(parser);
    } else {
        report_at_current(parser, sink, WarningCategory::SyntaxError, std::string(missing));
    }
    // Widened to take in the opener and the closer, so that nodes built on top of the group cover
    // the brackets too.
    inner.span = {std::min(start, inner.span.start), end};
    return inner;
}

// The index just past the ')' that matches the '(' at `open`, or none when
// the statement ends first.
std::optional<std::size_t> after_matching_paren(const Parser& parser, std::size_t open) {
    // `open` must be the index of a '(': the count then reaches 1 before the first ')' lowers it,
    // and the unsigned value cannot wrap. For "(1,(2))" with `open` 0 the count goes 1, 2, 1, 0
    // and the result is 7.
    std::size_t depth = 0;
    for (std::size_t i = open; i < parser.tokens.size() && !ends_line(parser.tokens[i]); ++i) {
        if (parser.tokens[i].kind.is(TokenTag::LParen)) {
            ++depth;
        } else if (parser.tokens[i].kind.is(TokenTag::RParen) && --depth == 0) {
            return i + 1;
        }
    }
    return std::nullopt;
}

// Whether, from token `index` on, any ')' tokens are followed by "::".
bool colons_after_closers(const Parser& parser, std::size_t index) {
    // Closers are skipped because the string or list may be the last thing in a parenthesised
    // group, as in ("A")::x. There the "::" belongs to the group, but the way the inside is read
    // depends on it. With no closer at `index` the two colons must stand right there.
    while (index < parser.tokens.size() && parser.tokens[index].kind.is(TokenTag::RParen)) {
        ++index;
    }
    return index + 1 < parser.tokens.size() && parser.tokens[index].kind.is(TokenTag::Colon) &&
           parser.tokens[index + 1].kind.is(TokenTag::Colon);
}

// '$' not taken as an EasyRider list (the cursor on the '$').
Expr parse_dollar(Parser& parser, Diagnostics& sink) {
    // A '$' alone and an empty "$()" both give Int 0. Otherwise the items are added up: "$(1,2,3)"
    // becomes (1+2)+3, which is 6. The whole text is not turned into a list here; parse_primary
    // chooses parse_dollar_list for that before calling this.
    const Token dollar = current_token(parser);
    advance(parser);
    if (!current_token(parser).kind.is(TokenTag::LParen)) {
        return Expr::integer(0, span_of(dollar));
    }
    if (peek_token(parser, 1).kind.is(TokenTag::RParen)) {
        std::uint32_t end = peek_token(parser, 1).end;
        advance(parser);
        advance(parser);
        return Expr::integer(0, {dollar.start, end});
    }
    advance(parser);
    // The dollar sum: items joined with Add, folded from the left.
    Expr sum = parse_expression(parser, 0, sink);
    while (skip_comma(parser)) {
        Expr item = parse_expression(parser, 0, sink);
        sum = binary_node(BinaryOp::Add, std::move(sum), std::move(item));
    }
    accept_token(parser, TokenTag::RParen);
    return sum;
}

// '.' and what follows it (the cursor on the '.').
Expr parse_dot_form(Parser& parser, Diagnostics& sink) {
    // Kept so that the last fallback can put the cursor back on the '.'.
    const std::size_t dot_index = parser.cursor;
    const Token dot = current_token(parser);
    advance(parser);
    const Token next = current_token(parser);
    // The name passed on is the source text from the '.' itself up to `end`, so it includes the
    // dot. The plain identifier form further down passes the identifier's text alone.
    auto local_to = [&](std::uint32_t end) {
        return Expr::local_symbol(source_range(parser, dot.start, end), {dot.start, end});
    };
    switch (next.kind.tag()) {
    case TokenTag::Int: {
        advance(parser);
        std::uint32_t end = next.end;
        const Token& touching = current_token(parser);
        // Digits and the name that touches them are one label: ".1a" gives the local name ".1a".
        // In ".1 a" the blank keeps the second token out, and it stays for the caller.
        if (touching.kind.is(TokenTag::Ident) && touching.start == next.end) {
            end = touching.end;
            advance(parser);
        }
        return local_to(end);
    }
    case TokenTag::Backslash: {
        advance(parser);
        const Token& tilde = current_token(parser);
        // The '~' is consumed with the backslash but left out of the name and the span, which both
        // end after the backslash.
        if (tilde.kind.is(TokenTag::Tilde) && tilde.start == next.end) {
            advance(parser);
        }
        return local_to(next.end);
    }
    case TokenTag::MacroAt: {
        advance(parser);
        const Token& after = current_token(parser);
        if (after.kind.is(TokenTag::Ident)) {
            advance(parser);
            return local_to(after.end);
        }
        return local_to(after.start);
    }
    default: break;
    }
    // In GNU syntax a '.' with an operator, a separator, a closer or the line's end after it
    // stands for the current location. ".-start" gives the location here, and parse_expression
    // then reads "-start" as a subtraction from it.
    if (parser.options.gas_syntax != 0) {
        switch (next.kind.tag()) {
        case TokenTag::Comma:
        case TokenTag::RParen:
        case TokenTag::RBracket:
        case TokenTag::Plus:
        case TokenTag::Minus:
        case TokenTag::Star:
        case TokenTag::Slash:
        case TokenTag::Percent:
        case TokenTag::Amp:
        case TokenTag::Pipe:
        case TokenTag::Caret:
        case TokenTag::Shl:
        case TokenTag::Shr:
        case TokenTag::Newline:
        case TokenTag::Eof: return Expr::pc(span_of(dot));
        default: break;
        }
    }
    if (next.kind.is(TokenTag::Ident)) {
        // The token is known to be an identifier, so expect_identifier cannot come back empty and
        // the dereference is valid.
        std::string_view name = *expect_identifier(parser, sink);
        if (current_token(parser).kind.is(TokenTag::MacroAt)) {
            advance(parser);
        }
        return Expr::local_symbol(name, joined(span_of(dot), span_of(next)));
    }
    // Nothing after the '.' fits, so Int 0 is given and the '.' is left unread. A caller must not
    // take the returned node as proof that the cursor has moved.
    parser.cursor = dot_index;
    return Expr::integer(0, span_of(dot));
}

// A character constant: up to four bytes packed big-endian.
Expr character_constant(Parser& parser, const Token& token, Diagnostics& sink) {
    // The width is counted on the encoded bytes, after any escapes are resolved, not on the
    // characters as written. 'AB' gives the bytes 0x41 and 0x42, folded to 0x4142, which is 16706.
    std::vector<std::uint8_t> bytes =
        string_token_bytes(parser, token.kind.text(), span_of(token), sink);
    // Of a longer string the first four bytes are kept. The warning is left out when the operands
    // may belong to a macro call, since a long string can be a proper argument there.
    if (bytes.size() > 4) {
        if (!parser.unknown_mnemonic_operands) {
            report(sink, ReportLevel::Warning, WarningCategory::SyntaxError,
                   {parser.file_name, token.start, token.end},
                   "char literal too wide for expression (max 4 bytes)");
        }
        bytes.resize(4);
    }
    std::uint64_t value = 0;
    for (std::uint8_t byte : bytes) {
        value = (value << 8) | byte;
    }
    return Expr::integer(static_cast<std::int64_t>(value), span_of(token));
}

// Consumes macro-parameter tokens glued to what the cursor is on.
void skip_glued_macro_tokens(Parser& parser, std::uint32_t end) {
    // `end` moves along with each token taken, so a whole run such as "\1foo\@" is skipped, and
    // the first gap or other kind of token stops it.
    for (;;) {
        const Token& token = current_token(parser);
        bool glued = token.start == end && (token.kind.is(TokenTag::Ident) || token.kind.is(TokenTag::MacroAt) ||
                                            token.kind.is(TokenTag::MacroArg));
        if (!glued) {
            return;
        }
        end = token.end;
        advance(parser);
    }
}

// GNU syntax writes registers after a '%', which the lexer drops: a '%'
// name that reaches an expression and names no register is refused, not
// read as a symbol.
void check_percent_name(const Parser& parser, const Token& ident, Diagnostics& sink) {
    // The only trace of the dropped '%' is the source byte before the name, so that byte is
    // inspected, and only in the GNU and MIT operand modes. An offset of 0 has no such byte.
    if ((parser.options.gas_syntax == 0 && parser.options.mit_operands == 0) || ident.start == 0 ||
        ident.start > parser.source.size() || parser.source[ident.start - 1] != '%') {
        return;
    }
    const std::string_view name = ident.kind.text();
    // The size suffix is split off first, so "%d0.w" is looked up as "d0". An unknown name is only
    // reported here; parse_identifier goes on to build its node.
    if (is_gnu_register_name(split_size_suffix(name).base)) {
        return;
    }
    report(sink, ReportLevel::Error, WarningCategory::OperandError,
           {parser.file_name, ident.start - 1, ident.end},
           fmt::format("'%{}' is not a 680x0 register", name));
}

Expr parse_identifier(Parser& parser, Diagnostics& sink) {
    const Token ident = current_token(parser);
    advance(parser);
    std::string_view name = ident.kind.text();
    // Tested before the '%' check, so "%pc" also gives the location counter and is never looked up
    // as a register.
    if (equal_ignoring_ascii_case(name, "pc")) {
        return Expr::pc(span_of(ident));
    }
    check_percent_name(parser, ident, sink);
    // "name\@" and "name\1": the macro parameter and what touches it are
    // skipped; they are not part of the name.
    std::uint32_t end = ident.end;
    // Each round takes one parameter and at most one touching token after it. "lab\1_a\@" is
    // consumed whole, yet the node carries the name and the span of "lab" alone. The first token
    // that does not touch the last one ends the run.
    for (;;) {
        const Token& param = current_token(parser);
        if (!(param.kind.is(TokenTag::MacroAt) || param.kind.is(TokenTag::MacroArg)) || param.start != end) {
            break;
        }
        end = param.end;
        advance(parser);
        const Token& after = current_token(parser);
        if (after.start == end && (after.kind.is(TokenTag::Ident) || after.kind.is(TokenTag::Int) ||
                                   after.kind.is(TokenTag::Pipe))) {
            end = after.end;
            advance(parser);
        }
    }
    // In Turbo Assembler syntax a name beginning with "@@" is local too, but a bare "@@" has
    // nothing after the marks and does not count by that rule.
    bool local = is_numeric_local_label(name) ||
                 (parser.options.turboasm_syntax != 0 && name.size() > 1 && name.starts_with("@@"));
    return local ? Expr::local_symbol(name, span_of(ident)) : Expr::symbol(name, span_of(ident));
}

// A quoted string token read as a string primary: a Text node (empty for a
// list value).
Expr quoted_string_text(Parser& parser, Diagnostics& sink) {
    // The token is copied before parse_string_primary moves the cursor, so the node can be given
    // the span of the string. The four-byte limit of character_constant does not apply on this
    // path.
    const Token token = current_token(parser);
    StringValue value = parse_string_primary(parser, nullptr, sink);
    std::span<const std::uint8_t> bytes;
    if (!value.is_list()) {
        bytes = value.bytes;
    }
    return Expr::text_literal(bytes, span_of(token));
}

} // namespace

Expr binary_node(BinaryOp op, Expr left, Expr right) {
    // The joined span is computed before the operands are moved. Inside the call below, the order
    // in which arguments are evaluated is not fixed, and a span could be read from an operand
    // already moved away.
    ExprSpan span = joined(left.span, right.span);
    return Expr::binary(op, std::move(left), std::move(right), span);
}

std::string_view token_text(const Parser& parser, const Token& token) noexcept {
    return source_range(parser, token.start, token.end);
}

bool is_quoted_string_token(const Parser& parser) noexcept {
    std::string_view text = token_text(parser, current_token(parser));
    // The length test keeps a lone quote mark from matching itself as both opener and closer.
    return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
           text.back() == text.front();
}

bool accept_token(Parser& parser, TokenTag tag) noexcept {
    if (!current_token(parser).kind.is(tag)) {
        return false;
    }
    advance(parser);
    return true;
}

std::optional<std::string_view> expect_identifier(Parser& parser, Diagnostics& sink) {
    // On failure the cursor stays on the token that was refused, and the error points at it.
    const Token& token = current_token(parser);
    if (token.kind.is(TokenTag::Ident)) {
        std::string_view text = token.kind.text();
        advance(parser);
        return text;
    }
    report_at_current(parser, sink, WarningCategory::SyntaxError, "expected identifier");
    return std::nullopt;
}

std::vector<std::uint8_t> string_token_bytes(Parser& parser, std::string_view text, ExprSpan span,
                                             Diagnostics& sink) {
    // The text is converted to the Atari character set first, and escapes are resolved in the
    // converted bytes. Only MADMAC and RMAC syntax know escapes; in the other dialects a backslash
    // is an ordinary character.
    std::vector<std::uint8_t> bytes = atari_text::encode_atari_text(text).into_vector();
    if (parser.options.madmac_syntax == 0 && parser.options.rmac_syntax == 0) {
        return bytes;
    }
    UnescapedText unescaped = unescape_string(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // An unknown escape only draws a warning; the bytes that unescape_string produced are still
    // used.
    if (unescaped.unknown_escape) {
        report(sink, ReportLevel::Warning, WarningCategory::SyntaxError,
               {parser.file_name, span.start, span.end}, "unknown electric backslash escape");
    }
    return std::vector<std::uint8_t>(unescaped.bytes.begin(), unescaped.bytes.end());
}

// A larger number binds tighter, and the lowest is 1, so a minimum of 0 admits every operator.
// "1<<2+3" shows the difference: scheme 0 has shift 4 and plus 5, giving 1<<5, which is 32; scheme
// 1 has shift 7 and plus 2, giving 4+3, which is 7.
std::optional<BinaryOperatorInfo> binary_operator_info(const Token& token,
                                                       std::uint8_t operator_scheme) noexcept {
    // Precedence by scheme: 0 C, 1 Motorola, 2 GNU, 3 MRI, 4 left to right.
    struct Row {
        BinaryOp op;
        std::array<std::uint8_t, 5> precedence;
    };
    constexpr Row or_row{BinaryOp::Or, {1, 4, 4, 6, 1}};
    constexpr Row xor_row{BinaryOp::Xor, {2, 5, 4, 6, 1}};
    constexpr Row and_row{BinaryOp::And, {3, 6, 4, 6, 1}};
    constexpr std::array<std::uint8_t, 5> shift{4, 7, 6, 7, 1};
    constexpr std::array<std::uint8_t, 5> additive{5, 2, 2, 2, 1};
    constexpr std::array<std::uint8_t, 5> multiplicative{6, 3, 6, 4, 1};
    // An unknown scheme falls back to the first column, which also keeps the index inside the
    // arrays.
    const std::size_t scheme = operator_scheme < 5 ? operator_scheme : 0;
    auto info = [&](BinaryOp op, const std::array<std::uint8_t, 5>& row) {
        return BinaryOperatorInfo{op, row[scheme]};
    };
    switch (token.kind.tag()) {
    case TokenTag::Pipe: return info(or_row.op, or_row.precedence);
    case TokenTag::Caret: return info(xor_row.op, xor_row.precedence);
    case TokenTag::Amp: return info(and_row.op, and_row.precedence);
    case TokenTag::Shl: return info(BinaryOp::Shl, shift);
    case TokenTag::Shr: return info(BinaryOp::Shr, shift);
    case TokenTag::Plus: return info(BinaryOp::Add, additive);
    case TokenTag::Minus: return info(BinaryOp::Sub, additive);
    case TokenTag::Star: return info(BinaryOp::Mul, multiplicative);
    case TokenTag::Slash: return info(BinaryOp::Div, multiplicative);
    case TokenTag::Percent: return info(BinaryOp::Mod, multiplicative);
    case TokenTag::Ident:
        // A '!' can arrive as an identifier token as well as a Pipe token; both mean Or here and
        // must have the same precedence.
        if (token.kind.text() == "!") {
            return info(or_row.op, or_row.precedence);
        }
        return std::nullopt;
    default: return std::nullopt;
    }
}

Expr parse_expression_default(Parser& parser, Diagnostics& sink) {
    return parse_expression(parser, 0, sink);
}

namespace {

// The first operand of an expression. A plain number or name, as most
// operands hold, is read here as the unary and primary levels would read
// it, without going down through them.
Expr first_operand(Parser& parser, Diagnostics& sink) {
    const Token token = current_token(parser);
    // EasyRider syntax takes the long way because parse_primary there tests for a quoted string
    // before it looks at the token's kind. The number case below must stay the same as the one in
    // parse_primary.
    if (parser.expression_depth < expression_depth_limit && parser.options.easyrider_syntax == 0) {
        if (token.kind.is(TokenTag::Int)) {
            advance(parser);
            return Expr::integer(static_cast<std::int64_t>(token.kind.int_value()), span_of(token));
        }
        if (token.kind.is(TokenTag::Ident)) {
            return parse_identifier(parser, sink);
        }
    }
    return nested_unary(parser, sink);
}

} // namespace

// Operators of equal precedence group to the left because the right side is read with a minimum
// one higher. In "8-3-2" under scheme 0, minus has 5, so the right side is read with minimum 6 and
// yields only 3. The loop folds 8-3 and then subtracts 2, giving 3.
Expr parse_expression(Parser& parser, std::uint8_t min_precedence, Diagnostics& sink) {
    Expr left = first_operand(parser, sink);
    for (;;) {
        const Token& token = current_token(parser);
        const TokenTag tag = token.kind.tag();
        // What ends most expressions is no operator under any rule below.
        if (tag == TokenTag::Comma || tag == TokenTag::RParen || tag == TokenTag::Newline ||
            tag == TokenTag::Eof) {
            break;
        }
        const Token& next = peek_token(parser, 1);
        const bool next_exists = parser.cursor + 1 < parser.tokens.size();

        // This must come before the single-colon rule, which would end the expression at "::". The
        // right side is read with minimum 9, which fails the test here, so "a::b::c" is folded
        // from the left as (a::b)::c.
        if (parser.options.easyrider_syntax != 0 && min_precedence < 9 &&
            tag == TokenTag::Colon && next.kind.is(TokenTag::Colon)) {
            left = parse_concatenation(parser, std::move(left), sink);
            continue;
        }

        // Forms that usually begin a comment end the expression.
        if (blank_before(parser, token)) {
            // Only the blank before the sign counts: "5*3" is a product, but "5 * 3" ends after
            // the 5 and the rest is left to the caller as a comment.
            if (tag == TokenTag::Star || tag == TokenTag::Slash) {
                break;
            }
            if (is_bang(parser, token) || tag == TokenTag::Pipe) {
                // "a ! b" stays an Or, while "a ! (b)" ends after `a`, since a bracket there is
                // taken as the start of a remark.
                if (!next_exists || next.kind.is(TokenTag::LParen) || next.kind.is(TokenTag::LBracket) ||
                    ends_line(next)) {
                    break;
                }
            }
            // The '>' must touch the '-', as in "5 -> note". With a gap between them the '>' can
            // still be the high-word prefix of a right operand.
            const bool arrow = tag == TokenTag::Minus && next.kind.is(TokenTag::HighWord) &&
                               next.start == token.end;
            if (arrow) {
                break;
            }
            if (tag == TokenTag::Plus || tag == TokenTag::Minus) {
                // "a + b" goes on because a name can begin an operand. A doubled '^' is a query
                // and counts as an operand too; a single one does not.
                const bool query_follows =
                    next.kind.is(TokenTag::Caret) && peek_token(parser, 2).kind.is(TokenTag::Caret);
                if (!next_exists || ends_line(next) ||
                    (!can_start_operand(next) && !query_follows)) {
                    break;
                }
            }
            if ((tag == TokenTag::Amp || tag == TokenTag::Caret) && (!next_exists || ends_line(next))) {
                break;
            }
        }

        if (auto info = binary_operator_info(token, parser.options.precedence_scheme)) {
            // The operator is left unread for an outer call with a lower minimum. Equal precedence
            // does not stop the loop.
            if (info->precedence < min_precedence) {
                break;
            }
            advance(parser);
            Expr right = parse_expression(parser, static_cast<std::uint8_t>(info->precedence + 1), sink);
            left = binary_node(info->op, std::move(left), std::move(right));
            continue;
        }

        if (tag == TokenTag::Colon) {
            if (parser.colon_ends_expression) {
                break;
            }
            // Outside EasyRider a ':' selects from a string only when some string definition
            // exists; otherwise it ends the expression. The guard's scope closes before the
            // recursion below, which can reach this point again and take the same lock.
            if (parser.options.easyrider_syntax == 0) {
                auto guard = lock_definitions(parser.definitions);
                if (guard->string_definitions.empty()) {
                    break;
                }
            }
            const bool operand_follows = next.kind.is(TokenTag::Ident) || next.kind.is(TokenTag::Int) ||
                                         next.kind.is(TokenTag::Str) || next.kind.is(TokenTag::Dollar) ||
                                         next.kind.is(TokenTag::LBracket) || next.kind.is(TokenTag::Dot);
            // Selection acts as level 8, above the highest table value of 7. "s:1+2" therefore
            // reads as (s:1)+2, and "s:1:2" as (s:1):2, because the right side is read with
            // minimum 9.
            if (!operand_follows || min_precedence > 8) {
                break;
            }
            advance(parser);
            Expr right = parse_expression(parser, 9, sink);
            left = binary_node(BinaryOp::StrSelect, std::move(left), std::move(right));
            continue;
        }
        break;
    }
    return left;
}

Expr parse_concatenation(Parser& parser, Expr left, Diagnostics& sink) {
    // The cursor must be on the first of the two colons; both are skipped without a check.
    advance(parser);
    advance(parser);
    Expr right;
    // After "::" a "$(" is a list without looking for another "::" behind it, unlike in
    // parse_primary.
    if (current_token(parser).kind.is(TokenTag::Dollar) && peek_token(parser, 1).kind.is(TokenTag::LParen)) {
        right = parse_dollar_list(parser, sink);
    } else if (is_quoted_string_token(parser)) {
        // A quoted string after "::" is a text like one before it, not a
        // character constant.
        right = quoted_string_text(parser, sink);
    } else {
        right = parse_expression(parser, 9, sink);
    }
    return binary_node(BinaryOp::StrLookup, std::move(left), std::move(right));
}

Expr parse_dollar_list(Parser& parser, Diagnostics& sink) {
    // The caller has seen both '$' and '(', which are skipped here unchecked. Quoted items become
    // Text nodes, while others are full expressions. An item with no comma after it ends the list.
    const std::uint32_t start = current_token(parser).start;
    advance(parser);
    advance(parser);
    std::vector<Expr> items;
    while (!current_token(parser).kind.is(TokenTag::RParen) && !at_line_end(parser)) {
        if (is_quoted_string_token(parser)) {
            items.push_back(quoted_string_text(parser, sink));
        } else {
            items.push_back(parse_expression(parser, 0, sink));
        }
        if (!skip_comma(parser)) {
            break;
        }
    }
    // Without a ')' the list ends where the last consumed token ends.
    std::uint32_t end = parser.cursor > 0 ? parser.tokens[parser.cursor - 1].end : start;
    if (current_token(parser).kind.is(TokenTag::RParen)) {
        end = current_token(parser).end;
        advance(parser);
    }
    // Linked from the last item to the first, ending in Empty.
    Expr list = Expr::empty({end, end});
    // Building from the back lets each node take the finished rest of the list as its right side.
    // "$(1,2)" first makes (2, Empty) and then (1, (2, Empty)). Each span runs from its own item
    // to the end of the list.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        ExprSpan span{it->span.start, end};
        list = Expr::binary(BinaryOp::StrList, std::move(*it), std::move(list), span);
    }
    // The outermost node starts at the '$' rather than at its first item. For "$()" this is the
    // Empty node itself.
    list.span = {start, end};
    return list;
}

Expr parse_guarded_unary(Parser& parser, Diagnostics& sink) {
    return nested_unary(parser, sink);
}

Expr parse_unary(Parser& parser, Diagnostics& sink) {
    const Token token = current_token(parser);
    // Skips the prefix, reads its operand one level deeper and hands both to `make` with a span
    // that covers them. Prefixes thus apply from the inside out: "-~a" negates the complement of
    // `a`.
    auto prefixed = [&](auto make) {
        advance(parser);
        Expr operand = nested_unary(parser, sink);
        ExprSpan span = joined(span_of(token), operand.span);
        return make(std::move(operand), span);
    };
    switch (token.kind.tag()) {
    // These prefixes do not change the value, so they leave no node, and the result's span does
    // not include them.
    case TokenTag::Hash:
    case TokenTag::Plus:
        advance(parser);
        return nested_unary(parser, sink);
    case TokenTag::Minus:
        return prefixed([](Expr e, ExprSpan s) { return Expr::unary(UnaryOp::Neg, std::move(e), s); });
    case TokenTag::Tilde:
        return prefixed([](Expr e, ExprSpan s) { return Expr::unary(UnaryOp::Not, std::move(e), s); });
    case TokenTag::Question:
        return prefixed(
            [](Expr e, ExprSpan s) { return Expr::unary(UnaryOp::HighBit, std::move(e), s); });
    case TokenTag::HighWord:
        return prefixed([](Expr e, ExprSpan s) { return Expr::high_word(std::move(e), s); });
    case TokenTag::LowByte:
        // A '>' anywhere later in the statement makes this a placeholder such as "<count>", read
        // as Int 0 with everything up to the '>' skipped. Only without one is '<' the low-byte
        // prefix.
        if (auto close = find_angle_close(parser)) {
            std::uint32_t end = parser.tokens[*close].end;
            parser.cursor = *close;
            advance(parser);
            return Expr::integer(0, {token.start, end});
        }
        return prefixed([](Expr e, ExprSpan s) { return Expr::low_byte(std::move(e), s); });
    case TokenTag::Pipe:
        if (is_bang(parser, token)) {
            advance(parser);
            const Token& next = current_token(parser);
            // A '!' with no operand stands for all 32 bits set, 4294967295. With an operand it is
            // the same complement as '~'. A '|' here falls through to parse_primary, which reports
            // the missing operand.
            if (next.kind.is(TokenTag::Comma) || next.kind.is(TokenTag::RParen) || ends_line(next)) {
                return Expr::integer(4294967295, span_of(token));
            }
            Expr operand = parse_guarded_unary(parser, sink);
            ExprSpan span = joined(span_of(token), operand.span);
            return Expr::unary(UnaryOp::Not, std::move(operand), span);
        }
        break;
    case TokenTag::Caret:
        if (peek_token(parser, 1).kind.is(TokenTag::Caret)) {
            return parse_query(parser, sink);
        }
        break;
    default: break;
    }
    return parse_primary(parser, sink);
}

Expr parse_primary(Parser& parser, Diagnostics& sink) {
    const Token token = current_token(parser);
    // In EasyRider a quoted string with "::" after it, possibly behind closing parentheses, is
    // text to be joined. Without the "::" the same token falls through to the switch and is packed
    // into a number.
    if (parser.options.easyrider_syntax != 0 && is_quoted_string_token(parser) &&
        colons_after_closers(parser, parser.cursor + 1)) {
        const std::size_t at = parser.cursor;
        StringValue value = parse_string_primary(parser, nullptr, sink);
        if (!value.is_list()) {
            return Expr::text_literal(value.bytes, span_of(token));
        }
        // A list value cannot become a Text node here, so the cursor goes back and the switch
        // reads the same token again.
        parser.cursor = at;
    }
    switch (token.kind.tag()) {
    case TokenTag::Ident: return parse_identifier(parser, sink);
    case TokenTag::Int:
        advance(parser);
        return Expr::integer(static_cast<std::int64_t>(token.kind.int_value()), span_of(token));
    case TokenTag::Float:
        advance(parser);
        return Expr::floating(token.kind.float_value(), span_of(token));
    case TokenTag::Str:
        advance(parser);
        return character_constant(parser, token, sink);
    case TokenTag::NumericRef:
        advance(parser);
        return Expr::numeric_label_ref(token.kind.label_number(), token.kind.direction(),
                                       span_of(token));
    // Where an operand is expected '*' is the current location; after an operand parse_expression
    // takes it as multiplication. "*+2" is thus the location plus 2.
    case TokenTag::Star: advance(parser); return Expr::pc(span_of(token));
    case TokenTag::LParen: return parse_group(parser, sink, TokenTag::RParen, "expected ')'");
    case TokenTag::LBracket: return parse_group(parser, sink, TokenTag::RBracket, "expected ']'");
    case TokenTag::Dollar:
        // "$(1,2)::x" is a list, while "$(1,2)" with no "::" behind its matching ')' is the sum 3.
        // The look ahead does not move the cursor, so either reader still starts on the '$'.
        if (parser.options.easyrider_syntax != 0 && peek_token(parser, 1).kind.is(TokenTag::LParen)) {
            auto after = after_matching_paren(parser, parser.cursor + 1);
            if (after && colons_after_closers(parser, *after)) {
                return parse_dollar_list(parser, sink);
            }
        }
        return parse_dollar(parser, sink);
    case TokenTag::Dot: return parse_dot_form(parser, sink);
    case TokenTag::Backslash: {
        advance(parser);
        const Token& after = current_token(parser);
        // A parameter is written "\name" or "\{name}", and in the braced form all three tokens
        // must touch. Its value is not known yet, so Int 0 stands in for it, with the span of the
        // backslash alone.
        if (after.kind.is(TokenTag::Ident)) {
            advance(parser);
        } else if (after.kind.is(TokenTag::LBrace) && peek_token(parser, 1).kind.is(TokenTag::Ident) &&
                   peek_token(parser, 2).kind.is(TokenTag::RBrace) &&
                   peek_token(parser, 1).start == after.end &&
                   peek_token(parser, 2).start == peek_token(parser, 1).end) {
            advance(parser);
            advance(parser);
            advance(parser);
        }
        return Expr::integer(0, span_of(token));
    }
    case TokenTag::MacroAt:
    case TokenTag::MacroArg:
        advance(parser);
        skip_glued_macro_tokens(parser, token.end);
        return Expr::integer(0, span_of(token));
    default: break;
    }
    // Reached by tokens that cannot begin an operand, including a single '^' and a '|'. Nothing is
    // consumed, so a caller that loops over operands needs its own way to move on.
    report_missing_expression(parser, sink);
    return Expr::integer(0, current_span(parser));
}

} // namespace asm_core
