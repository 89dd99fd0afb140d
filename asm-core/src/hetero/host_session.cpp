/*
 * Keeps a 680x0 pass state in step with host text that arrives piece by piece. Fed text waits
 * until it parses as complete, then runs in the session's state. A conditional line rebuilds that
 * state by running the recorded host_text from the start, evaluates the condition once and records
 * a constant " if 1" or " if 0", so later rebuilds take the same arm without evaluating it again.
 * Flipping and closing append to the same record. Once a host diagnostic is present, feeding and
 * executing do nothing more.
 */
#include "asm-core/src/hetero/host_session.hpp"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <utility>

#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/hetero/host_round.hpp"
#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/src/parse/head.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/passes/conditional_exec.hpp"
#include "asm-core/src/passes/execution_control.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/util/line_chars.hpp"

namespace asm_core {

namespace {

// Each starts with a blank, so the keyword isn't read as a label in the first column, and each
// ends its own line.
constexpr std::string_view host_if_true = " if 1\n";
constexpr std::string_view host_if_false = " if 0\n";
constexpr std::string_view host_endif = " endif\n";

// A private copy of the state's string definitions: trial and line parses
// never change the table the state shares.
DefinitionTable host_definitions_copy(const PassState& state) {
    DefinitionGuard guard = lock_definitions(state.model.setstr_state);
    return share_setstr_state(guard->string_definitions, guard->number_definitions);
}

ParsedStatements host_parse(const HostSession& session, const PassState& state,
                            std::string_view text, DefinitionTable definitions,
                            Diagnostics& sink) {
    return parse_source_text(state.settings.dialect, session.parse_options, text,
                             state.inputs.file_name, std::move(definitions),
                             state.settings.opsyn_aliases, sink);
}

void move_diagnostics(std::vector<Diagnostic>& into, Diagnostics& sink) {
    for (Diagnostic& record : sink.records) {
        into.push_back(std::move(record));
    }
    sink.records.clear();
}

void execute_host_statements(PassState& state, std::span<const Statement> statements,
                             std::string_view text, Diagnostics& sink) {
    state.inputs.statements = statements;
    state.inputs.source_text = text;
    state.progress.current_text = text;
    for (const Statement& statement : statements) {
        execute_statement(state, statement, false, sink);
        if (execution_halted(state)) {
            break;
        }
    }
}

// Drops every statement that starts at or after `cut`, through the arms of
// conditional blocks at any depth.
void drop_statements_from(StatementList& statements, std::uint32_t cut) {
    std::vector<StatementList*> pending{&statements};
    while (!pending.empty()) {
        StatementList* list = pending.back();
        pending.pop_back();
        // Erasing comes before the arms are gathered, so the pointers pushed below lead into
        // statements that stay put. A block that starts before the cut can still hold statements
        // after it, hence the walk into its arms.
        std::erase_if(*list, [cut](const Statement& statement) { return statement.start >= cut; });
        for (Statement& statement : *list) {
            if (statement.kind() != StatementKind::Conditional) {
                continue;
            }
            for (StatementList* arm : nested_statement_lists(statement.body)) {
                if (arm != nullptr) {
                    pending.push_back(arm);
                }
            }
        }
    }
}

// The labels of a statement as host text: "12: " for a numeric label,
// "name: " for a named one, with a '.' before a local name that lacks it.
void append_label_form(std::string& text, const Statement& statement) {
    if (const auto* numeric = body_payload<NumericLabelBody>(statement.body)) {
        text += fmt::format("{}: ", numeric->number);
    }
    auto append = [&text](const Label& label) {
        if (!label.present()) {
            return;
        }
        // A local label "loop" is written as ".loop: ", while ".loop" is taken as it is.
        if (label.local != 0 && !label.text.starts_with('.')) {
            text += '.';
        }
        text += label.text;
        text += ": ";
    };
    append(statement.head());
    for (const Label& label : statement.labels()) {
        append(label);
    }
}

const Statement* first_conditional(const StatementList& statements) {
    for (const Statement& statement : statements) {
        if (statement.kind() == StatementKind::Conditional) {
            return &statement;
        }
    }
    return nullptr;
}

} // namespace

PassState fresh_host_pass_state(const fs::FileSystem& files, std::string_view file_name,
                                const AssembleOptions& options) {
    PassSettings settings = resolve_build_timestamp(options);
    settings.message_hook = [](std::string_view) {};
    PassState state = new_pass_state({}, {}, std::string(file_name), settings);
    state.control.parse_options = dialect_profile_for_options(options);
    for (const PredefinedSymbol& define : options.defines) {
        state.inputs.predefined_symbols.emplace_back(define.name, define.value);
    }
    {
        DefinitionGuard guard = lock_definitions(state.model.setstr_state);
        // The options' definitions go to two places: the predefined symbols above and the table of
        // string definitions here. The lock is released before begin_statement_pass runs.
        for (const PredefinedSymbol& define : options.defines) {
            record_definition(*guard, define.name, define.name.starts_with('.'), "",
                              define.value);
        }
    }
    state.control.files = &files;
    state.control.base_include_paths = include_search_directories(file_name, options.include_dirs);
    state.control.path_map = options.path_map;
    // The pass start defines __G2 in the Devpac dialects and Brainstorm,
    // then the options' definitions.
    begin_statement_pass(state, false);
    return state;
}

// The session keeps a pointer to `files`, so the file system must outlive it. The initialisers go
// by position and must follow the field order of HostSession.
HostSession open_host_session(const fs::FileSystem& files, std::string_view file_name,
                              const AssembleOptions& options) {
    HostSession session{fresh_host_pass_state(files, file_name, options),
                        {},
                        {},
                        {},
                        0,
                        dialect_profile_for_options(options),
                        false,
                        &files,
                        options,
                        {}};
    session.options.message_hook = [](std::string_view) {};
    return session;
}

void feed_host_text(HostSession& session, std::string_view text, bool in_conditional) {
    if (!session.host_diagnostics.empty()) {
        return;
    }
    // The text is recorded at once, even when it can't run yet, so a later rebuild or frontier run
    // includes it.
    session.host_text += text;
    session.host_text += '\n';
    if (session.pending_text.empty()) {
        session.pending_in_conditional = in_conditional;
    }
    session.pending_text += text;
    session.pending_text += '\n';
    PassState& state = session.pass_state;
    {
        // A trial parse on copied definitions decides whether the chunk is complete, for example
        // whether an opened block has its end. Its diagnostics are thrown away, and the pending
        // text is parsed anew with each piece added.
        Diagnostics trial_sink = default_diagnostics();
        ParsedStatements trial = host_parse(session, state, session.pending_text,
                                            host_definitions_copy(state), trial_sink);
        if (!trial.completed) {
            return;
        }
    }
    std::string taken = std::exchange(session.pending_text, {});
    Diagnostics sink = default_diagnostics();
    const std::optional<std::string_view> registered =
        admit_expansion_text(state, std::move(taken), 0, 0, sink);
    if (!registered) {
        move_diagnostics(session.host_diagnostics, sink);
        return;
    }
    ParsedStatements parsed =
        host_parse(session, state, *registered, host_definitions_copy(state), sink);
    // After a parse error nothing of the chunk runs and it is no longer pending, but host_text
    // keeps it.
    if (sink.had_error) {
        return;
    }
    lower_program(parsed.statements, session.pending_in_conditional
                                         ? SizeOptFlags{0}
                                         : state.settings.options.size_opt_flags);
    // The parse goes into the session before it runs, so what the state refers to in it outlives
    // this call; appending to the deque doesn't move earlier entries.
    session.executed.push_back(std::move(parsed));
    execute_host_statements(state, session.executed.back().statements, *registered, sink);
    if (state.control.expansion_exhausted) {
        move_diagnostics(session.host_diagnostics, sink);
    }
}

void feed_host_text(HostSession& session, std::string_view text) {
    feed_host_text(session, text, false);
}

// Answers host_not_conditional when the line opens no conditional at its top level, when the
// session already has host diagnostics, or when a text isn't admitted or the expansion budget runs
// out. Otherwise the line adds one constant conditional to host_text and raises open_conditionals
// by one.
std::uint8_t execute_host_text(HostSession& session, std::string_view line, bool active) {
    if (!session.host_diagnostics.empty()) {
        return host_not_conditional;
    }
    std::string line_text = fmt::format("{}\n{}", line, host_endif);
    {
        Diagnostics probe_sink = default_diagnostics();
        ParsedStatements probe =
            host_parse(session, session.pass_state, line_text, new_definition_table(), probe_sink);
        if (first_conditional(probe.statements) == nullptr) {
            return host_not_conditional;
        }
    }

    // Rebuild the state from the host text with its constant conditionals;
    // the line, when it is evaluated, only completes the blocks.
    std::string rebuild = session.host_text;
    // Offset at which the line begins in the rebuilt text. With 40 characters of host text,
    // statements starting at 40 or later are dropped after parsing, so the line doesn't run during
    // the rebuild.
    const auto cut = static_cast<std::uint32_t>(rebuild.size());
    if (active) {
        rebuild += line_text;
    }
    // host_text leaves its open conditionals without an end, so each gets one here; with two open,
    // two endif lines follow.
    for (std::uint64_t open = 0; open < session.open_conditionals; ++open) {
        rebuild += host_endif;
    }
    PassState fresh =
        fresh_host_pass_state(*session.files, session.pass_state.inputs.file_name, session.options);
    Diagnostics rebuild_sink = default_diagnostics();
    const std::optional<std::string_view> rebuilt =
        admit_expansion_text(fresh, std::move(rebuild), 0, 0, rebuild_sink);
    if (!rebuilt) {
        move_diagnostics(session.host_diagnostics, rebuild_sink);
        return host_not_conditional;
    }
    DefinitionTable definitions = new_definition_table();
    fresh.model.setstr_state = definitions;
    ParsedStatements parsed =
        host_parse(session, fresh, *rebuilt, std::move(definitions), rebuild_sink);
    lower_program(parsed.statements, fresh.settings.options.size_opt_flags);
    if (active) {
        drop_statements_from(parsed.statements, cut);
    }
    // About one tape entry per statement, as a pass reserves it.
    fresh.layout.tape.entries.reserve(parsed.statements.size() + parsed.statements.size() / 8 + 16);
    std::deque<ParsedStatements> executed;
    executed.push_back(std::move(parsed));
    execute_host_statements(fresh, executed.back().statements, *rebuilt, rebuild_sink);
    // The session still holds its old pass state and parses here, so giving up at this point
    // leaves both as they were.
    if (fresh.control.expansion_exhausted) {
        move_diagnostics(session.host_diagnostics, rebuild_sink);
        return host_not_conditional;
    }
    // The state is replaced before the old parses are dropped, so it isn't left referring to
    // statements that are gone.
    session.pass_state = std::move(fresh);
    session.executed = std::move(executed);

    PassState& state = session.pass_state;
    Diagnostics sink = default_diagnostics();
    const std::optional<std::string_view> registered =
        admit_expansion_text(state, std::move(line_text), 0, 0, sink);
    if (!registered) {
        move_diagnostics(session.host_diagnostics, sink);
        return host_not_conditional;
    }
    session.executed.push_back(
        host_parse(session, state, *registered, host_definitions_copy(state), sink));
    const StatementList& statements = session.executed.back().statements;
    state.inputs.statements = statements;
    state.inputs.source_text = *registered;
    state.progress.current_text = *registered;
    const Statement* conditional = first_conditional(statements);
    if (conditional == nullptr) {
        return host_not_conditional;
    }
    // An inactive line, or one with a parse error, counts as false without being evaluated. It
    // still opens a block, so the endif that follows has its partner.
    if (!active || sink.had_error) {
        session.host_text += host_if_false;
        ++session.open_conditionals;
        return host_condition_false;
    }
    // Labels up to and including the conditional's own are written in front of the constant
    // conditional, so a rebuild binds them again: "foo: ifd X" that holds is recorded as "foo:  if
    // 1".
    for (const Statement& statement : statements) {
        append_label_form(session.host_text, statement);
        if (&statement == conditional) {
            break;
        }
    }
    // Statements ahead of the conditional run first and its own labels are bound next, because the
    // condition may refer to them.
    for (const Statement& statement : statements) {
        if (&statement == conditional) {
            break;
        }
        execute_statement(state, statement, false, sink);
    }
    bind_statement_labels(state, *conditional, false, sink);
    const bool holds = evaluate_if_condition(state, *body_payload<ConditionalBody>(conditional->body));
    session.host_text += holds ? host_if_true : host_if_false;
    ++session.open_conditionals;
    return holds ? host_condition_true : host_condition_false;
}

// Runs the statement as an active line, then takes back what that added to host_text and to the
// open count. The call only appends to the text, so cutting it to the old length restores it. The
// rebuilt pass state stays in the session. A statement that is no conditional answers false as
// well.
bool probe_host_statement(HostSession& session, std::string_view statement) {
    const std::size_t length = session.host_text.size();
    const std::uint64_t open = session.open_conditionals;
    const std::uint8_t answer = execute_host_text(session, fmt::format(" {}", statement), true);
    session.host_text.resize(length);
    session.open_conditionals = open;
    return answer == host_condition_true;
}

// Ends the current arm and opens a new constant one, so the count of open conditionals stays the
// same. Leaving a true " if 1" for its other arm appends " endif" and " if 0".
void flip_host_conditional(HostSession& session, bool take) {
    if (session.open_conditionals == 0) {
        return;
    }
    session.host_text += host_endif;
    session.host_text += take ? host_if_true : host_if_false;
}

// Answers how many conditionals remain open; 0 comes back both when the last one closes and when
// none was open.
std::uint64_t close_host_conditional(HostSession& session) {
    if (session.open_conditionals == 0) {
        return 0;
    }
    session.host_text += host_endif;
    return --session.open_conditionals;
}

HostLineHead parse_host_line(HostSession& session, std::string_view line, bool feed) {
    const SourceLexSettings settings =
        source_lex_settings(session.pass_state.settings.dialect, session.parse_options);
    Diagnostics sink = default_diagnostics();
    LexerState lexer = new_lexer_state(line, "", settings.scan_flags);
    std::vector<Token> tokens = tokenize(lexer, sink);
    Parser parser = new_parser(std::move(tokens), "", line, settings.parse_options);
    std::optional<HeadLineParts> head = parse_statement_head_at_cursor(parser);
    if (!head) {
        return {};
    }
    HostLineHead result;
    result.rest = std::string(head->rest);
    switch (head->keyword) {
    case ConditionalKeyword::Else: result.kind = host_head_else; break;
    case ConditionalKeyword::EndIf: result.kind = host_head_endif; break;
    case ConditionalKeyword::ElseIf: {
        // ELSEIF with nothing after it is a plain ELSE.
        const auto rest_start = static_cast<std::uint32_t>(line.size() - head->rest.size());
        // `rest` is the tail of the line, so the difference in length is its offset: a line of 9
        // characters with a rest of 1 gives 8. The first token at or past that offset decides, and
        // a newline or end of input there means no condition.
        bool condition = false;
        for (const Token& token : parser.tokens) {
            if (token.start >= rest_start) {
                condition = !token.kind.is(TokenTag::Newline) && !token.kind.is(TokenTag::Eof);
                break;
            }
        }
        result.kind = condition ? host_head_elseif : host_head_else;
        break;
    }
    }
    // Labels ahead of the keyword are host text of their own and are fed separately; blank ones
    // would only add an empty line.
    if (feed && !trim_line_blanks(head->labels).empty()) {
        feed_host_text(session, head->labels, false);
    }
    return result;
}

} // namespace asm_core
