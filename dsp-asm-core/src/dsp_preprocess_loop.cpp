/*
 * Moves an index over a list of source lines: COMMENT blocks are skipped first, then a line is
 * classified, offered to the conditional handler and, if active, passed to the handler for its
 * kind. Handlers that expand text lead back into this loop through nested runs. Those runs share
 * symbols, output and limits through the one state object, while the condition stack is local to a
 * run, so an if has to be closed in the run that opened it.
 */
#include "dsp-asm-core/src/dsp_preprocess_loop.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "atari-text/src/unicode_alnum.hpp"
#include "atari-text/src/utf8.hpp"
#include "dsp-56k/src/ascii_case.hpp"
#include "dsp-asm-core/src/dsp_preprocess_classify.hpp"
#include "dsp-asm-core/src/dsp_preprocess_conditionals.hpp"
#include "dsp-asm-core/src/dsp_preprocess_includes.hpp"
#include "dsp-asm-core/src/dsp_preprocess_macros.hpp"
#include "dsp-asm-core/src/dsp_preprocess_symbols.hpp"
#include "dsp-asm-core/src/dsp_preprocess_text.hpp"

namespace dsp_asm_core {
namespace {

// The delimiter of a COMMENT line ("comment *"), as its UTF-8 text.
std::optional<std::string_view> comment_delimiter(std::string_view code) {
    // The character after the word must be neither alphanumeric nor '_': "comment *" opens a
    // block, while "comment equ 5" and a bare "comment" stay ordinary lines.
    const std::string_view s = trim_dsp(code);
    const std::size_t length = dsp_identifier_length(s);
    if (length != 7 || !dsp56k::equal_ignoring_ascii_case(s.substr(0, 7), "comment")) {
        return std::nullopt;
    }
    const std::string_view rest = trim_dsp_start(s.substr(7));
    if (rest.empty()) return std::nullopt;
    const atari_text::utf8::DecodedChar c = atari_text::utf8::decode_at(rest, 0);
    if (c.code_point == U'_' || atari_text::is_unicode_alphanumeric(c.code_point)) {
        return std::nullopt;
    }
    // Cut by the decoded length, so that a multi-byte delimiter is later searched for as a whole.
    // The view points into the caller's text.
    return rest.substr(0, c.length);
}

} // namespace

bool charge_dsp_lines(DspPreprocessor& state, std::span<const DspSourceLine> lines) {
    if (state.expansion_refused) return false;
    // lines_charged never passes the limit, so the subtraction cannot wrap, and a refusal implies
    // at least one line, which keeps lines.front() valid. With 1048570 lines charged, a run of 6
    // still fits and a run of 7 is refused.
    if (lines.size() > max_dsp_processed_lines - state.lines_charged) {
        state.expansion_refused = true;
        state.error(lines.front(), fmt::format("macro/dup expansion too large (more than {} lines)",
                                               max_dsp_processed_lines));
        return false;
    }
    state.lines_charged += lines.size();
    return true;
}

bool run_nested_dsp_lines(DspPreprocessor& state, std::span<const DspSourceLine> lines) {
    // Tested before the empty case, so an empty run at the limit answers false without a report. A
    // depth of 63 still admits a run, 64 does not.
    if (state.nesting_depth >= max_dsp_nesting) {
        if (!lines.empty()) state.error(lines.front(), "macro/dup expansion too deep");
        return false;
    }
    if (lines.empty()) return true;
    // Charged before the depth is raised, so a refused run leaves nesting_depth as it was.
    if (!charge_dsp_lines(state, lines)) return false;
    ++state.nesting_depth;
    process_dsp_lines(state, lines);
    --state.nesting_depth;
    return true;
}

void process_dsp_lines(DspPreprocessor& state, std::span<const DspSourceLine> lines) {
    std::vector<ConditionFrame> conditions;
    // The index of the outermost inactive frame, conditions.size() when all
    // are active; kept as the innermost frame changes, so that a deep nest
    // is not walked for every line.
    std::size_t first_inactive = 0;
    std::size_t i = 0;
    while (i < lines.size()) {
        const DspSourceLine& line = lines[i];
        const std::string_view code = dsp_code_part(line.text);

        // Checked before classification and in inactive regions too, so an if or endif inside the
        // comment text never reaches the condition stack.
        if (const auto delimiter = comment_delimiter(code)) {
            // The search starts on the following line, so a second delimiter on the opening line
            // closes nothing. A block opened at index 3 and closed at index 6 resumes at 7, the
            // closing line being dropped whole.
            std::size_t end = i + 1;
            while (end < lines.size() && lines[end].text.find(*delimiter) == std::string::npos) {
                ++end;
            }
            if (end == lines.size()) {
                // The rest of the run is dropped, but never silently: a lost
                // delimiter would otherwise assemble a truncated program.
                state.error(line,
                            fmt::format("unterminated comment block (missing '{}')", *delimiter));
            }
            i = std::min(end + 1, lines.size());
            continue;
        }

        const DspLineKind kind = classify_dsp_line(state, code);
        const bool active = first_inactive >= conditions.size();
        // Called for inactive lines as well: a nested if must still be tracked, or its endif would
        // be taken for that of the outer one.
        if (handle_dsp_conditional(state, conditions, kind, active, line)) {
            // Only the innermost frame was pushed, changed or popped: the
            // frames below the outermost inactive one are still active.
            if (first_inactive + 1 >= conditions.size()) {
                // With an active outer frame and an inactive inner one the index is 1; popping the
                // inner frame leaves one active frame, the index becomes conditions.size() and
                // lines are active again. Under an inactive outer frame the index stays 0 however
                // many frames are pushed above it.
                first_inactive = !conditions.empty() && !conditions.back().active
                                     ? conditions.size() - 1
                                     : conditions.size();
            }
            ++i;
            continue;
        }
        if (!active) {
            // An inactive macro or dup is skipped as a unit, so that conditionals in its body do
            // not touch this run's stack. The collected body is discarded and only the index after
            // it is used.
            if (std::holds_alternative<DspMacroDefLine>(kind) ||
                std::holds_alternative<DspDupLine>(kind)) {
                i = collect_dsp_block(state, lines, i + 1, line).next;
            } else {
                ++i;
            }
            continue;
        }

        std::visit(
            [&](const auto& item) {
                using Item = std::decay_t<decltype(item)>;
                if constexpr (std::is_same_v<Item, DspPlainLine>) {
                    emit_dsp_line(state, line);
                    ++i;
                } else if constexpr (std::is_same_v<Item, DspIncludeLine>) {
                    include_dsp_file(state, item.path, line);
                    ++i;
                } else if constexpr (std::is_same_v<Item, DspMacroDefLine>) {
                    i = define_dsp_macro(state, item, lines, i);
                } else if constexpr (std::is_same_v<Item, DspMacroCallLine>) {
                    call_dsp_macro(state, item, line);
                    ++i;
                } else if constexpr (std::is_same_v<Item, DspDupLine>) {
                    i = repeat_dsp_block(state, item, lines, i);
                } else if constexpr (std::is_same_v<Item, DspSetLine>) {
                    set_dsp_symbol(state, item, line);
                    ++i;
                } else if constexpr (std::is_same_v<Item, DspEquLine>) {
                    // The value is recorded for later preprocessor expressions, and the equ line
                    // itself still goes to the output.
                    record_dsp_equ(state, item);
                    emit_dsp_line(state, line);
                    ++i;
                } else if constexpr (std::is_same_v<Item, DspDefineLine>) {
                    state.text_defines.insert_or_assign(item.name, item.value);
                    ++i;
                } else if constexpr (std::is_same_v<Item, DspUndefLine>) {
                    if (const auto it = state.text_defines.find(item.name);
                        it != state.text_defines.end()) {
                        state.text_defines.erase(it);
                    }
                    ++i;
                } else if constexpr (std::is_same_v<Item, DspImportStructLine>) {
                    import_dsp_struct(state, item, line);
                    ++i;
                } else {
                    ++i;  // the conditionals, handled above
                }
            },
            kind);
    }

    if (!conditions.empty()) {
        // Without any output there is no line whose origin the error could carry, hence the
        // "<eof>" placeholder.
        if (state.output.empty()) {
            push_dsp_error(*state.sink, "<eof>", 0, "unterminated if (missing endif)");
        } else {
            state.error(state.output.back(), "unterminated if (missing endif)");
        }
    }
}

} // namespace dsp_asm_core
