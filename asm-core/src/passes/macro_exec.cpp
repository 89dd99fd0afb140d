/*
 * Stores macro definitions as text and runs a call by building that text with its arguments,
 * parsing it and executing the statements. A call is packed into a request for invoke_macro, which
 * checks the nesting depth, expands, substitutes symbol values, admits the size against a budget
 * and hands the text to run_expansion_text. That function swaps the pass's current text and raises
 * the depth while run_statement_list works, then puts both back. GOTO and MEXIT just leave marks
 * in the shared execution control: the statement list acts on them, and finish_macro_expansion
 * clears what is left. Admitted texts stay alive until the pass ends, because parsed statements
 * view into them.
 */
#include "asm-core/src/passes/macro_exec.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "asm-core/src/macro/macro_expand.hpp"
#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/passes/directive_dispatch.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/pass_shortcuts.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/source/includes.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_core {

namespace {

// A statement list runs at most this many statements, jumps included.
constexpr std::uint32_t statement_list_step_limit = 10000;

// The style is stored with the macro when it is defined, so it decides how that body is expanded
// later. Dialects without a case of their own get StandardStyle.
MacroArgStyle macro_style_of(Dialect dialect) noexcept {
    switch (dialect) {
    case Dialect::Gas: return MacroArgStyle::GasStyle;
    case Dialect::Madmac:
    case Dialect::Rmac:
    case Dialect::GfaAsm:
    case Dialect::Brainstorm: return MacroArgStyle::MadmacStyle;
    default: return MacroArgStyle::StandardStyle;
    }
}

bool is_body_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool on_boundaries(std::string_view text, std::uint32_t start, std::uint32_t end) {
    return atari_text::utf8::is_char_boundary(text, start) &&
           atari_text::utf8::is_char_boundary(text, end);
}

// The body between the braces of a brace-form definition.
std::string brace_body_text(std::string_view text, const MacroBody& body) {
    auto length = static_cast<std::uint32_t>(text.size());
    // Offsets past the text are clamped, so a body said to open at 50 in a text of 40 bytes gives
    // start and end 40 and comes back empty.
    std::uint32_t start = std::min(body.open_end, length);
    std::uint32_t end = std::min(body.close_start, length);
    if (start >= end || !on_boundaries(text, start, end)) {
        return {};
    }
    std::string_view range = text.substr(start, end - start);
    // Form feed and vertical tab count as blank for this emptiness test but not in is_body_blank,
    // so a body that starts with one of them and has other content still gets the leading space
    // below.
    if (std::ranges::all_of(range, [](char c) { return is_body_blank(c) || c == '\f' || c == '\v'; })) {
        return {};
    }
    std::string result;
    // Text in the first column can be read as a label. A body such as "{move.l d0,d1}" is
    // therefore stored as " move.l d0,d1" plus a line feed, while a body whose first statement has
    // a label keeps that label where it stands.
    bool first_labelled = !body.statements.empty() && body.statements.front().head().present();
    if (!is_body_blank(range.front()) && !first_labelled) {
        result.push_back(' ');
    }
    result.append(range);
    if (result.back() != '\n') {
        result.push_back('\n');
    }
    return result;
}

// The whole source lines of the body statements, the last line's LF
// included.
std::string line_body_text(std::string_view text, const StatementList& statements) {
    if (statements.empty()) {
        return {};
    }
    // The span runs from the first statement to the last, so comments and blank lines between them
    // are part of the body too. The statements must be in source order; a reversed or out-of-range
    // span gives an empty body.
    std::uint32_t first = statements.front().start;
    std::uint32_t last = statements.back().end;
    if (first > last || last > text.size() || !on_boundaries(text, first, last)) {
        return {};
    }
    std::size_t line_start = 0;
    // The guard keeps first - 1 from wrapping when the body starts at offset 0. Otherwise the
    // search goes back to the previous line feed, so that a label or indentation before the
    // statement is kept.
    if (first > 0) {
        std::size_t newline = text.rfind('\n', first - 1);
        line_start = newline == std::string_view::npos ? 0 : newline + 1;
    }
    // A statement may end past its line feed.
    std::size_t line_end = text.find('\n', last > first ? last - 1 : last);
    // With "a\nb\n" and a last statement spanning 2 to 4, the search starts at 3, finds the line
    // feed there and ends the body at 4. Starting at 4 would run on into whatever line follows. A
    // last line without a line feed ends with the text.
    line_end = line_end == std::string_view::npos ? text.size() : line_end + 1;
    return std::string(text.substr(line_start, line_end - line_start));
}

} // namespace

DefinitionTable definitions_for_parser(const PassState& state) {
    return parser_copy_of(state.model.setstr_state);
}

// Reads the text with the aliases, macro names and string definitions in force at this moment, so
// the same text can parse differently later in the pass. The statements view into `text`, which
// must outlive them.
ParsedStatements parse_pass_text(PassState& state, std::string_view text, Diagnostics& sink) {
    const SourceLexSettings settings =
        source_lex_settings(state.settings.dialect, state.control.parse_options);
    LexerState lexer = new_lexer_state(text, state.inputs.file_name, settings.scan_flags);
    std::vector<Token> tokens = tokenize(lexer, sink);
    auto aliases = register_alias_views(state);
    Parser parser = new_parser_with_context(
        std::move(tokens), state.inputs.file_name, text, settings.parse_options, aliases,
        macro_name_snapshot(state.model.macros), definitions_for_parser(state));
    // Set in place: this runs for each expansion text.
    parser.opsyn_aliases = opsyn_name_set(state);
    return parse_statements(std::move(parser), sink);
}

namespace {

// Offsets inside an expansion text mean nothing in the source, so records from index `first` on
// are moved to the span of the call. With nested calls the inner run moves them to its call and
// the outer run then moves them again, which leaves the outermost call's span.
void reanchor_diagnostics(Diagnostics& sink, std::size_t first, std::uint32_t start,
                          std::uint32_t end) {
    for (std::size_t index = first; index < sink.records.size(); ++index) {
        sink.records[index].start = start;
        sink.records[index].end = end;
    }
}

// Built by appending: a self-calling macro is refused once per call at the
// limit, hundreds of thousands of times in a pass.
std::string recursion_message(const MacroCallRequest& invocation) {
    static constexpr std::string_view head = "macro '";
    static constexpr std::string_view tail = "' exceeded recursion limit";
    static constexpr std::string_view limit = " of 32";
    // The limit is spelled out in the literal above, so changing the constant without the text
    // stops the build.
    static_assert(expansion_nesting_limit == 32);
    std::string message;
    message.reserve(head.size() + invocation.name.size() + tail.size() + limit.size());
    message.append(head).append(invocation.name).append(tail);
    // A Candidate call, and a Hook call for a name other than ALIGN, gets the short message "macro
    // 'X' exceeded recursion limit"; the remaining forms end in "limit of 32".
    if (invocation.form != MacroCallForm::Candidate &&
        (invocation.form != MacroCallForm::Hook || invocation.name == "ALIGN")) {
        message.append(limit);
    }
    return message;
}

} // namespace

// The enum's numeric value indexes the table, so the letters must stay in the order of the
// enumerators. No size, or a value beyond the table, gives an empty suffix.
std::string_view macro_size_suffix(const OptionalSize& size) noexcept {
    if (!size) {
        return {};
    }
    static constexpr std::string_view letters[] = {"b", "w", "l", "s", "d", "x", "p"};
    auto index = static_cast<std::size_t>(*size);
    return index < std::size(letters) ? letters[index] : std::string_view{};
}

// The names are views, not copies: use the list before the register equates change.
std::vector<std::pair<std::string_view, std::uint8_t>> register_alias_views(
    const PassState& state) {
    std::vector<std::pair<std::string_view, std::uint8_t>> aliases;
    aliases.reserve(state.model.register_equates.size());
    for (const auto& [name, code] : state.model.register_equates) {
        aliases.emplace_back(name, code);
    }
    return aliases;
}

// Offsets in the definition are taken against the current text, so a macro defined inside an
// expansion gets its body from that expansion's text and not from the source file.
void execute_macro_definition(PassState& state, const Statement& statement) {
    const auto& definition = *body_payload<MacroDefinitionBody>(statement.body);
    std::string_view name = definition.name;
    // When the definition itself carries no name, the label on its line supplies it.
    if (name.empty() && statement.head().present()) {
        name = statement.head().text;
    }
    MacroDef macro;
    macro.body = definition.body.found != 0
                     ? brace_body_text(state.progress.current_text, definition.body)
                     : line_body_text(state.progress.current_text, definition.body.statements);
    macro.params.assign(definition.parameters.begin(), definition.parameters.end());
    // A parameter without a default still takes a slot, which keeps defaults and parameters
    // matched by position.
    for (const auto& value : definition.defaults) {
        macro.defaults.push_back(value ? std::optional<std::string>(*value) : std::nullopt);
    }
    // Names of local-scope statements are gathered here, at definition time, which is why
    // execute_local_scope has nothing to do for the form with names. The loop looks at the body's
    // direct statements and does not descend into blocks nested in them.
    for (const Statement& inner : definition.body.statements) {
        if (const auto* local = body_payload<LocalScopeNamesBody>(inner.body)) {
            macro.locals.insert(macro.locals.end(), local->names.begin(), local->names.end());
        }
    }
    macro.style = macro_style_of(state.settings.dialect);
    define_macro(state.model.macros, name, std::move(macro));
}

std::optional<std::string> expand_macro_recorded(PassState& state, bool pass2,
                                                 std::string_view name,
                                                 std::span<const std::string> arguments,
                                                 std::string_view size_suffix) {
    // Read before the expansion, so that the recorded decision holds the counter as it stood when
    // this call began, whatever expand_macro does to it.
    std::uint32_t counter = state.model.macros.invocation_counter;
    // Where "\0" was only ever the call's size, a call without one leaves
    // it empty.
    const bool zero_is_size_only =
        dialect_statement_profile(state.settings.dialect).macro_zero_is_size_only;
    std::optional<std::string> text =
        expand_macro(state.model.macros, name, arguments, size_suffix, zero_is_size_only);
    // A name that is no macro leaves no decision behind, so ordinary statements offered as macro
    // calls do not fill the record.
    if (text) {
        record_iteration_decision(state, pass2, counter);
    }
    return text;
}

namespace {

// Whether `substitute_symbol_values` changes anything in the text.
bool substitutes_symbol_values(Dialect dialect, std::string_view text) {
    switch (dialect) {
    case Dialect::Devpac1:
    case Dialect::Devpac2:
    case Dialect::Devpac3:
    case Dialect::Brainstorm: return text.find("\\<") != std::string_view::npos;
    default: return false;
    }
}

} // namespace

// Replaces "\<NAME>" with the symbol's decimal value. With COUNT equal to 3 and NOPE undefined,
// "dc.b \<COUNT>,\<NOPE>" becomes "dc.b 3,\<NOPE>". It runs after argument expansion, so a name
// put together from arguments is looked up as well.
std::string substitute_symbol_values(PassState& state, std::string text, bool pass2) {
    if (!substitutes_symbol_values(state.settings.dialect, text)) {
        return text;
    }
    std::string result;
    result.reserve(text.size());
    std::int32_t last_value = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        if (text[index] == '\\' && index + 1 < text.size() && text[index + 1] == '<') {
            std::size_t close = text.find('>', index + 2);
            if (close != std::string::npos) {
                std::string_view name(text.data() + index + 2, close - index - 2);
                const Symbol* symbol = lookup_symbol(state.model.symbols, name);
                // Relocatable and exported symbols count as not found; their text is left as
                // written.
                bool found = symbol != nullptr && symbol->section.is_absolute() && !symbol->exported;
                if (found) {
                    last_value = symbol->value;
                }
                // A decision is recorded for a failed lookup too, carrying the last value found in
                // this text, or 0 if there was none. The example above records first 1, second 3
                // and then first 0, second 3. A value of -1 is stored as 4294967295.
                PassDecision decision;
                decision.kind = decision_substitution;
                decision.first = found ? 1 : 0;
                decision.second = static_cast<std::uint32_t>(last_value);
                append_decision(state, pass2, decision);
                if (found) {
                    result.append(fmt::format("{}", symbol->value));
                    index = close + 1;
                    continue;
                }
            }
        }
        // Reached for ordinary characters, for a "\<" with no closing bracket and for a failed
        // lookup. Just one character is copied, so scanning resumes inside the unresolved name.
        result.push_back(text[index]);
        ++index;
    }
    return result;
}

// Decides whether an expansion of `size` bytes may run and books its cost. The checks go from
// overflow through exhaustion and steps to bytes, and the byte total grows only for a text that
// passes them all.
bool admit_expansion_size(PassState& state, std::size_t size, std::uint32_t start,
                          std::uint32_t end, Diagnostics& sink) {
    ExecutionControl& control = state.control;
    // Marks the budget as spent for later expansions as well. Because the exhausted flag is tested
    // before the budget, the error is reported once and later refusals are silent.
    auto refuse = [&] {
        control.expansion_exhausted = true;
        report(sink, ReportLevel::Error, WarningCategory::MacroError,
               {state.inputs.file_name, start, end}, "macro/REPT/IRP/IRPC expansion too large");
        return false;
    };
    // The flag belongs to the expansion just built, so it is cleared here even when the budget is
    // already spent; left set, it would refuse the next text too.
    if (state.model.macros.expansion_overflow) {
        state.model.macros.expansion_overflow = false;
        if (!control.expansion_exhausted) {
            return refuse();
        }
        return false;
    }
    if (control.expansion_exhausted) {
        return false;
    }
    // A text made inside a loop or another expansion can be made again and
    // again: it is charged to the pass's steps. One the source asks for
    // directly is bounded by the source and the byte budget.
    if ((state.progress.expansion_depth != 0 || control.loops_running != 0) &&
        !charge_execution(state,
                          expansion_steps + state.progress.expansion_depth * nesting_level_steps +
                              size / expansion_bytes_per_step,
                          start, end, sink)) {
        return false;
    }
    std::uint64_t total = state.progress.expansion_bytes + size;
    // An unsigned sum smaller than one of its parts has wrapped. It is pinned to the maximum so
    // that the budget test below sees a huge total, not a small one.
    if (total < state.progress.expansion_bytes) {
        total = std::numeric_limits<std::uint64_t>::max();
    }
    if (total > expansion_budget_for(state.inputs.source_text.size())) {
        return refuse();
    }
    state.progress.expansion_bytes = total;
    return true;
}

std::string_view keep_expansion_text(PassState& state, std::string text) {
    return state.control.expansion_texts.keep(std::move(text));
}

// The size is tested before the text is moved into the kept texts, so a refused text is not
// stored.
std::optional<std::string_view> admit_expansion_text(PassState& state, std::string text,
                                                     std::uint32_t start, std::uint32_t end,
                                                     Diagnostics& sink) {
    if (!admit_expansion_size(state, text.size(), start, end, sink)) {
        return std::nullopt;
    }
    return keep_expansion_text(state, std::move(text));
}

namespace {

// The statements of an expansion text, parsed for this run; `text` is what
// they view into, kept until the pass ends.
struct ExpansionParse {
    StatementList statements;
    std::string_view text;
};

// Parses an expansion text the pass runs as `parse_pass_text` would. A
// text not kept (`text_kept` false) is copied into the pass's kept texts
// first: the statements view into it.
ExpansionParse parse_expansion_text(PassState& state, std::string_view text, Diagnostics& sink,
                                    bool text_kept) {
    ExpansionParse parse;
    // The kept copy has to exist before parsing, as the statements take their views from whatever
    // text the parser is given.
    parse.text = text_kept ? text : keep_expansion_text(state, std::string(text));
    parse.statements = parse_pass_text(state, parse.text, sink).statements;
    return parse;
}

} // namespace

// Runs one text as a nested level of the pass. The depth and current text are changed after
// parsing and restored at the end, so the caller goes on with its own text and offsets.
void run_expansion_text(PassState& state, std::string_view text, std::uint32_t start,
                        std::uint32_t end, bool pass2, bool finish, Diagnostics& sink,
                        bool text_kept) {
    // Taken before parsing, so that lexer and parser reports are moved to the call's span along
    // with those made during execution.
    std::size_t first = sink.records.size();
    ExpansionParse parsed = parse_expansion_text(state, text, sink, text_kept);
    // Set by the outermost expansion alone; nested ones leave the anchor on the place in the
    // source where it all began.
    if (state.progress.expansion_depth == 0) {
        state.progress.expansion_anchor_start = start;
        state.progress.expansion_anchor_end = end;
    }
    ++state.progress.expansion_depth;
    std::string_view saved = state.progress.current_text;
    // Statement offsets refer to this text, and macro definitions and operand arguments are cut
    // from it. Running the statements against the caller's text would slice the wrong bytes.
    state.progress.current_text = parsed.text;
    if (!pass2) {
        pass_shortcuts::before_expansion(state, parsed.statements, sink);
    }
    // Read before the statements run, so that keep_statements_for_replay can compare it with the
    // count afterwards.
    const std::uint64_t journaled = state.control.deferred_repeats_journaled;
    run_statement_list(state, parsed.statements, pass2, sink);
    keep_statements_for_replay(state, parsed.statements, journaled);
    // With `finish` false, an unresolved GOTO or a pending MEXIT stays set for the code around
    // this text to act on.
    if (finish) {
        finish_macro_expansion(state, start, end, sink);
    }
    if (!pass2) {
        pass_shortcuts::after_expansion(state, parsed.statements, sink);
    }
    state.progress.current_text = saved;
    --state.progress.expansion_depth;
    reanchor_diagnostics(sink, first, start, end);
}

// Returns NotAMacro just when the expansion finds no such macro. A text turned away by the budget
// still counts as Expanded, so callers do not go on to report an undefined macro or treat the name
// as something else.
InvocationOutcome invoke_macro(PassState& state, const MacroCallRequest& invocation, bool pass2,
                               Diagnostics& sink) {
    // Calls made at depths 0 to 31 may expand; one made at depth 32 is refused. The test comes
    // before the name is looked up, so Refused does not tell whether the macro exists.
    if (state.progress.expansion_depth >= expansion_nesting_limit) {
        report(sink, ReportLevel::Error, WarningCategory::MacroError,
               {state.inputs.file_name, invocation.start, invocation.end},
               recursion_message(invocation));
        return InvocationOutcome::Refused;
    }
    if (state.control.expansion_exhausted && find_macro(state.model.macros, invocation.name)) {
        // The budget is spent and the text would be refused: it is not
        // built (a self-calling macro would otherwise build every refused
        // text in full, through its whole line-by-line unrolling).
        return InvocationOutcome::Expanded;
    }
    std::optional<std::string> text = expand_macro_recorded(
        state, pass2, invocation.name, invocation.arguments, invocation.size_suffix);
    if (!text) {
        return InvocationOutcome::NotAMacro;
    }
    std::string substituted = substitute_symbol_values(state, std::move(*text), pass2);
    const std::optional<std::string_view> admitted =
        admit_expansion_text(state, std::move(substituted), invocation.start, invocation.end, sink);
    if (!admitted) {
        return InvocationOutcome::Expanded;
    }
    run_expansion_text(state, *admitted, invocation.start, invocation.end, pass2, true, sink);
    return InvocationOutcome::Expanded;
}

// Executes a list in order, following GOTOs to targets in the same list. It can return early with
// a mark still set, which makes the lists around it stop or jump in turn.
void run_statement_list(PassState& state, std::span<const Statement> statements, bool pass2,
                        Diagnostics& sink) {
    std::unordered_map<std::string_view, std::size_t> targets;
    for (std::size_t index = 0; index < statements.size(); ++index) {
        if (const auto* target = body_payload<ColonNameBody>(statements[index].body)) {
            // When a target name occurs twice in the list, the later one wins.
            targets.insert_or_assign(target->name, index);
        }
    }
    ExecutionControl& control = state.control;
    std::size_t index = 0;
    std::uint32_t steps = 0;
    while (index < statements.size()) {
        // Counts executed statements, not positions, which ends a backward GOTO loop. The count
        // starts anew for each run of a list.
        if (steps == statement_list_step_limit) {
            report(sink, ReportLevel::Error, WarningCategory::MacroError,
                   {state.inputs.file_name, statements[index].start, statements[index].end},
                   "RMAC GOTO iteration limit exceeded");
            return;
        }
        execute_statement(state, statements[index], pass2, sink);
        // The exchange clears the mark as it is read; otherwise the same jump would be taken again
        // after the next statement.
        if (std::optional<std::string> target = std::exchange(control.pending_goto, std::nullopt)) {
            auto found = targets.find(*target);
            if (found == targets.end()) {
                // The target may lie in an enclosing list, so the mark is put back for the caller.
                // If no list of the macro has it, finish_macro_expansion reports it.
                control.pending_goto = std::move(target);
                note_early_exit(state, pass2);
                return;
            }
            std::size_t destination = found->second;
            // Statements jumped over still use up ordinals, so those after the target keep the
            // numbers they would have had without the jump. From index 2 to 5, skip is 2 and a
            // counter at 7 moves to 9; pass 2 also records the pair 7 and 9. A backward jump does
            // not turn the counter back.
            if (destination > index) {
                std::uint64_t skip = destination - (index + 1);
                std::uint64_t& counter = state.progress.frames.empty()
                                             ? state.progress.top_ordinal
                                             : state.progress.frames.back().counter;
                std::uint64_t before = counter;
                counter += skip;
                if (pass2 && skip != 0) {
                    control.goto_skips.push_back({current_execution_path(state), before, counter});
                }
            }
            index = destination;
        } else if (control.mexit_pending || execution_halted(state)) {
            // The MEXIT mark is left set on purpose of the lists outside this one: they must stop
            // as well, up to the end of the macro.
            note_early_exit(state, pass2);
            return;
        } else {
            ++index;
        }
        ++steps;
    }
}

// Settles both marks at the end of a macro, so neither a GOTO nor a MEXIT reaches past the macro
// it was written in to affect the caller's statements.
void finish_macro_expansion(PassState& state, std::uint32_t start, std::uint32_t end,
                            Diagnostics& sink) {
    ExecutionControl& control = state.control;
    if (std::optional<std::string> target = std::exchange(control.pending_goto, std::nullopt)) {
        report(sink, ReportLevel::Error, WarningCategory::MacroError,
               {state.inputs.file_name, start, end},
               fmt::format("undefined GOTO target '{}'", *target));
    }
    control.mexit_pending = false;
}

namespace {

// `trim_unicode_space`, answered at once for the usual argument whose
// first and last bytes are printable ASCII: every byte of a wide space is
// 0x80 or above, so those edges hold no space to trim.
std::string_view trimmed_argument(std::string_view piece) {
    const auto printable = [](char c) {
        return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F;
    };
    if (!piece.empty() && printable(piece.front()) && printable(piece.back())) {
        return piece;
    }
    return trim_unicode_space(piece);
}

// A byte that leaves an argument as written: printable ASCII other than a
// blank, a quote, a comment start or an opening angle bracket.
constexpr bool is_plain_argument_byte(char c) noexcept {
    // '*' is excluded wherever it stands, though it starts a comment only at the front. "a*2" thus
    // takes the slower path and comes back unchanged.
    const auto byte = static_cast<unsigned char>(c);
    return byte > ' ' && byte < 0x7F && c != '"' && c != '\'' && c != ';' && c != '*' &&
           c != '<';
}

// The same as a table, read once per byte of every call's operands.
constexpr std::array<bool, 256> plain_argument_bytes = [] {
    std::array<bool, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = is_plain_argument_byte(static_cast<char>(byte));
    }
    return table;
}();

// Whether every byte of `text` is a plain argument byte.
bool all_plain_argument_bytes(std::string_view text) noexcept {
    bool plain = true;
    for (const char c : text) {
        plain = plain && plain_argument_bytes[static_cast<unsigned char>(c)];
    }
    return plain;
}

[[gnu::noinline]] std::string_view written_argument_text(std::string_view text,
                                                         const Operand& operand);

// The argument text of one operand of an instruction-form call: a view
// into the line's text. An operand of plain bytes alone, which ends at a
// character boundary, is its own argument: nothing in it is trimmed, cut
// or unwrapped.
std::string_view operand_argument_text(std::string_view text, const Operand& operand) {
    const std::uint32_t start = operand.span.start;
    const std::uint32_t end = operand.span.end;
    // The start needs no boundary check: if every byte is plain, the first is ASCII and begins a
    // character by itself.
    if (start < end && end <= text.size() && atari_text::utf8::is_char_boundary(text, end)) {
        const std::string_view plain(text.data() + start, end - start);
        if (all_plain_argument_bytes(plain)) {
            return plain;
        }
    }
    return written_argument_text(text, operand);
}

// The argument text of an operand that is not plain bytes alone: trimmed,
// cut at a comment and unwrapped from angle brackets.
std::string_view written_argument_text(std::string_view text, const Operand& operand) {
    std::string_view piece;
    const std::uint32_t start = operand.span.start;
    const std::uint32_t end = operand.span.end;
    // A span that is reversed, out of range or splits a character leaves the piece empty, and the
    // argument is then an empty text.
    if (start <= end && end <= text.size() && on_boundaries(text, start, end)) {
        piece = text.substr(start, end - start);
    }
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t' ||
                              piece.back() == '\n' || piece.back() == '\r')) {
        piece.remove_suffix(1);
    }
    char quote = 0;
    bool only_blanks = true;
    for (std::size_t index = 0; index < piece.size(); ++index) {
        char c = piece[index];
        // Inside quotes a comment character is ordinary text. For '"a;b" ; note' the first
        // semicolon is skipped, the second cuts, and trimming leaves '"a;b"'. A quote that is not
        // closed protects the rest of the piece.
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';' || (c == '*' && only_blanks)) {
            piece = piece.substr(0, index);
            break;
        }
        only_blanks = only_blanks && (c == ' ' || c == '\t');
    }
    piece = trimmed_argument(piece);
    // One pair of brackets is removed, after the comment cut: "< a,b >" becomes "a,b" and "<<x>>"
    // becomes "<x>".
    if (piece.size() >= 2 && piece.front() == '<' && piece.back() == '>') {
        piece = trimmed_argument(piece.substr(1, piece.size() - 2));
    }
    return piece;
}

} // namespace

// An empty argument keeps its place in the list, so that the following ones still line up with
// their parameters.
std::vector<std::string> collect_operand_texts(std::string_view text,
                                               std::span<const Operand> operands) {
    std::vector<std::string> texts;
    texts.reserve(operands.size());
    for (const Operand& operand : operands) {
        texts.emplace_back(operand_argument_text(text, operand));
    }
    return texts;
}

// Returns true when the statement has been dealt with as a macro call, which includes a refused
// one; false leaves the mnemonic to the caller.
bool offer_mnemonic_macro(PassState& state, std::string_view mnemonic, const OptionalSize& size,
                          std::span<const Operand> operands, std::uint32_t start,
                          std::uint32_t end, bool pass2, Diagnostics& sink) {
    MacroCallRequest request;
    request.name = mnemonic;
    request.size_suffix = macro_size_suffix(size);
    request.start = start;
    request.end = end;
    request.form = MacroCallForm::Mnemonic;
    // A call too deep to expand is refused before its arguments are read.
    if (state.progress.expansion_depth >= expansion_nesting_limit) {
        return invoke_macro(state, request, pass2, sink) != InvocationOutcome::NotAMacro;
    }
    std::vector<std::string> arguments =
        collect_operand_texts(state.progress.current_text, operands);
    request.arguments = arguments;
    return invoke_macro(state, request, pass2, sink) != InvocationOutcome::NotAMacro;
}

// Offers a lone name as a call without arguments. The outcome is dropped, so a name that is no
// macro causes no report here.
void execute_macro_candidate(PassState& state, const Statement& statement, bool pass2,
                             Diagnostics& sink) {
    MacroCallRequest invocation;
    invocation.name = statement.head().text;
    invocation.start = statement.head().start;
    invocation.end = statement.head().end;
    invocation.form = MacroCallForm::Candidate;
    invoke_macro(state, invocation, pass2, sink);
}

void execute_macro_expansion(PassState& state, const Statement& statement, bool pass2,
                             Diagnostics& sink) {
    const auto& body = *body_payload<MacroExpansionBody>(statement.body);
    MacroCallRequest invocation;
    invocation.name = body.name;
    invocation.arguments = body.arguments;
    invocation.start = statement.start;
    invocation.end = statement.end;
    invocation.form = MacroCallForm::Call;
    // Pass 1 stays silent about an unknown name, so the error does not appear once per pass.
    if (invoke_macro(state, invocation, pass2, sink) == InvocationOutcome::NotAMacro && pass2) {
        report(sink, ReportLevel::Error, WarningCategory::MacroError,
               {state.inputs.file_name, statement.start, statement.end},
               fmt::format("undefined macro '{}'", body.name));
    }
}

// Just notes the target. The jump happens when run_statement_list regains control after this
// statement; outside an expansion the statement is reported and has no other effect.
void execute_goto(PassState& state, const Statement& statement, Diagnostics& sink) {
    const auto& body = *body_payload<GotoBody>(statement.body);
    if (state.progress.expansion_depth == 0) {
        report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
               {state.inputs.file_name, statement.start, statement.end},
               fmt::format("GOTO {} outside macro expansion", body.target));
        return;
    }
    state.control.pending_goto = std::string(body.target);
}

void execute_macro_exit(PassState& state, const Statement& statement, Diagnostics& sink) {
    if (state.progress.expansion_depth == 0) {
        report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
               {state.inputs.file_name, statement.start, statement.end},
               "MEXIT/EXITM outside macro expansion");
        return;
    }
    // The remaining statements are skipped by run_statement_list, which tests this mark after each
    // statement it executes.
    state.control.mexit_pending = true;
}

void execute_local_scope(PassState& state, const Statement& statement) {
    const auto& body = *body_payload<LocalScopeNamesBody>(statement.body);
    if (!body.names.empty()) {
        return;
    }
    // The counter makes each scope name new: from a counter of 0 the first is "..local_scope_1".
    // Local labels of the same spelling before and after this point therefore fall under different
    // scopes.
    ++state.control.local_scope_counter;
    state.model.global_scope = fmt::format("..local_scope_{}", state.control.local_scope_counter);
}

// A macro may remove itself while it runs, since its expansion works from its own text and parsed
// statements.
void execute_undefine_macros(PassState& state, const Statement& statement) {
    for (std::string_view name : body_payload<UndefineMacrosBody>(statement.body)->names) {
        remove_macro(state.model.macros, name);
    }
}

} // namespace asm_core
