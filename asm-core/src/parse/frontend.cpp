/*
 * Turns assembler source text into parsed statements and offers small lexing helpers for single
 * lines. The parse entry points narrow down to the `parse_source_text` overload with a feed, which
 * runs lexer and parser together but keeps their reports in two separate sinks, then merges them
 * so that lexer reports come first. The line helpers go through `lex_privately` instead, so lexing
 * trouble in a line never reaches a caller's sink. Splitting a line builds on the other helpers:
 * `operand_spans` finds byte ranges, `operand_source_text` trims them and `tokenize_snippet` picks
 * out their identifiers.
 */
#include "asm-core/src/parse/frontend.hpp"

#include <algorithm>
#include <utility>

#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/text_queries.hpp"
#include "asm-core/src/util/line_chars.hpp"

namespace asm_core {

namespace {

// Every call starts from a new lexer state, so nothing carries over from one line or fragment to
// the next. Callers get the tokens alone and no sign that an error was reported.
std::vector<Token> lex_privately(std::string_view text, std::string_view file_name,
                                 const IncludeScanFlags& flags) {
    // Diagnostics of a line service are of no interest to anyone.
    Diagnostics discarded = default_diagnostics();
    LexerState state = new_lexer_state(text, file_name, flags);
    return tokenize(state, discarded);
}

} // namespace

ParsedStatements parse_source_text(Dialect dialect, const ParseOptions& options,
                                   std::string_view text, std::string_view file_name,
                                   DefinitionTable definitions,
                                   std::optional<OpsynAliasMap> aliases, Diagnostics& sink) {
    return parse_source_text(dialect, options, text, file_name, std::move(definitions),
                             std::move(aliases), sink, nullptr);
}

ParsedStatements parse_source_text(Dialect dialect, const ParseOptions& options,
                                   std::string_view text, std::string_view file_name,
                                   DefinitionTable definitions,
                                   std::optional<OpsynAliasMap> aliases, Diagnostics& sink,
                                   StatementFeed* feed) {
    const SourceLexSettings settings = source_lex_settings(dialect, options);
    // An error already reported, as one of the lexer's, leaves nothing to parse.
    if (sink.had_error) {
        // The text is still lexed, for its reports alone: the tokens are dropped, while the
        // lexer's messages join the earlier ones in `sink`.
        LexerState state = new_lexer_state(text, file_name, settings.scan_flags);
        tokenize(state, sink);
        return ParsedStatements{};
    }
    // The text is lexed while it is parsed, a line at a time, but the
    // lexer's reports come before the parser's, and a lexing error leaves
    // nothing parsed: the parse reports into a copy of the sink that takes
    // the sink's place when the lexer had nothing to say.
    Diagnostics lexer_sink = new_diagnostics(sink.levels);
    Diagnostics parse_sink = sink;
    // `parse_sink` starts with the records already in `sink`. This count marks where the parser's
    // own records begin, so the merge below doesn't add the earlier ones twice.
    const std::size_t reported_before = sink.records.size();
    Parser parser = new_line_parser(text, file_name, settings.scan_flags, settings.parse_options,
                                    lexer_sink);
    if (definitions) {
        parser = with_setstr_state(std::move(parser), std::move(definitions));
    }
    if (aliases) {
        parser = with_name_set(std::move(parser), std::move(*aliases));
    }
    ParsedStatements parsed = parse_statements(std::move(parser), parse_sink, feed);
    // The lexer fills `lexer_sink` while `parse_statements` runs, so it can be judged only after
    // that call. On this path `parse_sink` already holds the old records followed by the parser's,
    // and can replace `sink` whole.
    if (lexer_sink.records.empty() && !lexer_sink.had_error) {
        sink = std::move(parse_sink);
        return parsed;
    }
    extend_diagnostics(sink, lexer_sink.records);
    // The parse is over by now, so a feed may already have been shown statements that this empty
    // result leaves out.
    if (sink.had_error) {
        return ParsedStatements{};
    }
    const std::span<const Diagnostic> parse_records(parse_sink.records);
    // With 2 records before the call, 1 from the lexer and 3 from the parser, `parse_sink` holds
    // 5; skipping 2 leaves 3, and `sink` ends with 2 + 1 + 3 = 6. The `min` keeps the offset
    // within the span, as `subspan` is undefined beyond its end.
    extend_diagnostics(sink, parse_records.subspan(std::min(reported_before, parse_records.size())));
    return parsed;
}

void report_unterminated_blocks(const ParsedStatements& parsed, std::string_view file_name,
                                Diagnostics& sink) {
    // Sorted in a copy, since `parsed` is const, so that the errors come out in source order by
    // opening statement.
    std::vector<OpenBlock> blocks = parsed.open_blocks;
    std::ranges::sort(blocks, {}, [](const OpenBlock& block) { return block.opening.start; });
    for (const OpenBlock& block : blocks) {
        std::string_view message;
        // There is no default case: a new block kind needs its own message here, or its error
        // would be reported with an empty text.
        switch (block.kind) {
        case OpenBlockKind::Conditional:
            message = "unterminated conditional block (missing ENDC)";
            break;
        case OpenBlockKind::Repeat:
            message = "unterminated repeat block (missing ENDR)";
            break;
        case OpenBlockKind::RepeatUntil:
            message = "unterminated REPEAT block (missing UNTIL)";
            break;
        case OpenBlockKind::Macro:
            message = "unterminated macro definition (missing ENDM)";
            break;
        }
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {file_name, block.opening.start, block.opening.end}, message);
    }
}

ParsedStatements parse_dialect_text(Dialect dialect, std::string_view text,
                                    std::string_view file_name, Diagnostics& sink) {
    return parse_source_text(dialect, dialect_pass_profile(dialect), text, file_name, nullptr,
                             std::nullopt, sink);
}

ParsedStatements parse_gas_text(std::string_view text, std::string_view file_name,
                                Diagnostics& sink) {
    return parse_dialect_text(Dialect::Gas, text, file_name, sink);
}

std::optional<SourceLineParts> split_source_line(std::string_view line,
                                                 std::string_view file_name,
                                                 const IncludeScanFlags& flags) {
    const std::vector<Token> tokens = lex_privately(line, file_name, flags);
    // Reads past the last token as Eof, so the lookahead below needs no length checks on short or
    // empty lines.
    auto tag_at = [&](std::size_t index) {
        return index < tokens.size() ? tokens[index].kind.tag() : TokenTag::Eof;
    };
    std::size_t index = 0;
    // "foo: nop" puts the mnemonic at token 2 and "foo:: nop" at token 3. Without a colon, as in
    // "foo nop", `foo` itself is taken as the mnemonic. A label alone leaves no identifier at the
    // index and gives no result.
    if (tag_at(0) == TokenTag::Ident && tag_at(1) == TokenTag::Colon) {
        index = tag_at(2) == TokenTag::Colon ? 3 : 2;
    }
    if (tag_at(index) != TokenTag::Ident) {
        return std::nullopt;
    }
    SourceLineParts parts;
    parts.mnemonic = tokens[index].kind.text();
    for (const auto& [start, end] : operand_spans(tokens, index + 1)) {
        // Each operand is lexed again from its trimmed text, apart from the rest of the line. A
        // span that yields no text is left out, so later operands move up.
        if (auto text = operand_source_text(line, start, end)) {
            parts.operands.push_back({*text, tokenize_snippet(*text, file_name, flags)});
        }
    }
    return parts;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> operand_spans(std::span<const Token> tokens,
                                                                   std::size_t first) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    if (first >= tokens.size() || ends_line(tokens[first])) {
        return spans;
    }
    // One counter serves all three bracket kinds, and only commas at depth 0 split. "4(a0,d0),d1"
    // gives the spans 0-8 and 9-11, as the comma at offset 4 lies at depth 1.
    int depth = 0;
    std::uint32_t start = tokens[first].start;
    std::uint32_t last_end = start;
    for (std::size_t i = first; i < tokens.size() && !ends_line(tokens[i]); ++i) {
        const Token& token = tokens[i];
        switch (token.kind.tag()) {
        case TokenTag::LParen:
        case TokenTag::LBracket:
        case TokenTag::LBrace:
            ++depth;
            break;
        case TokenTag::RParen:
        case TokenTag::RBracket:
        case TokenTag::RBrace:
            --depth;
            break;
        case TokenTag::Comma:
            if (depth == 0) {
                spans.emplace_back(start, token.start);
                // The next span starts right after the comma, so it can include leading blanks;
                // `operand_source_text` trims them.
                start = token.end;
            }
            break;
        default:
            break;
        }
        last_end = token.end;
    }
    // After a trailing comma `start` and `last_end` are equal, so no span is added. An empty
    // operand between two commas was already recorded in the loop.
    if (last_end > start) {
        spans.emplace_back(start, last_end);
    }
    return spans;
}

std::optional<std::string_view> operand_source_text(std::string_view source, std::uint32_t start,
                                                    std::uint32_t end) {
    std::optional<std::string_view> text = checked_source_text(source, start, end);
    if (!text) {
        return std::nullopt;
    }
    std::string_view trimmed = trim_line_blanks(*text);
    while (trimmed.ends_with(',')) {
        trimmed.remove_suffix(1);
    }
    // Trimmed a second time because removing a comma can expose a blank: "d0 ," becomes "d0 " and
    // then "d0". Text of blanks alone gives an empty view, not nullopt.
    return trim_line_blanks(trimmed);
}

std::vector<std::string_view> tokenize_snippet(std::string_view fragment, std::string_view file_name,
                                               const IncludeScanFlags& flags) {
    std::vector<std::string_view> words;
    for (const Token& token : lex_privately(fragment, file_name, flags)) {
        if (token.kind.is(TokenTag::Ident)) {
            words.push_back(token.kind.text());
        }
    }
    return words;
}

std::vector<TokenizedLine> collect_tokenized_lines(std::span<const std::string_view> lines,
                                                   std::string_view file_name,
                                                   const IncludeScanFlags& flags) {
    std::vector<TokenizedLine> result;
    result.reserve(lines.size());
    for (std::string_view line : lines) {
        // A line without identifiers still gets an entry, so result `i` belongs to line `i`.
        result.push_back({tokenize_snippet(line, file_name, flags), line});
    }
    return result;
}

bool register_list_query_for_dialect(std::string_view line, std::uint32_t position,
                                     Dialect dialect) {
    const ParseOptions options = dialect_pass_profile(dialect);
    // The settings come from `source_lex_settings`, as in `parse_source_text`, so the query
    // follows the same dialect rules as a parse with default options.
    return register_list_contains_position(line, position, source_lex_settings(dialect, options));
}

} // namespace asm_core
