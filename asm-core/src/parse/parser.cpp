#include "asm-core/src/parse/parser.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <optional>

#include "asm-core/src/util/line_chars.hpp"
#include "asm-core/src/parse/direct_line.hpp"
#include "asm-core/src/util/shortcuts.hpp"
#include "host/src/page_mapping.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_core {

namespace {

// Lexes the next line of a line parser up to its Newline, or up to the Eof.
// False when nothing is left to lex.
bool lex_next_line(const Parser& parser) {
    if (!parser.line_lexer) {
        return false;
    }
    // The tokens are read straight into the window's free slots; a line
    // longer than the slots left in a block goes on in the next block. One
    // line is read at a time: the line after it may be one that the
    // statement loop reads directly, without tokens.
    for (;;) {
        std::size_t room = 0;
        Token* const run = parser.tokens.free_run(room);
        const std::size_t count =
            next_line_tokens(*parser.line_lexer, *parser.line_lexer_sink, run, room);
        const TokenTag last = run[count - 1].kind.tag();
        parser.tokens.commit(count);
        if (last == TokenTag::Eof) {
            parser.line_lexer.reset();
            return true;
        }
        if (last == TokenTag::Newline) {
            return true;
        }
    }
}

// Drops a line parser's lines before the statement at the cursor, keeping
// the token just before it: readers look one token back.
void forget_lines_before_cursor(Parser& parser) {
    if (parser.line_lexer_sink == nullptr || parser.cursor < 2) {
        return;
    }
    const std::size_t drop = parser.cursor - 1;
    parser.tokens.drop_front(drop);
    parser.cursor -= drop;
    // The '>' memo holds token indexes.
    parser.angle_scan_from = 1;
    parser.angle_scan_stop = 0;
    parser.angle_scan_found = false;
}

} // namespace

namespace {

// A parser over the tokens with nothing known yet; the builders below add
// the definition table and the known macro names.
void start_parser(Parser& parser, std::vector<Token> tokens, std::string_view file_name,
                  std::string_view source, const ParseOptions& options) {
    // The newline skip of the statement loop needs an Eof to stop at.
    if (tokens.empty() || !tokens.back().kind.is(TokenTag::Eof)) {
        std::uint32_t end = tokens.empty() ? 0 : tokens.back().end;
        tokens.push_back(Token{TokenKind(TokenTag::Eof), end, end});
    }
    parser.tokens.assign(std::move(tokens));
    parser.file_name = file_name;
    parser.source = source;
    parser.options = options;
}

} // namespace

Parser new_parser(std::vector<Token> tokens, std::string_view file_name, std::string_view source,
                  const ParseOptions& options) {
    Parser parser;
    start_parser(parser, std::move(tokens), file_name, source, options);
    parser.definitions = new_definition_table();
    parser.known_macros = std::make_shared<NameSet>();
    parser.owns_known_macros_ = true;
    return parser;
}

Parser new_line_parser(std::string_view source, std::string_view file_name,
                       const IncludeScanFlags& scan_flags, const ParseOptions& options,
                       Diagnostics& lexer_sink) {
    Parser parser = new_parser({}, file_name, source, options);
    parser.tokens.clear();
    parser.line_lexer = new_lexer_state(source, file_name, scan_flags);
    parser.line_lexer_sink = &lexer_sink;
    return parser;
}

Parser new_parser_with_context(std::vector<Token> tokens, std::string_view file_name,
                               std::string_view source, const ParseOptions& options,
                               std::span<const std::pair<std::string_view, std::uint8_t>> aliases,
                               MacroNameSnapshot macro_names, DefinitionTable definitions) {
    // Built in place, with no table or set made only to be replaced: a pass
    // builds one of these for every expansion text.
    Parser parser;
    start_parser(parser, std::move(tokens), file_name, source, options);
    parser.definitions = definitions ? std::move(definitions) : new_definition_table();
    for (const auto& [name, code] : aliases) {
        parser.register_aliases.insert_or_assign(std::string(name), code);
    }
    if (macro_names) {
        set_known_macros(parser, std::move(macro_names));
    } else {
        parser.known_macros = std::make_shared<NameSet>();
        parser.owns_known_macros_ = true;
    }
    return parser;
}

Parser with_name_set(Parser parser, OpsynAliasMap aliases) {
    parser.opsyn_aliases = std::move(aliases);
    return parser;
}

Parser with_setstr_state(Parser parser, DefinitionTable table) {
    parser.definitions = std::move(table);
    return parser;
}

Parser with_label_scope(Parser parser, std::string_view scope) {
    parser.label_scope = std::string(scope);
    return parser;
}

const Token& peek_token_past_window(const Parser& parser, std::size_t index) noexcept {
    while (index >= parser.tokens.size() && lex_next_line(parser)) {
    }
    return index < parser.tokens.size() ? parser.tokens[index] : end_of_tokens;
}

const Token& token_past_run(const Parser& parser, std::size_t index) noexcept {
    return index < parser.tokens.size() ? parser.tokens[index] : end_of_tokens;
}

const Token& peek_token_past_run(const Parser& parser, std::size_t index) noexcept {
    return index < parser.tokens.size() ? parser.tokens[index]
                                        : peek_token_past_window(parser, index);
}

void advance_at_window_end(Parser& parser) noexcept {
    assert(parser.cursor < parser.tokens.size());
    if (parser.cursor + 1 >= parser.tokens.size()) {
        lex_next_line(parser);
    }
    if (parser.cursor + 1 < parser.tokens.size()) {
        ++parser.cursor;
    }
}

std::optional<std::string_view> checked_source_text(std::string_view source, std::uint32_t start,
                                                    std::uint32_t end) noexcept {
    if (start > end || end > source.size()) {
        return std::nullopt;
    }
    auto on_boundary = [&](std::uint32_t offset) {
        return offset == source.size() ||
               !atari_text::utf8::is_continuation(static_cast<std::uint8_t>(source[offset]));
    };
    if (!on_boundary(start) || !on_boundary(end)) {
        return std::nullopt;
    }
    return source.substr(start, end - start);
}

bool blank_before_offset(std::string_view source, std::uint32_t offset) noexcept {
    if (offset == 0 || offset > source.size()) {
        return false;
    }
    char c = source[offset - 1];
    return c == ' ' || c == '\t';
}

void report_poisoned_lock(const DefinitionTable& table, std::string_view file_name,
                          Diagnostics& sink) {
    bool poisoned = false;
    {
        auto guard = lock_definitions(table);
        poisoned = guard->lock_poisoned_seen;
        guard->lock_poisoned_seen = false;
    }
    if (poisoned) {
        report(sink, ReportLevel::Error, WarningCategory::Internal, {file_name, 0, 0},
               "internal: SETSTR state lock was poisoned");
    }
}

namespace {

// What a sink held when marked: `holds` while nothing was reported since.
struct SinkMark {
    std::size_t records = 0;
    std::uint64_t suppressed = 0;
    std::uint64_t overflow = 0;
    bool had_error = false;

    explicit SinkMark(const Diagnostics& sink) noexcept
        : records(sink.records.size()),
          suppressed(sink.suppressed_count),
          overflow(sink.overflow_count),
          had_error(sink.had_error) {}
    bool holds(const Diagnostics& sink) const noexcept {
        return sink.records.size() == records && sink.suppressed_count == suppressed &&
               sink.overflow_count == overflow && sink.had_error == had_error;
    }
};

// The room of a large statement list is first held to system pages: on
// sources whose statements the feed takes out as pass 1 runs, only the part
// they held at once is touched. Where the list keeps its statements (data
// lines, which pass 1 is not finished with), each of those pages costs a
// fault of its own. So each large page of the room is looked at once, when
// the list is about to reach it, and is offered large pages where the list,
// growing over the rest of the source as it grew over the part read, goes
// past its end: it then costs one fault where its system pages would cost
// one each.
class ListPageOffers {
public:
    explicit ListPageOffers(const StatementList& list) noexcept
        : room_(list.data()),
          room_bytes_(list.capacity() * sizeof(Statement)),
          active_(room_bytes_ >= 2 * host::large_page_bytes &&
                  shortcut_enabled(Shortcut::LargePages)) {
        // Pages are looked at from the first large-page boundary of the
        // room: the part before it is no whole large page.
        const auto start = reinterpret_cast<std::uintptr_t>(room_);
        constexpr std::uintptr_t page = host::large_page_bytes;
        looked_ = static_cast<std::size_t>(((start + page - 1) & ~(page - 1)) - start);
    }

    // The list's size at which to look again: a direct run stops there.
    std::size_t next_look() const noexcept {
        if (!active_) {
            return no_line_limit;
        }
        // The first size whose fill comes within half a page of it.
        constexpr std::size_t half = host::large_page_bytes / 2;
        return looked_ < half ? 0 : (looked_ - half) / sizeof(Statement) + 1;
    }

    // `read` of the source's `total` units are parsed.
    void look(const StatementList& list, std::size_t read, std::size_t total) noexcept {
        if (!active_) {
            return;
        }
        if (list.data() != room_) {
            active_ = false;
            return;
        }
        constexpr std::size_t page = host::large_page_bytes;
        const std::size_t filled = list.size() * sizeof(Statement);
        while (filled + page / 2 > looked_) {
            const std::size_t next = looked_;
            if (next + page <= room_bytes_ && read != 0 && total != 0) {
                const double reach = static_cast<double>(filled) * static_cast<double>(total) /
                                     static_cast<double>(read);
                // An eighth of a large page to spare: an estimate that the
                // fill ends just past the page is not taken on trust.
                if (reach >= static_cast<double>(next + page + page / 8)) {
                    host::offer_large_pages(
                        reinterpret_cast<unsigned char*>(const_cast<Statement*>(room_)) + next,
                        page);
                }
            }
            looked_ = next + page;
        }
    }

private:
    const Statement* room_;
    std::size_t room_bytes_;
    bool active_;
    std::size_t looked_ = 0;  // bytes of room below the next page to look at
};

// How far the parse has read: units read and the units of the whole text.
std::pair<std::size_t, std::size_t> parse_progress(const Parser& parser) noexcept {
    if (parser.line_lexer) {
        return {parser.line_lexer->pos, parser.line_lexer->text.size()};
    }
    return {parser.cursor, parser.tokens.size()};
}

// The statement loop; `Fed`: whether a feed is shown the statements, so
// that the parses of expansion texts pay nothing for it.
template <bool Fed>
ParsedStatements parse_statement_loop(Parser& parser, Diagnostics& sink, StatementFeed* feed) {
    ParsedStatements result;
    std::optional<SinkMark> sink_before;
    std::optional<SinkMark> lexer_before;
    if constexpr (Fed) {
        sink_before.emplace(sink);
        if (parser.line_lexer_sink != nullptr) {
            lexer_before.emplace(*parser.line_lexer_sink);
        }
    }
    std::size_t feed_at = StatementFeed::interval;
    // Between two statements: the list holds whole statements only.
    auto offer = [&] {
        if constexpr (Fed) {
            if (feed == nullptr || result.statements.size() < feed_at) {
                return;
            }
            const bool clean = sink_before->holds(sink) && parser.diagnostics.records.empty() &&
                               (!lexer_before || lexer_before->holds(*parser.line_lexer_sink));
            if (!feed->parsed(result.statements, clean)) {
                feed = nullptr;
                parser.fed = false;
            }
            // Counted from what the feed left: it may take statements out.
            feed_at = result.statements.size() + StatementFeed::interval;
        }
    };
    // Runs of lines read directly stop where the feed is next shown the
    // list, while there is a feed to show it.
    std::optional<ListPageOffers> page_offers;
    auto run_limit = [&] {
        const std::size_t pages = page_offers ? page_offers->next_look() : no_line_limit;
        if constexpr (Fed) {
            return std::min(feed != nullptr ? feed_at : no_line_limit, pages);
        }
        return pages;
    };
    auto look_at_pages = [&] {
        if (page_offers && result.statements.size() >= page_offers->next_look()) {
            const auto [read, total] = parse_progress(parser);
            page_offers->look(result.statements, read, total);
        }
    };
    // About one statement per line: reserving once spares the list its
    // copies while it grows, and the peak of old and new storage side by side.
    const std::size_t lines =
        parser.line_lexer_sink != nullptr
            ? count_line_feeds(parser.source)
            : static_cast<std::size_t>(std::count_if(
                  parser.tokens.begin(), parser.tokens.end(),
                  [](const Token& token) { return token.kind.is(TokenTag::Newline); }));
    result.statements.reserve(lines + 1);
    // The feed takes statements out as pass 1 runs: of a large list's room
    // only the part the statements held at once reached is touched.
    if (const std::size_t bytes = result.statements.capacity() * sizeof(Statement);
        bytes >= host::large_page_bytes) {
        host::prefer_system_pages(result.statements.data(), bytes);
        page_offers.emplace(result.statements);
    }
    if constexpr (Fed) {
        parser.fed = feed != nullptr;
        parser.own_source = true;
    }
    // A line parser has lexed nothing yet: its first lines are read
    // directly where they are plain, and the tokens start after them.
    if (parser.line_lexer_sink != nullptr) {
        parse_direct_first_lines(parser, result.statements, run_limit());
        if (parser.tokens.size() == 0) {
            lex_next_line(parser);
        }
    }
    for (;;) {
        // Plain instruction lines after the last line held are read
        // directly, up to one that is not, which the tokens then read; a
        // line after a lexing error is not read at all.
        while (current_token(parser).kind.is(TokenTag::Newline)) {
            const bool lexing_failed =
                parser.line_lexer_sink != nullptr && parser.line_lexer_sink->had_error;
            if (!lexing_failed) {
                const std::size_t limit = run_limit();
                parse_direct_lines(parser, result.statements, limit);
                // A run stopped at the feed's count or at the list's next
                // page goes on from the Newline it holds once the feed has
                // seen the list and the page was looked at.
                if (result.statements.size() >= limit) {
                    look_at_pages();
                    offer();
                    continue;
                }
            }
            advance(parser);
        }
        if (current_token(parser).kind.is(TokenTag::Eof) ||
            (parser.line_lexer_sink != nullptr && parser.line_lexer_sink->had_error)) {
            break;
        }
        offer();
        look_at_pages();
        forget_lines_before_cursor(parser);
        if (!parse_top_statement_into(parser, sink, result.statements)) {
            continue;
        }
        // Nothing after END is parsed, and END itself is not kept.
        if (result.statements.back().kind() == StatementKind::End) {
            result.statements.pop_back();
            break;
        }
    }
    extend_diagnostics(sink, parser.diagnostics.records);
    report_poisoned_lock(parser.definitions, parser.file_name, sink);
    result.completed = !parser.incomplete;
    result.open_blocks = std::move(parser.open_blocks);
    return result;
}

} // namespace

ParsedStatements parse_statements(Parser&& parser, Diagnostics& sink) {
    return parse_statement_loop<false>(parser, sink, nullptr);
}

ParsedStatements parse_statements(Parser&& parser, Diagnostics& sink, StatementFeed* feed) {
    if (feed == nullptr) {
        return parse_statement_loop<false>(parser, sink, nullptr);
    }
    return parse_statement_loop<true>(parser, sink, feed);
}

StatementList parse_statement_list(Parser&& parser, Diagnostics& sink) {
    return parse_statements(std::move(parser), sink).statements;
}

std::optional<std::uint8_t> lookup_register_alias(const Parser& parser, std::string_view name) {
    if (parser.register_aliases.empty()) {
        return std::nullopt;
    }
    if (auto it = parser.register_aliases.find(name); it != parser.register_aliases.end()) {
        return it->second;
    }
    for (const auto& [alias, code] : parser.register_aliases) {
        if (equal_ignoring_ascii_case(alias, name)) {
            return code;
        }
    }
    return std::nullopt;
}

void set_register_alias(Parser& parser, std::string_view name, std::uint8_t code) {
    erase_name(parser.register_aliases, name);
    parser.register_aliases.emplace(std::string(name), code);
}

void set_known_macros(Parser& parser, MacroNameSnapshot macro_names) {
    parser.known_macros = std::move(macro_names);
    parser.owns_known_macros_ = false;
}

NameSet& known_macros_for_update(Parser& parser) {
    // The set is changed in place only when this parser made it and no one
    // else holds it; otherwise the parser takes a copy of its own first.
    if (!parser.known_macros || !parser.owns_known_macros_ || parser.known_macros.use_count() > 1) {
        parser.known_macros = parser.known_macros ? std::make_shared<NameSet>(*parser.known_macros)
                                                  : std::make_shared<NameSet>();
        parser.owns_known_macros_ = true;
    }
    // Made by this parser as a non-const set, so changing it is sound.
    return const_cast<NameSet&>(*parser.known_macros);
}

void add_known_macro(Parser& parser, std::string_view upper_name) {
    if (parser.known_macros && contains_name(*parser.known_macros, upper_name)) {
        return;
    }
    known_macros_for_update(parser).emplace(upper_name);
}

const NameSet& known_macro_set(const Parser& parser) noexcept {
    static const NameSet none;
    return parser.known_macros ? *parser.known_macros : none;
}

StringValue clone_string_value(const StringValue& value) {
    return value;
}

StatementList wrap_statement_kinds(std::vector<StatementBody> kinds, const Parser& parser) {
    StatementList statements;
    statements.reserve(kinds.size());
    ExprSpan span = current_span(parser);
    for (StatementBody& body : kinds) {
        statements.emplace_back(std::move(body), Label{}, span.start, span.end);
    }
    return statements;
}

StatementList optional_statement_list(std::optional<Statement> statement) {
    StatementList statements;
    if (statement) {
        statements.push_back(std::move(*statement));
    }
    return statements;
}

void add_defined_label(Parser& parser, const ScopedName& name) {
    // Without a snapshot held nothing needs to know whether the name is
    // new: the set indexes it only when asked.
    if (parser.label_journal_holders == 0) {
        parser.defined_labels.add(name);
    } else if (parser.defined_labels.insert(name)) {
        parser.label_journal.push_back(name);
    }
}

void merge_label_set(LabelSet& target, const LabelSet& source) {
    for (const ScopedName& name : source) {
        target.insert(name);
    }
}

void merge_name_set(NameSet& target, const NameSet& source) {
    target.reserve(target.size() + (target.empty() ? source.size() : source.size() / 2));
    for (const std::string& name : source) {
        insert_name(target, name);
    }
}

} // namespace asm_core
