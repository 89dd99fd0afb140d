/*
 * Turns the tokens of block bodies into statement lists. The body readers share one loop: they
 * skip Newlines, test for the terminator and the end of the tokens, and hand what is left to the
 * statement parser, stopping when a line neither gives a statement nor moves the cursor. For a
 * macro, read_macro_parameters runs first and leaves the cursor at the line end or, with GenPC,
 * possibly at a '{', which is where parse_macro_body takes over. The parser object carries the
 * shared state: the cursor, the nesting counters, the sets of known and maybe-defined macro names,
 * and the record of blocks left open.
 */
#include "asm-core/src/parse/blocks.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "asm-core/src/parse/direct_line.hpp"
#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/framing.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/knowledge.hpp"

namespace asm_core {

namespace {

// Macro names that a definition inside another macro's body makes known
// at once: heritage sources define these in macro libraries that are
// always included.
constexpr std::array always_known_macro_names = {
    std::string_view{"ALIGN"},   std::string_view{"BSSLONG"}, std::string_view{"DATLONG"},
    std::string_view{"ENTRY"},   std::string_view{"ERROR"},   std::string_view{"EXPORT"},
    std::string_view{"FAIL"},    std::string_view{"GLOBAL"},  std::string_view{"GLOBL"},
    std::string_view{"POP"},     std::string_view{"POPALL"},  std::string_view{"PUSH"},
    std::string_view{"PUSHALL"}, std::string_view{"RUN"},     std::string_view{"TXTLONG"},
    std::string_view{"XDEF"},
};
// note_macro_definition looks names up here with a binary search after upper-casing them, so a new
// entry must be in upper case and in its sorted place.
static_assert(std::ranges::is_sorted(always_known_macro_names));

bool is_word(const Token& token, std::string_view upper) noexcept {
    return token.kind.is(TokenTag::Ident) && equal_ignoring_ascii_case(token.kind.text(), upper);
}

// ENDR or ENDM, with or without a leading '.'; the number of tokens it
// spans, 0 when none stands at the cursor.
std::size_t repeat_end_at_cursor(const Parser& parser) noexcept {
    // A leading '.' shifts the word by one token: "ENDR" gives 1 and ".ENDR" gives 2. Callers pass
    // the result straight to advance_by, so it has to count the dot.
    const std::size_t offset = current_token(parser).kind.is(TokenTag::Dot) ? 1 : 0;
    const Token& word = peek_token(parser, offset);
    return is_word(word, "ENDR") || is_word(word, "ENDM") ? offset + 1 : 0;
}

// Unlike a repeat body, a macro body is closed by ENDM alone; ENDR does not count as its end.
std::size_t macro_end_at_cursor(const Parser& parser) noexcept {
    const std::size_t offset = current_token(parser).kind.is(TokenTag::Dot) ? 1 : 0;
    return is_word(peek_token(parser, offset), "ENDM") ? offset + 1 : 0;
}

void advance_by(Parser& parser, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        advance(parser);
    }
}

// Accepts the conditional spellings as well, while next_is_until matches the plain word UNTIL
// only. A leading '.' is not looked for here.
bool is_until_word(const Token& token) noexcept {
    constexpr std::array words = {"UNTIL", "UNTILEQ", "UNTILGE", "UNTILGT",
                                  "UNTILLE", "UNTILLT", "UNTILNE"};
    if (!token.kind.is(TokenTag::Ident)) {
        return false;
    }
    return std::ranges::any_of(words, [&](std::string_view word) {
        return equal_ignoring_ascii_case(token.kind.text(), word);
    });
}

// Advances to the end of the line, or to a '{' before it.
void skip_to_brace_or_line_end(Parser& parser) noexcept {
    while (!at_line_end(parser) && !current_token(parser).kind.is(TokenTag::LBrace)) {
        advance(parser);
    }
}

// With GenPC a '{' on the same line opens the body, so it must stay at the cursor for
// parse_macro_body; otherwise the whole rest of the line can go.
void skip_statement_rest(Parser& parser, bool genpc) noexcept {
    if (genpc) {
        skip_to_brace_or_line_end(parser);
    } else {
        skip_line(parser);
    }
}

} // namespace

// The test uses the depth before it is raised: at 255 the body is still entered and the depth
// becomes 256, at 256 it is refused. The caller has to ask entered() before it reads the body.
BlockDepthGuard::BlockDepthGuard(Parser& parser, Diagnostics& sink, ExprSpan span)
    : parser_(parser), entered_(parser.block_depth < block_depth_limit) {
    if (entered_) {
        ++parser_.block_depth;
        return;
    }
    report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
           {parser.file_name, span.start, span.end}, "block nesting too deep (limit 256)");
}

// A refused guard raised nothing, so lowering here regardless would let the count fall below the
// number of blocks really open.
BlockDepthGuard::~BlockDepthGuard() {
    if (entered_) {
        --parser_.block_depth;
    }
}

// A cursor past the last token is clamped to it, so the token list must not be empty. The walk
// back stops behind the previous Newline; a cursor standing on a Newline therefore yields the line
// which that Newline ends. An `end` before the line's start is raised to it, so with a start of 40
// and an `end` of 35 the span is 40 to 40, never reversed.
ExprSpan line_start_span(const Parser& parser, std::uint32_t end) noexcept {
    std::size_t index = std::min(parser.cursor, parser.tokens.size() - 1);
    while (index > 0 && !parser.tokens[index - 1].kind.is(TokenTag::Newline)) {
        --index;
    }
    return {parser.tokens[index].start, std::max(end, parser.tokens[index].start)};
}

void note_open_block(Parser& parser, OpenBlockKind kind, ExprSpan opening) {
    parser.incomplete = true;
    parser.open_blocks.push_back({kind, opening});
}

// Sorts a name into the known set, the maybe-defined set or both, always in upper case. Empty
// names, names containing '\' or '@', and definitions met while dead_depth is above zero leave
// both sets alone.
void note_macro_definition(Parser& parser, bool in_macro_body, std::string_view name) {
    if (name.empty() || name.find_first_of("\\@") != std::string_view::npos ||
        parser.dead_depth > 0) {
        return;
    }
    std::string upper(name);
    for (char& c : upper) {
        c = to_ascii_upper(c);
    }
    // A definition inside a macro body is only a possibility, so the name becomes maybe-defined;
    // the names in always_known_macro_names become known as well.
    if (in_macro_body) {
        insert_name(parser.maybe_defined_macros, upper);
        if (std::ranges::binary_search(always_known_macro_names, std::string_view(upper))) {
            add_known_macro(parser, upper);
        }
        return;
    }
    // Outside every uncertain region the definition is definite, so an earlier maybe-defined entry
    // for the same name is removed.
    if (parser.uncertain_depth == 0) {
        add_known_macro(parser, upper);
        erase_name(parser.maybe_defined_macros, upper);
        return;
    }
    // This test must come before add_known_macro, after which the name would be found every time.
    // A name that was already known is not marked as maybe-defined by a second, uncertain
    // definition.
    if (!contains_name(known_macro_set(parser), upper)) {
        insert_name(parser.maybe_defined_macros, upper);
    }
    add_known_macro(parser, upper);
}

// `names` and `defaults` grow together through `add`, so the same index in both belongs to one
// parameter. Both hold views, not copies, so the text behind them must outlive the result.
MacroParameters read_macro_parameters(Parser& parser) {
    MacroParameters parameters;
    const bool genpc = parser.options.genpc_syntax != 0;
    auto add = [&](std::string_view name, std::optional<std::string_view> fallback) {
        parameters.names.push_back(name);
        parameters.defaults.push_back(fallback);
    };
    for (;;) {
        const Token token = current_token(parser);
        if (ends_line(token)) {
            return parameters;
        }
        switch (token.kind.tag()) {
        case TokenTag::Ident: {
            advance(parser);
            // A qualifier such as ":req" says nothing the definition keeps.
            if (current_token(parser).kind.is(TokenTag::Colon) &&
                peek_token(parser, 1).kind.is(TokenTag::Ident)) {
                // A colon without a word after it is not skipped; unless a default follows, the
                // next pass meets it in the default case and ends the list.
                advance_by(parser, 2);
            }
            if (!current_token(parser).kind.is(TokenTag::Equal)) {
                add(token.kind.text(), std::nullopt);
                break;
            }
            // The default is the source text from the first token after '=' to the last one before
            // a comma or the line end, so inner spacing survives: `x=a b,y` gives "a b". For
            // `x=,y` the range is empty and the default is an empty view, which differs from the
            // nullopt of a parameter without '='.
            advance(parser);
            const Token first = current_token(parser);
            std::uint32_t end = first.start;
            while (!at_line_end(parser) && !current_token(parser).kind.is(TokenTag::Comma)) {
                end = current_token(parser).end;
                advance(parser);
            }
            add(token.kind.text(),
                checked_source_text(parser.source, first.start, end).value_or(std::string_view{}));
            break;
        }
        case TokenTag::Comma:
            advance(parser);
            break;
        case TokenTag::LBracket:
        // A LowByte token opens a list that HighWord closes, just as LBracket pairs with RBracket.
        // Only identifiers inside become parameters, none with a default, so `[a,b]` adds two. A
        // list that is not closed ends with the line.
        case TokenTag::LowByte: {
            const TokenTag closing =
                token.kind.is(TokenTag::LBracket) ? TokenTag::RBracket : TokenTag::HighWord;
            advance(parser);
            while (!at_line_end(parser) && !current_token(parser).kind.is(closing)) {
                if (current_token(parser).kind.is(TokenTag::Ident)) {
                    add(current_token(parser).kind.text(), std::nullopt);
                }
                advance(parser);
            }
            if (current_token(parser).kind.is(closing)) {
                advance(parser);
            }
            break;
        }
        case TokenTag::LBrace:
            if (genpc) {
                return parameters;
            }
            skip_line(parser);
            return parameters;
        default:
            // `\@`, `\1` and anything else end the list.
            skip_statement_rest(parser, genpc);
            return parameters;
        }
    }
}

void skip_newlines(Parser& parser) noexcept {
    while (current_token(parser).kind.is(TokenTag::Newline)) {
        advance(parser);
    }
}

bool next_is_until(const Parser& parser) noexcept {
    std::size_t ahead = 0;
    while (peek_token(parser, ahead).kind.is(TokenTag::Newline)) {
        ++ahead;
    }
    return is_word(peek_token(parser, ahead), "UNTIL");
}

StatementList parse_repeat_body(Parser& parser, Diagnostics& sink, bool in_macro_body,
                                ExprSpan opening) {
    StatementList body;
    // Outside a macro body a line parser's body is read as the statement
    // loop reads its lines: plain lines directly, and the rest with the
    // Newline that ends them held, so that the lines after them may be read
    // directly too.
    const bool direct = !in_macro_body && parser.line_lexer_sink != nullptr;
    for (;;) {
        while (current_token(parser).kind.is(TokenTag::Newline)) {
            // Once the line lexer's sink has recorded an error, direct reading stops and the
            // remaining lines go through the statement parser.
            if (direct && !parser.line_lexer_sink->had_error) {
                parse_direct_lines(parser, body);
            }
            advance(parser);
        }
        // The terminator is tested before the statement parser runs, which would otherwise be
        // given ENDR or ENDM as a statement.
        if (const std::size_t end = repeat_end_at_cursor(parser); end != 0) {
            advance_by(parser, end);
            return body;
        }
        if (current_token(parser).kind.is(TokenTag::Eof)) {
            note_open_block(parser, OpenBlockKind::Repeat, opening);
            return body;
        }
        // Listing controls, unknown dot-directives and separator lines give
        // no statement and are passed over.
        const std::size_t before = parser.cursor;
        const bool made = direct ? parse_top_statement_into(parser, sink, body)
                                 : parse_statement_into(parser, sink, in_macro_body, body);
        // A line may give no statement as long as it consumed something. If the cursor did not
        // move either, another pass would see the same token forever, so the body ends here, with
        // no open block recorded.
        if (!made && parser.cursor == before) {
            return body;
        }
    }
}

RepeatUntilStatements parse_repeat_until_body(Parser& parser, Diagnostics& sink,
                                              bool in_macro_body, ExprSpan opening) {
    RepeatUntilStatements result;
    for (;;) {
        skip_newlines(parser);
        const Token token = current_token(parser);
        if (token.kind.is(TokenTag::Eof)) {
            note_open_block(parser, OpenBlockKind::RepeatUntil, opening);
            // The caller gets a condition even when UNTIL never came: the constant 1, placed at
            // the end of the tokens.
            result.condition = Expr::integer(1, {token.start, token.end});
            return result;
        }
        if (is_until_word(token)) {
            advance(parser);
            break;
        }
        const std::size_t before = parser.cursor;
        if (!parse_statement_into(parser, sink, in_macro_body, result.statements) &&
            parser.cursor == before) {
            // A line that consumed nothing also gets the constant 1 as its condition, but is not
            // recorded as an open block.
            result.condition = Expr::integer(1, current_span(parser));
            return result;
        }
    }
    result.condition = parse_expression_default(parser, sink);
    // The first expression has to be parsed to reach the comma and is then overwritten: `UNTIL
    // 5,x` keeps x.
    if (skip_comma(parser)) {
        result.condition = parse_expression_default(parser, sink);
    }
    return result;
}

MacroBody parse_brace_block(Parser& parser, Diagnostics& sink, bool in_macro_body) {
    MacroBody block;
    // Remembered before Newlines are skipped, so that a missing '{' can be undone.
    const std::size_t line_end = parser.cursor;
    skip_newlines(parser);
    const Token open = current_token(parser);
    if (!open.kind.is(TokenTag::LBrace)) {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, open.start, open.end}, "'{' expected");
        if (open.kind.is(TokenTag::Eof)) {
            parser.incomplete = true;
        }
        // The line found instead is read as a statement of its own: the
        // cursor goes back to the end of the line before it.
        parser.cursor = line_end;
        // If the cursor came in already past the Newline, at the first token of the next line, it
        // steps back one token onto that Newline. If it came in on the Newline, it stays. Either
        // way the caller finds itself at a line end.
        if (parser.cursor > 0 && !at_line_end(parser) &&
            parser.tokens[parser.cursor - 1].kind.is(TokenTag::Newline)) {
            --parser.cursor;
        }
        return block;
    }
    // `found` is set only once a '{' has been read. From here `open_end` and `close_start` enclose
    // the body's text; each way out of the loop sets `close_start`, to the '}', the end of the
    // tokens or the token that could not be consumed.
    block.found = 1;
    block.open_end = open.end;
    advance(parser);
    for (;;) {
        skip_newlines(parser);
        const Token token = current_token(parser);
        if (token.kind.is(TokenTag::Eof)) {
            // A brace body cut off by the end of the tokens is reported as an error and marks the
            // parse incomplete, but adds nothing to open_blocks, which note_open_block fills for
            // line-form blocks.
            parser.incomplete = true;
            report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
                   {parser.file_name, token.start, token.end},
                   in_macro_body ? "unclosed macro body \u2014 '}' expected"
                                 : "unclosed brace block \u2014 '}' expected");
            block.close_start = token.start;
            return block;
        }
        if (token.kind.is(TokenTag::RBrace)) {
            block.close_start = token.start;
            advance(parser);
            return block;
        }
        const std::size_t before = parser.cursor;
        if (!parse_statement_into(parser, sink, in_macro_body, block.statements) &&
            parser.cursor == before) {
            block.close_start = current_token(parser).start;
            return block;
        }
    }
}

void report_conditional_depth(Parser& parser, Diagnostics& sink) {
    const ExprSpan span = current_span(parser);
    constexpr std::string_view message = "conditional nesting too deep";
    report(parser.diagnostics, ReportLevel::Error, WarningCategory::ExprError,
           {parser.file_name, span.start, span.end}, message);
    report(sink, ReportLevel::Error, WarningCategory::ExprError,
           {parser.file_name, span.start, span.end}, message);
}

// The level is raised before the test and lowered on both ways out, so 24 levels may be open and
// the 25th is refused. A refusal returns an empty list without moving the cursor, leaving the body
// unread.
StatementList parse_nested_brace_block(Parser& parser, Diagnostics& sink, bool in_macro_body) {
    ++parser.conditional_depth;
    if (parser.conditional_depth > conditional_depth_limit) {
        report_conditional_depth(parser, sink);
        --parser.conditional_depth;
        return {};
    }
    StatementList statements = parse_brace_block(parser, sink, in_macro_body).statements;
    --parser.conditional_depth;
    return statements;
}

MacroBody parse_macro_body(Parser& parser, Diagnostics& sink, ExprSpan opening) {
    // The old value is kept instead of assuming false, because a macro defined inside another
    // macro's body must leave the flag set for the outer one.
    const bool outer_template = std::exchange(parser.in_macro_body, true);
    MacroBody body;
    if (parser.options.genpc_syntax != 0) {
        // A '{' on the directive's own line is left for parse_brace_block; without one the line is
        // finished first, and the brace may stand on a later line.
        if (!current_token(parser).kind.is(TokenTag::LBrace)) {
            finish_statement(parser, sink);
        }
        KnowledgeSnapshot snapshot = take_knowledge_snapshot(parser);
        body = parse_brace_block(parser, sink, true);
        restore_after_macro_body(parser, snapshot);
        parser.in_macro_body = outer_template;
        return body;
    }
    finish_statement(parser, sink);
    // Taken after the directive's line is finished and before the first body line, so that it
    // holds the state from just before the body.
    KnowledgeSnapshot snapshot = take_knowledge_snapshot(parser);
    for (;;) {
        skip_newlines(parser);
        if (current_token(parser).kind.is(TokenTag::Eof)) {
            // The loop is left with break, not return, so that the knowledge and the macro flag
            // are still restored below.
            note_open_block(parser, OpenBlockKind::Macro, opening);
            break;
        }
        if (const std::size_t end = macro_end_at_cursor(parser); end != 0) {
            advance_by(parser, end);
            break;
        }
        const std::size_t before = parser.cursor;
        if (!parse_statement_into(parser, sink, true, body.statements) && parser.cursor == before) {
            break;
        }
    }
    restore_after_macro_body(parser, snapshot);
    parser.in_macro_body = outer_template;
    return body;
}

} // namespace asm_core
