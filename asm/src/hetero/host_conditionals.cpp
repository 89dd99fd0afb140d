/*
 * Follows the 680x0 side of a mixed source line by line: which conditional arms are assembled, and
 * where macro definitions start and end. track_host_conditional lets the host session judge
 * conditions and mirrors the answers in the caller's frame stack. For a macro, begin_macro_capture
 * starts the text and capture_macro_line takes the following lines until it reports the end,
 * unless the capture is already finished on its header line. Brace bodies are rewritten on the
 * way, so both forms end in the same classic text. UNDEFMAC lines go through the real lexer and
 * parser of the dialect.
 */
#include "asm/src/hetero/host_conditionals.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/model/statement.hpp"
#include "host/src/whitespace.hpp"

namespace asm_tool {

namespace {

// Written in place of the source's ENDM line and of the closing brace, so both forms end alike.
constexpr std::string_view captured_endm_line = "        endm\n";

char host_lower(char c) { return asm_core::to_ascii_lower(c); }

// Whether the code holds "el" or "en" in any case: only then can it be an
// ELSE, ELSEIF or ENDIF line.
bool may_switch_arm(std::string_view code) {
    // A cheap filter that may say yes too often: "bra label" passes because of its "el", and
    // parse_host_line then decides. Testing i + 1 keeps empty code out of the loop.
    for (std::size_t i = 0; i + 1 < code.size(); ++i) {
        if (host_lower(code[i]) == 'e') {
            const char next = host_lower(code[i + 1]);
            if (next == 'l' || next == 'n') return true;
        }
    }
    return false;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '$' || c == '@' || c == '_';
}

// "if" at the start of the code, or after a character that cannot be part
// of a name (a dot, a colon, a blank).
bool may_open_conditional(std::string_view code) {
    auto is_if = [&](std::size_t at) {
        return at + 1 < code.size() && host_lower(code[at]) == 'i' &&
               host_lower(code[at + 1]) == 'f';
    };
    if (is_if(0)) return true;
    if (code.size() < 3) return false;
    for (std::size_t i = 1; i + 1 < code.size(); ++i) {
        // "endif" and "elseif" fail here because a letter stands before their "if"; ".if" and
        // "a:ifd" pass. A name such as "iffy" passes as well and is left to the host to judge.
        if (is_if(i) && !is_name_char(code[i - 1])) return true;
    }
    return false;
}

bool frames_active(std::span<const ConditionalFrame> frames) {
    // An empty stack counts as active, and one inactive frame at any depth switches off all that
    // is nested in it.
    return std::ranges::all_of(frames, [](const ConditionalFrame& frame) {
        return frame.active != 0;
    });
}

// Walks a code text with the quote state of "..." and '...': calls `visit`
// with each character and whether it stands outside quotes.
template <typename Visit>
void walk_quoted(std::string_view code, Visit visit) {
    // The quote state lasts for one call, so an unclosed quote ends with the code text. A doubled
    // quote closes and reopens the string, which leaves a brace after it quoted. The visitor
    // returns false to stop the walk.
    char quote = 0;
    for (const char c : code) {
        if (quote != 0) {
            if (c == quote) quote = 0;
            if (!visit(c, false)) return;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            if (!visit(c, false)) return;
            continue;
        }
        if (!visit(c, true)) return;
    }
}

std::size_t first_open_brace(std::string_view code) {
    std::size_t index = 0;
    std::size_t found = std::string_view::npos;
    // For the code "{" { the result is 4, not 1, because the first brace is quoted; npos means
    // there is none.
    walk_quoted(code, [&](char c, bool outside) {
        if (outside && c == '{') {
            found = index;
            return false;
        }
        ++index;
        return true;
    });
    return found;
}

bool has_brace(std::string_view code) {
    bool found = false;
    walk_quoted(code, [&](char c, bool outside) {
        // Overwritten for each character, which works because the walk stops at the first hit.
        found = outside && (c == '{' || c == '}');
        return !found;
    });
    return found;
}

}  // namespace

void push_conditional_frame(ConditionalStack& frames, std::uint8_t active, std::uint8_t taken) {
    frames.push_back({active, taken});
}

bool track_host_conditional(asm_core::HostSession& host, ConditionalStack& frames,
                            std::string_view line) {
    // While the host holds unfinished text, the line is not taken as a conditional.
    if (!host.pending_text.empty()) return false;
    const auto code = mixed_code_part(line);
    if (!code || code->size() == 1) return false;
    const bool all_active = frames_active(frames);
    if (may_switch_arm(*code)) {
        const asm_core::HostLineHead head = asm_core::parse_host_line(host, line, all_active);
        // Leaves out the innermost frame, whose arm is being switched: the enclosing ones decide
        // whether a new arm may be active. The empty test must come first, or size() - 1 would
        // wrap round.
        const bool outer_active =
            frames.empty() || frames_active(std::span(frames).first(frames.size() - 1));
        switch (head.kind) {
        case asm_core::host_head_else: {
            // An ELSE without an open frame is consumed without telling the host.
            if (frames.empty()) return true;
            ConditionalFrame& inner = frames.back();
            // Taken 0 gives {1, 1} and taken 1 gives {0, 1}. Setting taken in both cases keeps a
            // further ELSE or ELSEIF inactive.
            inner = outer_active ? ConditionalFrame{static_cast<std::uint8_t>(inner.taken == 0), 1}
                                 : ConditionalFrame{0, 1};
            asm_core::flip_host_conditional(host, inner.active != 0);
            return true;
        }
        case asm_core::host_head_elseif: {
            if (frames.empty()) return true;
            ConditionalFrame& inner = frames.back();
            bool holds = false;
            // The condition is evaluated only when it can matter: not inside an inactive outer
            // arm, nor after an arm was taken.
            if (outer_active && inner.taken == 0) {
                holds = asm_core::probe_host_statement(host, fmt::format("if {}", head.rest));
            }
            // With IF 0, ELSEIF 1, ELSEIF 1 the frame goes from {0, 0} to {1, 1} to {0, 1}.
            inner = {static_cast<std::uint8_t>(holds),
                     static_cast<std::uint8_t>(inner.taken != 0 || holds)};
            asm_core::flip_host_conditional(host, holds);
            return true;
        }
        case asm_core::host_head_endif:
            if (!frames.empty()) frames.pop_back();
            asm_core::close_host_conditional(host);
            return true;
        // A line such as "ifd enable" also has the letters, so it goes on to the opener test.
        default: break;
        }
    }
    if (!may_open_conditional(*code)) return false;
    // Reached in inactive arms too: an IF nested there needs its own frame, or its ENDIF would pop
    // the enclosing one.
    const std::uint8_t answer = asm_core::execute_host_text(host, line, all_active);
    if (answer == asm_core::host_not_conditional) return false;
    // The first arm's answer fills both flags; a 0 leaves the conditional open for a later arm.
    push_conditional_frame(frames, answer, answer);
    return true;
}

MacroCapture begin_macro_capture(std::string_view name, std::string_view header_line) {
    const std::string_view code =
        host::trim_unicode_whitespace(strip_line_comment(header_line));
    const std::size_t brace = first_open_brace(code);
    std::string_view arguments;
    // Drops the first two words, in whichever order name and keyword stand; what is left before
    // the brace is the argument list. Without a brace, substr with npos takes the whole code.
    if (const auto first = split_first_word(code.substr(0, brace))) {
        if (const auto second = split_first_word(first->second)) {
            arguments = host::trim_unicode_whitespace(second->second);
        }
    }
    MacroCapture capture;
    capture.name = std::string(name);
    capture.text = fmt::format("{} macro {}\n", name, arguments);
    if (brace == std::string_view::npos) {
        capture.expect_brace = true;
        return capture;
    }
    capture.brace_mode = true;
    const std::string_view from_brace = code.substr(brace);
    // The text before the brace is cut off so that it stays out of the body. "m macro { nop }" is
    // finished here, with " nop" as its one body line.
    capture_brace_text(capture, from_brace, from_brace);
    return capture;
}

bool capture_macro_line(MacroCapture& capture, std::string_view line) {
    const auto code = mixed_code_part(line);
    // Lines without code are kept and leave expect_brace set, so the opening brace may follow
    // blank lines.
    if (!code) {
        capture.text += line;
        capture.text += '\n';
        return false;
    }
    if (capture.expect_brace) {
        // The first code line settles the form; a brace further down a classic body is plain text.
        capture.expect_brace = false;
        if (code->starts_with('{')) capture.brace_mode = true;
    }
    // Comes before the ENDM test: a brace body ends at its closing brace.
    if (capture.brace_mode) {
        capture_brace_text(capture, line, *code);
        return capture.finished;
    }
    if (is_endm_line(line)) {
        capture.text += captured_endm_line;
        capture.finished = true;
        return true;
    }
    capture.text += line;
    capture.text += '\n';
    return false;
}

void capture_brace_text(MacroCapture& capture, std::string_view line, std::string_view code) {
    // Inside the body, a line without braces is copied whole, comment included; one with braces is
    // rebuilt from its code text.
    if (capture.depth > 0 && !has_brace(code)) {
        capture.text += line;
        capture.text += '\n';
        return;
    }
    std::string piece;
    bool closed = false;
    walk_quoted(code, [&](char c, bool outside) {
        if (outside && c == '{') {
            if (capture.depth > 0) piece += c;
            ++capture.depth;
            return true;
        }
        if (outside && c == '}') {
            if (capture.depth == 0) return true;
            // The outermost pair of braces is dropped and nested ones are kept. What follows the
            // final brace on its line is ignored.
            if (--capture.depth == 0) {
                closed = true;
                return false;
            }
            piece += c;
            return true;
        }
        if (capture.depth > 0) piece += c;
        return true;
    });
    // Must precede the endm line, as the piece may hold body text in front of the closing brace.
    append_macro_body_line(capture, piece);
    if (closed) {
        capture.text += captured_endm_line;
        capture.finished = true;
    }
}

void append_macro_body_line(MacroCapture& capture, std::string_view text) {
    const std::string_view trimmed = host::trim_unicode_whitespace(text);
    // A line with nothing but the outer brace adds no empty line.
    if (trimmed.empty()) return;
    if (text.starts_with('\t') || text.starts_with(' ')) {
        capture.text += host::trim_unicode_whitespace_end(text);
    } else {
        // Text directly after a brace, as in "{nop}", is indented so that it does not land in the
        // label column.
        capture.text += "        ";
        capture.text += trimmed;
    }
    capture.text += '\n';
}

std::optional<std::vector<std::string>> parse_undefmac_line(std::string_view line,
                                                            asm_core::Dialect dialect) {
    const auto code = mixed_code_part(line);
    if (!code) return std::nullopt;
    auto words = split_first_word(*code);
    if (words && words->first.ends_with(':')) words = split_first_word(words->second);
    if (!words) return std::nullopt;
    std::string_view keyword = words->first;
    while (keyword.starts_with('.')) keyword.remove_prefix(1);
    if (!asm_core::equal_ignoring_ascii_case(keyword, "undefmac")) return std::nullopt;

    // Rebuilt without its label; the leading blank keeps the keyword from being read as one.
    const std::string text = fmt::format(" {} {}\n", words->first, words->second);
    const asm_core::SourceLexSettings settings =
        asm_core::source_lex_settings(dialect, asm_core::dialect_pass_profile(dialect));
    asm_core::Diagnostics sink = asm_core::new_diagnostics(asm_core::default_category_levels());
    asm_core::LexerState lexer = asm_core::new_lexer_state(text, "", settings.scan_flags);
    std::vector<asm_core::Token> tokens = asm_core::tokenize(lexer, sink);
    asm_core::StatementList statements = asm_core::parse_statement_list(
        asm_core::new_parser(std::move(tokens), "", text, settings.parse_options), sink);
    // The local sink swallows the errors: a line this dialect cannot parse just does not count as
    // UNDEFMAC.
    if (sink.had_error || statements.empty()) return std::nullopt;
    const auto* undefine =
        asm_core::body_payload<asm_core::UndefineMacrosBody>(statements.front().body);
    if (undefine == nullptr) return std::nullopt;
    return std::vector<std::string>(undefine->names.begin(), undefine->names.end());
}

MacroNameSet names_after_undefine(std::string_view name, const MacroNameSet& known,
                                  asm_core::NameMap<std::uint64_t>& counts) {
    std::string lower(name);
    for (char& c : lower) c = host_lower(c);
    // Changes the caller's counts, so call it once per definition. From a count of 2, the first
    // call leaves 1 and the name is still added; after the second it is there only if `known` has
    // it.
    if (auto at = counts.find(lower); at != counts.end() && at->second > 0) {
        --at->second;
    }
    MacroNameSet names = known;
    for (const auto& [counted, count] : counts) {
        if (count > 0) names.insert(counted);
    }
    return names;
}

}  // namespace asm_tool
