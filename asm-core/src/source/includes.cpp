#include "asm-core/src/source/includes.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/source/include_lines.hpp"
#include "asm-core/src/util/line_chars.hpp"
#include "fs/src/traits.hpp"
#include "host/src/page_mapping.hpp"

namespace asm_core {

namespace {

std::uint32_t saturate_u32(std::uint64_t value) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

SharedText share(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// Follows block comments and double-quoted strings through one line of a
// dialect with C-style comments, updating the frame's carried state. Answers
// the line with its block comments removed (each "/*...*/" becomes one
// blank); text inside a string carried over from the line before is dropped.
std::string strip_block_comments(std::string_view line, IncludeFrame& frame,
                                 const IncludeScanFlags& flags) {
    const std::size_t n = line.size();
    bool in_comment = frame.in_comment;
    bool in_string = frame.in_string;
    char quote = '"';
    std::string out;
    std::size_t copy_start = in_string ? n : 0;
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return k < n ? line[k] : '\0'; };
    while (i < n) {
        const char c = line[i];
        if (in_comment) {
            if (c == '*' && at(i + 1) == '/') {
                out.push_back(' ');
                copy_start = i + 2;
                in_comment = false;
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        if (in_string) {
            if (flags.escaped_strings != 0 && c == '\\') {
                i += 2;
            } else if (c == quote && at(i + 1) == quote) {
                i += 2;
            } else if (c == quote) {
                in_string = false;
                if (copy_start == n) copy_start = i + 1;
                ++i;
            } else {
                ++i;
            }
            continue;
        }
        const char next = at(i + 1);
        const bool after_space = i == 0 || is_line_blank(line[i - 1]);
        if (c == '"' || c == '\'') {
            in_string = true;
            quote = c;
            ++i;
        } else if (c == '/' && next == '*') {
            out.append(line.substr(copy_start, i - copy_start));
            in_comment = true;
            copy_start = i + 2;
            i += 2;
        } else if ((c == '/' && next == '/' && after_space) ||
                   (c == '*' && after_space && flags.star_comment_lines != 0) ||
                   (c == '/' && flags.slash_comments != 0 && next != '*' && next != '/') ||
                   c == ';' || c == '|') {
            break;  // the rest of the line is a comment the lexer skips itself
        } else {
            ++i;
        }
    }
    const bool in_double_string = in_string && quote == '"';
    if (!in_comment && !in_double_string && copy_start < n) {
        out.append(line.substr(copy_start));
    }
    frame.in_comment = in_comment;
    frame.in_string = in_double_string;
    return out;
}

ExpandedLine emit_expanded_line(IncludeExpander& expander, SharedText owner,
                                std::string_view text, std::size_t start, std::size_t end,
                                const SharedText& file, std::uint32_t line) {
    const bool same_file = expander.last_file != nullptr &&
                           (expander.last_file == file || *expander.last_file == *file);
    if (!same_file || line != expander.last_line + 1) {
        push_source_segment(expander.map, saturate_u32(expander.flat_offset), *file, line);
    }
    expander.last_file = file;
    expander.last_line = line;
    expander.flat_offset += end > start ? end - start + 1 : 1;
    return ExpandedLine{std::move(owner), text, start, end, file, line};
}

ExpandedLine emit_replacement_line(IncludeExpander& expander, std::string text,
                                   const SharedText& file, std::uint32_t line) {
    SharedText owner = share(std::move(text));
    const std::string_view view = *owner;
    return emit_expanded_line(expander, std::move(owner), view, 0, view.size(), file, line);
}

// A line of the top file as read, or, while the file is rewritten, its
// comment-stripped form.
ExpandedLine emit_source_line(IncludeExpander& expander, std::size_t start, std::size_t end,
                              const std::optional<std::string>& stripped) {
    IncludeFrame& frame = expander.stack.back();
    if (!frame.rewritten) {
        return emit_expanded_line(expander, frame.owner, frame.text, start, end, frame.name,
                                  frame.line);
    }
    frame.rewritten = frame.in_comment;
    std::string text = stripped ? *stripped : std::string(frame.text.substr(start, end - start));
    return emit_replacement_line(expander, std::move(text), frame.name, frame.line);
}

// Where the frame's next include keyword starts, at or after its position.
std::size_t next_include_keyword(IncludeFrame& frame) {
    if (!frame.keyword_searched || frame.next_keyword < frame.position) {
        if (frame.keywords_listed) {
            const auto next = std::ranges::lower_bound(frame.keywords, frame.position);
            frame.next_keyword = next == frame.keywords.end() ? frame.text.size() : *next;
        } else {
            frame.next_keyword = find_include_keyword(frame.text, frame.position);
        }
        frame.keyword_searched = true;
    }
    return frame.next_keyword;
}

// Where the frame's next word of the block tracking may start.
std::size_t next_block_word(IncludeFrame& frame) {
    if (!frame.block_word_searched || frame.next_block_word < frame.position) {
        frame.next_block_word = find_block_word_candidate(frame.text, frame.position);
        frame.block_word_searched = true;
    }
    return frame.next_block_word;
}

// The start of the line holding `at`, not before `from`.
std::size_t line_start_of(std::string_view text, std::size_t from, std::size_t at) {
    if (at <= from) {
        return from;
    }
    const std::size_t terminator = text.find_last_of("\r\n", at - 1);
    return terminator == std::string_view::npos || terminator < from ? from : terminator + 1;
}

// Lines of the frame up to `limit` (a line start, or the text's end) pass
// as read, without the block tracking: one line, or with `pieces` the lines
// up to the first CR in one piece (the flat text ends a CR line with LF, so
// such a line goes out alone).
ExpandedLine emit_lines_as_read(IncludeExpander& expander, std::size_t limit, bool pieces) {
    IncludeFrame& frame = expander.stack.back();
    const std::string_view text = frame.text;
    const std::size_t start = frame.position;
    const std::size_t stop =
        pieces ? std::min(text.substr(0, limit).find('\r', start), limit) : start;
    // Searched back from `stop` to `start` only: a text of CR-ended lines
    // holds no LF, and a search down to its beginning for every line made
    // the whole expansion quadratic.
    const std::size_t piece_lf =
        stop > start ? text.substr(start, stop - start).rfind('\n') : std::string_view::npos;
    const std::size_t last_lf = piece_lf == std::string_view::npos ? piece_lf : start + piece_lf;
    if (last_lf == std::string_view::npos) {
        SourceLineCursor cursor{text, start};
        const SourceLine read = *next_source_line(cursor);
        frame.position = read.next;
        ++frame.line;
        return emit_expanded_line(expander, frame.owner, text, start, start + read.text.size(),
                                  frame.name, frame.line);
    }
    // A piece of the root passed as read can be most of a large source.
    const std::uint32_t lines =
        saturate_u32(count_line_feeds(text.substr(start, last_lf + 1 - start)));
    const std::uint32_t first = frame.line + 1;
    frame.position = last_lf + 1;
    frame.line += lines;
    ExpandedLine piece =
        emit_expanded_line(expander, frame.owner, text, start, last_lf, frame.name, first);
    expander.last_line = frame.line;
    return piece;
}

// Where the lines that pass as read end: the rest of the root once it holds
// no include keyword (nothing after it can be changed by what its lines open
// or close), else the line holding the next include keyword or word of the
// block tracking. Lines are looked at one by one while an include waits to
// be settled, or while comments are followed across lines.
std::size_t lines_as_read_end(const IncludeExpander& expander, IncludeFrame& frame) {
    if (frame.rewritten) {
        return frame.position;
    }
    const std::size_t keyword = next_include_keyword(frame);
    if (keyword == frame.text.size() && expander.stack.size() == 1) {
        return keyword;
    }
    if (!expander.pending_deferred.empty() || expander.flags.gnu_comments != 0) {
        return frame.position;
    }
    return line_start_of(frame.text, frame.position, std::min(keyword, next_block_word(frame)));
}

// An INCDIR line outside blocks that hold its effect back adds its
// directory to the search.
void note_include_directory(IncludeExpander& expander, const IncludeFrame& frame,
                            std::string_view text) {
    const IncludeBlockState& blocks = expander.blocks;
    if (blocks.in_false_region() || blocks.in_undecided_region() || blocks.macro_depth() != 0 ||
        blocks.in_untouched_repeat()) {
        return;
    }
    if (auto directory = parse_incdir_line(text, expander.flags.star_comment_lines != 0)) {
        std::string joined = join_include_path(include_base_directory(*frame.name), *directory);
        if (expander.files->exists(joined)) {
            expander.include_dirs.push_back(std::move(joined));
        } else {
            expander.include_dirs.emplace_back(*directory);
        }
    }
}

// Where the lines that pass as read end, `limit` as lines_as_read_end
// found it, when the lines of block words before the next include keyword
// are tracked on the way, as the line-by-line road tracks them, instead of
// each going out alone: a source that opens and closes many blocks (REPT,
// macro definitions) between its includes goes out in a few pieces. Only
// lines ended by LF before any CR are tracked here, so that each lies within
// the piece emit_lines_as_read makes next. The caller has checked what
// lines_as_read_end checks before it looks at block words.
std::size_t track_block_lines_as_read(IncludeExpander& expander, IncludeFrame& frame,
                                      std::size_t limit) {
    const std::string_view text = frame.text;
    const std::size_t keyword = next_include_keyword(frame);
    const std::size_t carriage_return = text.substr(0, keyword).find('\r', frame.position);
    const std::size_t bound = std::min(keyword, carriage_return);
    std::size_t walk = limit;
    while (walk < bound) {
        SourceLineCursor cursor{text, walk};
        const SourceLine read = *next_source_line(cursor);
        const std::size_t end = walk + read.text.size();
        if (read.next > bound || end >= text.size() || text[end] != '\n') {
            break;
        }
        const std::string_view trimmed = skip_line_blanks(read.text);
        if (!is_scan_comment_line(trimmed, expander.flags)) {
            expander.blocks.track_line(trimmed);
        }
        note_include_directory(expander, frame, read.text);
        walk = read.next;
        frame.next_block_word = find_block_word_candidate(text, walk);
        frame.block_word_searched = true;
        walk = line_start_of(text, walk, std::min(keyword, frame.next_block_word));
    }
    return walk;
}

// One line, or with `pieces` set possibly several lines passed as read.
std::optional<ExpandedLine> next_expanded_piece(IncludeExpander& expander, bool expand,
                                                bool pieces);

} // namespace

bool preset_default_for_dialect(Dialect dialect) noexcept {
    switch (dialect) {
    case Dialect::Gas:
    case Dialect::Madmac:
    case Dialect::Rmac:
    case Dialect::Genpc:
        return false;
    default:
        return true;
    }
}

std::string_view expanded_line_text(const ExpandedLine& line) {
    return line.text.substr(line.start, line.end - line.start);
}

bool has_include_once_option(std::string_view text) {
    if (!contains_ignoring_ascii_case(text, "inconce", 0)) {
        return false;
    }
    SourceLineCursor cursor{text};
    while (auto line = next_source_line(cursor)) {
        std::string_view rest = line->text;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        constexpr std::size_t length = 11;  // "opt inconce"
        if (rest.size() < length || !equal_ignoring_ascii_case(rest.substr(0, 3), "opt") ||
            !equal_ignoring_ascii_case(rest.substr(4, 7), "inconce")) {
            continue;
        }
        if (rest[3] == '\t') {
            return true;
        }
        if (rest[3] == ' ') {
            if (rest.size() == length) return true;
            const char after = rest[length];
            if (after == ' ' || after == '\t' || after == ';' || after == '*') return true;
        }
    }
    return false;
}

bool is_scan_comment_line(std::string_view trimmed, const IncludeScanFlags& flags) {
    if (trimmed.empty()) {
        return false;
    }
    const char first = trimmed.front();
    if (first == ';' || (first == '*' && flags.star_comment_lines != 0)) {
        return true;
    }
    if (flags.gnu_comments != 0 && (first == '|' || trimmed.starts_with("/*"))) {
        return true;
    }
    if (trimmed.starts_with("//") || (flags.slash_comments != 0 && first == '/')) {
        return true;
    }
    if (flags.hash_lines != 0 && first == '#') {
        return !parse_include_line(trimmed, flags.star_comment_lines != 0).has_value();
    }
    return flags.brace_tokens == 0 && (first == '{' || first == '}');
}

std::optional<std::string> close_comment_prefix(bool close_comment,
                                                std::optional<std::string_view> prefix) {
    if (!close_comment) {
        if (!prefix) return std::nullopt;
        return std::string(*prefix);
    }
    if (!prefix) {
        return std::string("*/");
    }
    return fmt::format("*/ {}", *prefix);
}

void enter_include_file(IncludeExpander& expander, SharedText owner, std::string_view text,
                        std::string_view name) {
    // A NUL or Ctrl-Z ends the file where the lexer would end its input (not
    // inside a string or comment).
    char cut_before_text = 0;
    if (text.find('\0') != std::string_view::npos || text.find('\x1A') != std::string_view::npos) {
        Diagnostics scratch;
        LexerState state = new_lexer_state(text, name, expander.flags);
        Token token;
        do {
            token = next_token(state, scratch);
        } while (!token.kind.is(TokenTag::Eof));
        // Blanks and NUL or Ctrl-Z padding after the end are a file's usual
        // tail; anything else was most likely meant to be assembled.
        const std::string_view rest = text.substr(std::min<std::size_t>(token.start, text.size()));
        if (!rest.empty() && rest.find_first_not_of(std::string_view(" \t\r\n\f\v\0\x1A", 8)) !=
                                 std::string_view::npos) {
            cut_before_text = rest.front() == '\0' ? 'N' : 'Z';
        }
        text = text.substr(0, token.start);
    }
    // The option and every include keyword hold "in" or "ge": one search
    // for those pairs lists the file's include keywords and tells whether
    // "inconce" stands anywhere, so that neither is searched for again. A
    // text holding very many of the pairs is searched as it is read.
    constexpr std::size_t most_pairs = 1u << 16;
    std::vector<std::uint32_t> keywords;
    bool listed = text.size() <= std::numeric_limits<std::uint32_t>::max();
    bool names_option = !listed;
    std::size_t pairs = 0;
    for (std::size_t at = listed ? find_either_pair(text, 0, 'g', 'e', 'i', 'n') : text.size();
         at < text.size(); at = find_either_pair(text, at + 1, 'g', 'e', 'i', 'n')) {
        if (++pairs > most_pairs) {
            listed = false;
            names_option = true;
            keywords.clear();
            break;
        }
        if (is_include_keyword_at(text, at)) {
            keywords.push_back(static_cast<std::uint32_t>(at));
        } else if (equal_ignoring_ascii_case(text.substr(at, 7), "inconce")) {
            names_option = true;
        }
    }
    if (names_option && !expander.blocks.in_false_region() &&
        !expander.blocks.in_undecided_region() && has_include_once_option(text)) {
        if (!expander.include_once) {
            expander.include_once.emplace();
        }
        insert_name(*expander.include_once, name);
    }
    IncludeFrame frame;
    frame.keywords = std::move(keywords);
    frame.keywords_listed = listed;
    frame.owner = std::move(owner);
    frame.text = text;
    frame.name = share(std::string(name));
    frame.cut_before_text = cut_before_text;
    expander.stack.push_back(std::move(frame));
}

IncludeExpander new_include_expander(const fs::FileSystem& files, std::string_view root_text,
                                     std::string_view root_name,
                                     std::span<const std::string> include_dirs,
                                     std::span<const PathMapping> path_map,
                                     const IncludeScanFlags& flags, Diagnostics sink,
                                     IncludeOnceSet include_once) {
    IncludeExpander expander;
    expander.files = &files;
    expander.include_dirs = include_search_directories(root_name, include_dirs);
    expander.path_map.assign(path_map.begin(), path_map.end());
    expander.sink = std::move(sink);
    expander.include_once = std::move(include_once);
    expander.flags = flags;
    expander.repeated_bytes_budget = expansion_budget_for(root_text.size());
    push_source_segment(expander.map, 0, root_name, 1);
    enter_include_file(expander, nullptr, root_text, root_name);
    expander.last_file = expander.stack.back().name;
    expander.last_line = 0;
    return expander;
}

std::optional<ExpandedLine> next_expanded_line(IncludeExpander& expander, bool expand) {
    return next_expanded_piece(expander, expand, false);
}

std::optional<ExpandedLine> next_expanded_lines(IncludeExpander& expander, bool expand) {
    return next_expanded_piece(expander, expand, true);
}

namespace {

std::optional<ExpandedLine> next_expanded_piece(IncludeExpander& expander, bool expand,
                                                bool pieces) {
    const IncludeScanFlags& flags = expander.flags;
    const bool star_comments = flags.star_comment_lines != 0;
    IncludeBlockState& blocks = expander.blocks;
    while (!expander.stack.empty() && !expander.stopped) {
        IncludeFrame& frame = expander.stack.back();
        if (frame.position >= frame.text.size()) {
            if (frame.cut_before_text != 0) {
                const std::uint32_t at = saturate_u32(expander.flat_offset);
                report(expander.sink, ReportLevel::Warning, WarningCategory::FileIo,
                       {*frame.name, at, at},
                       fmt::format("the text ends at a {} byte; what follows it is ignored",
                                   frame.cut_before_text == 'N' ? "NUL" : "Ctrl-Z"));
            }
            expander.stack.pop_back();
            continue;
        }
        std::size_t limit = lines_as_read_end(expander, frame);
        if (pieces && limit < frame.text.size() && !frame.rewritten &&
            expander.pending_deferred.empty() && flags.gnu_comments == 0) {
            limit = track_block_lines_as_read(expander, frame, limit);
        }
        if (frame.position < limit) {
            return emit_lines_as_read(expander, limit, pieces);
        }
        const std::size_t keyword = next_include_keyword(frame);
        SourceLineCursor cursor{frame.text, frame.position};
        const SourceLine read = *next_source_line(cursor);
        frame.position = read.next;
        ++frame.line;
        const std::string_view line = read.text;
        const std::size_t start = read.start;
        const std::size_t end = read.start + line.size();
        const bool started_in_comment = frame.in_comment;
        const bool rewritten_before = frame.rewritten;

        std::optional<std::string> stripped;
        if (flags.gnu_comments != 0) {
            const std::string_view trimmed = skip_line_blanks(line);
            const bool may_open = line.find("/*") != std::string_view::npos ||
                                  line.find('"') != std::string_view::npos;
            if (frame.in_comment || frame.in_string ||
                (may_open && (trimmed.starts_with("/*") || !is_scan_comment_line(trimmed, flags)))) {
                stripped = strip_block_comments(line, frame, flags);
            }
        }
        const std::string_view text = stripped ? std::string_view(*stripped) : line;
        const std::string_view trimmed_text = skip_line_blanks(text);

        if (!is_scan_comment_line(trimmed_text, flags)) {
            const bool block_keyword = blocks.track_line(trimmed_text);
            if (!block_keyword && !trimmed_text.empty() && !blocks.in_false_region() &&
                !blocks.in_untouched_repeat() && !expander.pending_deferred.empty() &&
                !parse_incdir_line(text, star_comments) && !parse_include_line(text, star_comments)) {
                expander.settled_deferred.merge(expander.pending_deferred);
                expander.pending_deferred.clear();
            }
        }

        note_include_directory(expander, frame, text);

        std::optional<IncludeLine> include;
        if (expand && keyword < end) {
            include = parse_include_line(text, star_comments);
        }
        if (!include) {
            return emit_source_line(expander, start, end, stripped);
        }

        // The directive line when it is dropped: empty, or "*/" when a
        // comment open before it must stay closed for the lexer.
        auto replace_line = [&]() {
            IncludeFrame& top = expander.stack.back();
            top.rewritten = top.in_comment;
            std::string replacement =
                close_comment_prefix(started_in_comment && !rewritten_before, std::nullopt)
                    .value_or(std::string());
            return emit_replacement_line(expander, std::move(replacement), top.name, top.line);
        };
        auto report = [&](Severity severity, WarningCategory category, std::string message) {
            const std::uint32_t at = saturate_u32(expander.flat_offset);
            push_diagnostic(
                expander.sink,
                make_diagnostic(severity, category, {*frame.name, at, at + 1}, std::move(message)));
        };

        std::optional<std::string> resolved =
            resolve_include_path(*expander.files, include_base_directory(*frame.name),
                                 expander.include_dirs, expander.path_map, include->path);
        if (resolved) {
            expander.dependencies.insert(clean_include_path(*resolved));
        }
        // Left to the pass driver: inside a macro body, a repeat block that
        // is not assembled, or a conditional only the assembly can decide.
        auto defer = [&](bool pending) {
            if (pending && resolved) {
                insert_name(expander.pending_deferred, *resolved);
            }
            return emit_source_line(expander, start, end, stripped);
        };
        if (blocks.macro_depth() > 0) {
            return defer(true);
        }
        if (blocks.in_untouched_repeat()) {
            return defer(false);
        }
        if (blocks.in_false_region()) {
            return replace_line();
        }
        if (blocks.in_undecided_region()) {
            return defer(true);
        }

        // A file entered before is not read again: its text is shared.
        SharedText included;
        bool entered_before = false;
        std::optional<fs::IoError> unreadable;
        if (resolved) {
            if (const auto known = expander.entered_files.find(*resolved);
                known != expander.entered_files.end()) {
                included = known->second;
                entered_before = true;
            } else if (auto text = read_decoded_file(*expander.files, *resolved)) {
                included = share(std::move(*text));
            } else if (text.error().kind() == fs::IoErrorKind::FileTooLarge ||
                       text.error().kind() == fs::IoErrorKind::InvalidData) {
                // Found, but too large or not text: said so, not "not found".
                unreadable = std::move(text.error());
            }
        }
        if (!included) {
            if (blocks.conditional_depth() > 0 && !include->hash_form) {
                // The pass driver decides once the conditional is assembled.
                return emit_source_line(expander, start, end, stripped);
            }
            if (include->hash_form) {
                // A skipped source include changes what is assembled, so it
                // is never silent: an error when the category asks for one,
                // else a warning.
                const bool as_error =
                    expander.sink.levels[WarningCategory::ParserHeuristic] >= category_error;
                report(as_error ? Severity::Error : Severity::Warning,
                       WarningCategory::ParserHeuristic,
                       fmt::format("#include '{}': file not found; skipped", include->path));
            } else if (unreadable) {
                report(Severity::Error, WarningCategory::FileIo,
                       unreadable_include_message(*resolved, include->path, *unreadable));
            } else {
                report(Severity::Error, WarningCategory::FileIo,
                       fmt::format("cannot find include file '{}'", include->path));
            }
            return replace_line();
        }
        if (contains_name(expander.settled_deferred, *resolved) &&
            (expander.include_once || has_include_once_option(*included))) {
            return emit_source_line(expander, start, end, stripped);
        }
        if (expander.include_once && !insert_name(*expander.include_once, *resolved)) {
            return replace_line();
        }
        if (expander.stack.size() > include_depth_limit) {
            report(Severity::Error, WarningCategory::FileIo,
                   "include depth limit exceeded (circular include?)");
            expander.stopped = true;
            return replace_line();
        }
        if (!entered_before) {
            expander.entered_files.emplace(*resolved, included);
        } else {
            expander.repeated_bytes += included->size();
            expander.repeated_entries += 1;
            if (expander.repeated_bytes > expander.repeated_bytes_budget ||
                expander.repeated_entries > repeated_include_entries) {
                report(Severity::Error, WarningCategory::FileIo,
                       fmt::format("include expansion too large (more than {} repeated includes "
                                   "or {} MiB of repeated text)",
                                   repeated_include_entries,
                                   expander.repeated_bytes_budget >> 20));
                expander.stopped = true;
                return replace_line();
            }
        }

        frame.rewritten = frame.in_comment;
        const bool close_comment = started_in_comment && !rewritten_before;
        const SharedText directive_file = frame.name;
        const std::uint32_t directive_line = frame.line;
        const std::string_view included_text = *included;
        enter_include_file(expander, std::move(included), included_text, *resolved);
        if (auto prefix = close_comment_prefix(close_comment, include->label_prefix)) {
            return emit_replacement_line(expander, std::move(*prefix), directive_file,
                                         directive_line);
        }
    }
    return std::nullopt;
}

} // namespace

FinishedExpansion finish_include_expansion(IncludeExpander&& expander) {
    return FinishedExpansion{std::move(expander.map), std::move(expander.sink),
                             std::move(expander.include_once)};
}

namespace {

// The flat text is built only from the first line that differs from the
// source; until then it is the source's first `same` bytes.
IncludeExpansion run_include_expansion(const fs::FileSystem& files, std::string_view source,
                                       std::string_view root_name,
                                       std::span<const std::string> include_dirs,
                                       std::span<const PathMapping> path_map,
                                       const IncludeScanFlags& flags, Diagnostics& sink,
                                       bool share_source,
                                       const std::function<bool(const ExpandedLine&)>* stop,
                                       bool& stopped) {
    Diagnostics taken = std::move(sink);
    sink = new_diagnostics(taken.levels);
    IncludeExpander expander = new_include_expander(files, source, root_name, include_dirs,
                                                    path_map, flags, std::move(taken), std::nullopt);
    std::string flat;
    std::size_t same = 0;
    bool copying = false;
    while (auto line = next_expanded_lines(expander, true)) {
        if (stop != nullptr && (*stop)(*line)) {
            stopped = true;
            break;
        }
        if (!copying) {
            if (line->owner == nullptr && line->text.data() == source.data() &&
                line->start == same && line->end < source.size() && source[line->end] == '\n') {
                same = line->end + 1;
                continue;
            }
            copying = true;
            // Included files usually add a little to the source: room for an
            // eighth more saves a growth that would double the buffer, and
            // room never written costs no memory.
            flat.reserve(source.size() + source.size() / 8 + 4096);
            flat.assign(source.substr(0, same));
        }
        flat.append(expanded_line_text(*line));
        flat.push_back('\n');
    }
    if (copying) {
        // The text is whole: the large page its end reached holds the rest
        // of the room reserved for it, which nothing will write.
        host::release_spare_room(flat.data(), flat.size() + 1, flat.capacity() + 1);
    }
    const bool text_is_source = !copying && same == source.size();
    if (!copying && !text_is_source) {
        flat.assign(source.substr(0, same));
    }
    DependencySet dependencies = std::move(expander.dependencies);
    FinishedExpansion finished = finish_include_expansion(std::move(expander));
    sink = std::move(finished.sink);
    IncludeExpansion expansion{std::move(flat), std::move(finished.map), std::move(dependencies),
                               std::move(finished.include_once)};
    if (text_is_source) {
        if (share_source) {
            expansion.text_is_source = true;
        } else {
            expansion.text.assign(source);
        }
    }
    return expansion;
}

} // namespace

IncludeExpansion expand_includes(const fs::FileSystem& files, std::string_view source,
                                 std::string_view root_name,
                                 std::span<const std::string> include_dirs,
                                 std::span<const PathMapping> path_map,
                                 const IncludeScanFlags& flags, Diagnostics& sink) {
    bool stopped = false;
    return run_include_expansion(files, source, root_name, include_dirs, path_map, flags, sink,
                                 false, nullptr, stopped);
}

IncludeExpansion expand_source_includes(const fs::FileSystem& files, std::string_view source,
                                        std::string_view root_name,
                                        std::span<const std::string> include_dirs,
                                        std::span<const PathMapping> path_map,
                                        const IncludeScanFlags& flags, Diagnostics& sink) {
    bool stopped = false;
    return run_include_expansion(files, source, root_name, include_dirs, path_map, flags, sink,
                                 true, nullptr, stopped);
}

std::optional<IncludeExpansion> expand_source_includes_unless(
    const fs::FileSystem& files, std::string_view source, std::string_view root_name,
    std::span<const std::string> include_dirs, std::span<const PathMapping> path_map,
    const IncludeScanFlags& flags, Diagnostics& sink,
    const std::function<bool(const ExpandedLine&)>& stop) {
    bool stopped = false;
    IncludeExpansion expansion = run_include_expansion(files, source, root_name, include_dirs,
                                                       path_map, flags, sink, true, &stop, stopped);
    if (stopped) {
        return std::nullopt;
    }
    return expansion;
}

std::string_view expansion_text(const IncludeExpansion& expansion, std::string_view source) {
    return expansion.text_is_source ? source : std::string_view(expansion.text);
}

} // namespace asm_core
