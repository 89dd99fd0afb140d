#include "dsp-asm-core/src/dsp_parser.hpp"

#include <algorithm>
#include <utility>

#include "dsp-56k/src/ascii_case.hpp"
#include "dsp-56k/src/dsp_mnemonic.hpp"
#include "dsp-asm-core/src/dsp_directive_names.hpp"
#include "dsp-asm-core/src/dsp_expr_parser.hpp"
#include "dsp-asm-core/src/dsp_lexer.hpp"
#include "dsp-asm-core/src/dsp_operand_parser.hpp"
#include "dsp-asm-core/src/dsp_parser_state.hpp"

namespace dsp_asm_core {

namespace {

using Directive = DspDirective;

// Whether a directive names what comes before it (neg equ -1, abs dc 5):
// after such a word a column-0 mnemonic can only be a label.
bool directive_takes_label(std::string_view word) noexcept {
    const auto directive = classify_dsp_directive(word);
    if (!directive) return false;
    switch (*directive) {
    case DspDirectiveWord::Equ:
    case DspDirectiveWord::Dc:
    case DspDirectiveWord::Ds:
    case DspDirectiveWord::Dsm:
    case DspDirectiveWord::Bsc:
    case DspDirectiveWord::Rs:
    case DspDirectiveWord::RsB:
    case DspDirectiveWord::RsW:
    case DspDirectiveWord::RsL: return true;
    default: return false;
    }
}

// Whether a column-0 word is a label. Directive names never are; a mnemonic
// is one only when another mnemonic or a directive that names a label
// follows it, or when it takes no operands and something follows it (wait
// move x0,a); any other word always is.
bool column0_word_is_label(const DspParser& parser) {
    const std::string_view word = parser.current().text();
    if (is_dsp_directive(word)) {
        return false;
    }
    const auto mnemonic = dsp56k::lookup_dsp_mnemonic(word);
    if (!mnemonic) {
        return true;
    }
    const DspToken& next = parser.peek();
    if (next.is(DspTokenKind::Ident) &&
        (dsp56k::lookup_dsp_mnemonic(next.text()) || directive_takes_label(next.text()))) {
        return true;
    }
    return dsp56k::dsp_opcode_takes_no_operands(mnemonic->opcode) && !next.ends_line();
}

std::optional<std::string> parse_label(DspParser& parser) {
    const DspToken& token = parser.current();
    if (!token.is(DspTokenKind::Ident)) {
        return std::nullopt;
    }
    if (parser.peek().is(DspTokenKind::Colon)) {
        parser.advance(2);
        return std::string(token.text());
    }
    if (token.column() != 0 || !column0_word_is_label(parser)) {
        return std::nullopt;
    }
    parser.advance();
    return std::string(token.text());
}

void skip_to_line_end(DspParser& parser) {
    while (!parser.current().ends_line()) {
        parser.advance();
    }
}

// Parses "[space:]expression" into `space` and `value`.
bool parse_spaced_expr(DspParser& parser, std::optional<DspMemorySpace>& space, DspExpr& value) {
    space = parse_dsp_space_prefix(parser);
    auto expr = parse_dsp_expr(parser);
    if (!expr) return false;
    value = std::move(*expr);
    return true;
}

// rs, rs.b and rs.w reserve `count` words (1 when none is written); rs.l twice
// as many (2).
std::optional<Directive> parse_rs(DspParser& parser, bool longs) {
    if (parser.current().ends_line()) {
        return Directive{Directive::Rs{DspExpr::number(longs ? 2 : 1)}};
    }
    auto count = parse_dsp_expr(parser);
    if (!count) return std::nullopt;
    if (!longs) {
        return Directive{Directive::Rs{std::move(*count)}};
    }
    return Directive{
        Directive::Rs{DspExpr::binary(DspBinaryOp::Mul, *count, DspExpr::number(2))}};
}

// The syntax after a core directive's word.
std::optional<Directive> parse_directive(DspParser& parser, DspDirectiveWord word,
                                         std::optional<std::string>& label) {
    switch (word) {
    case DspDirectiveWord::Equ: {
        if (!label && parser.current().is(DspTokenKind::Ident) &&
            parser.peek().is(DspTokenKind::Comma)) {
            label = std::string(parser.current().text());
            parser.advance(2);
        }
        auto value = parse_dsp_expr(parser);
        if (!value) return std::nullopt;
        return Directive{Directive::Equ{std::move(*value)}};
    }
    case DspDirectiveWord::Org: {
        Directive::Org org;
        org.space = parse_dsp_space_prefix(parser).value_or(DspMemorySpace::P);
        auto address = parse_dsp_expr(parser);
        if (!address) return std::nullopt;
        org.address = std::move(*address);
        if (parser.current().is(DspTokenKind::Comma)) {
            parser.advance();
            org.load_space = parse_dsp_space_prefix(parser);
            auto load = parse_dsp_expr(parser);
            if (!load) return std::nullopt;
            org.load = std::move(*load);
        }
        return Directive{std::move(org)};
    }
    case DspDirectiveWord::Dc: {
        Directive::Dc dc;
        dc.space = parse_dsp_space_prefix(parser);
        for (;;) {
            auto value = parse_dsp_expr(parser);
            if (!value) return std::nullopt;
            dc.values.push_back(std::move(*value));
            if (!parser.current().is(DspTokenKind::Comma)) break;
            parser.advance();
        }
        return Directive{std::move(dc)};
    }
    case DspDirectiveWord::Ds: {
        Directive::Ds ds;
        if (!parse_spaced_expr(parser, ds.space, ds.count)) return std::nullopt;
        return Directive{std::move(ds)};
    }
    case DspDirectiveWord::Dsm: {
        Directive::Dsm dsm;
        if (!parse_spaced_expr(parser, dsm.space, dsm.size)) return std::nullopt;
        return Directive{std::move(dsm)};
    }
    case DspDirectiveWord::Bsc: {
        Directive::Bsc bsc;
        if (!parse_spaced_expr(parser, bsc.space, bsc.count)) return std::nullopt;
        if (parser.current().is(DspTokenKind::Comma)) {
            parser.advance();
            auto value = parse_dsp_expr(parser);
            if (!value) return std::nullopt;
            bsc.value = std::move(*value);
        } else {
            bsc.value = DspExpr::number(0);
        }
        return Directive{std::move(bsc)};
    }
    case DspDirectiveWord::Align: {
        auto boundary = parse_dsp_expr(parser);
        if (!boundary) return std::nullopt;
        return Directive{Directive::Align{std::move(*boundary)}};
    }
    case DspDirectiveWord::RsSet:
    case DspDirectiveWord::RsReset: {
        if (word == DspDirectiveWord::RsReset && parser.current().ends_line()) {
            return Directive{Directive::RsSet{}};
        }
        auto value = parse_dsp_expr(parser);
        if (!value) return std::nullopt;
        return Directive{Directive::RsSet{std::move(*value)}};
    }
    case DspDirectiveWord::Rs:
    case DspDirectiveWord::RsB:
    case DspDirectiveWord::RsW:
        return parse_rs(parser, false);
    case DspDirectiveWord::RsL:
        return parse_rs(parser, true);
    case DspDirectiveWord::End:
        skip_to_line_end(parser);
        return Directive{Directive::End{}};
    case DspDirectiveWord::Ignored:
        skip_to_line_end(parser);
        return Directive{Directive::Ignored{}};
    }
    return std::nullopt;
}

// One line, from its first token; none after an error was reported.
std::optional<DspStatement> parse_statement(DspParser& parser) {
    DspStatement statement;
    statement.line = parser.current().line();
    statement.label = parse_label(parser);

    const DspToken& token = parser.current();
    if (token.ends_line()) {
        statement.body = DspStatement::Empty{};
    } else if (token.is(DspTokenKind::EqEq)) {
        parser.advance();
        auto value = parse_dsp_expr(parser);
        if (!value) return std::nullopt;
        statement.body = Directive{Directive::Equ{std::move(*value)}};
    } else if (!token.is(DspTokenKind::Ident)) {
        parser.error("expected a mnemonic or directive");
        return std::nullopt;
    } else if (const auto word = classify_dsp_directive(token.text())) {
        parser.advance();
        auto directive = parse_directive(parser, *word, statement.label);
        if (!directive) return std::nullopt;
        statement.body = std::move(*directive);
    } else {
        parser.advance();
        DspStatement::Instruction instruction;
        instruction.mnemonic = dsp56k::ascii_lowercase(token.text());
        if (!parse_dsp_operand_groups(parser, instruction.groups)) return std::nullopt;
        statement.body = std::move(instruction);
    }

    if (!parser.current().ends_line()) {
        parser.error("unexpected tokens after statement");
        return std::nullopt;
    }
    return statement;
}

void parse_statements_into(DspParser& parser, std::vector<DspStatement>& statements) {
    for (;;) {
        while (parser.current().is(DspTokenKind::Newline)) {
            parser.advance();
        }
        if (parser.current().is(DspTokenKind::Eof)) {
            return;
        }
        auto statement = parse_statement(parser);
        if (statement) {
            statements.push_back(std::move(*statement));
        } else {
            skip_to_line_end(parser);
        }
        if (parser.current().is(DspTokenKind::Newline)) {
            parser.advance();
        }
    }
}

void append_items(DspDiagnosticSink& sink, const DspDiagnosticSink& from) {
    std::uint64_t kept_errors = 0;
    for (const DspDiagnostic& d : from.items()) {
        kept_errors += d.is_warning ? 0 : 1;
        push_dsp_diagnostic(sink, d);
    }
    // What `from` dropped past its limit is counted in `sink` too, which its
    // kept items have filled: blank records, each only counted there.
    const std::uint64_t dropped_errors = from.error_count() - kept_errors;
    for (std::uint64_t i = 0; i < from.suppressed_count(); ++i) {
        push_dsp_diagnostic(sink, DspDiagnostic{{}, {}, 0, i >= dropped_errors});
    }
}

// Tokens lexed per stretch of lines: large enough to make the hand-over cheap,
// small enough that a long source never holds all its tokens at once.
constexpr std::size_t tokens_per_stretch = 16384;

} // namespace

std::vector<DspStatement> parse_dsp_source(std::string_view text, std::string_view file,
                                           bool short_immediates, DspDiagnosticSink& sink) {
    (void)short_immediates;
    // Statements never span lines, so the text is lexed and parsed a stretch
    // of whole lines at a time. The lexer's messages are kept apart and come
    // first, as if the whole text had been lexed before parsing began.
    DspLexer lexer(text, file, ';');
    DspDiagnosticSink lexer_sink;
    DspDiagnosticSink parser_sink;
    // At most one statement per line: reserving for every line saves moving
    // the statements each time the list would grow.
    std::vector<DspStatement> statements;
    statements.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    // A text has at most a token per byte and a line end: a line parsed
    // alone (the preprocessor does so line by line) takes room for its own.
    std::vector<DspToken> tokens;
    tokens.reserve(std::min(tokens_per_stretch, text.size() + 1) + 64);
    bool done = false;
    while (!done) {
        tokens.clear();
        done = lexer.lex_lines(tokens, tokens_per_stretch, lexer_sink);
        if (!done) {
            // The stretch ends after a Newline; an Eof closes it for the parser.
            tokens.emplace_back(DspTokenKind::Eof, tokens.back().line() + 1, 0);
        }
        DspParser parser(tokens, file, parser_sink);
        parse_statements_into(parser, statements);
    }
    append_items(sink, lexer_sink);
    append_items(sink, parser_sink);
    return statements;
}

std::vector<DspStatement> parse_dsp_statements(std::span<const DspToken> tokens,
                                               std::string_view file, DspDiagnosticSink& sink) {
    DspParser parser(tokens, file, sink);
    std::vector<DspStatement> statements;
    parse_statements_into(parser, statements);
    return statements;
}

std::optional<DspExpr> parse_dsp_expression_tokens(std::span<const DspToken> tokens,
                                                   std::string_view file,
                                                   DspDiagnosticSink& sink) {
    if (tokens.empty()) {
        return std::nullopt;
    }
    DspParser parser(tokens, file, sink);
    return parse_dsp_expr(parser);
}

} // namespace dsp_asm_core
