/*
 * Runs 680x0 source text in pass states of its own to learn which definitions hold at chosen
 * points. One path appends a unique label to a session's host text, executes the statements one by
 * one and stops at the first capture; the collecting of macro names builds on it. The other parses
 * a whole text, maps checkpoints to offsets and labels, and drives the complete passes. Both give
 * the state a FrontierCapture before execution starts and read the captures back afterwards.
 */
#include "asm-core/src/hetero/host_round.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/src/driver/assembly_passes.hpp"
#include "asm-core/src/parse/frontend.hpp"
#include "asm-core/src/passes/execution_control.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/passes/statement_executor.hpp"

namespace asm_core {

namespace {

constexpr std::string_view frontier_label_stem = "__vz_host_frontier";

void lower_case_into(NameSet& names, std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        c = to_ascii_lower(c);
    }
    names.insert(std::move(lower));
}

void append_records(std::vector<Diagnostic>& into, Diagnostics& sink) {
    for (Diagnostic& record : sink.records) {
        into.push_back(std::move(record));
    }
    // Clearing matters because moving the records out leaves emptied elements behind, which a
    // second call on the same sink would append again.
    sink.records.clear();
}

} // namespace

void collect_checkpoint_labels(std::span<const Statement> statements,
                               const std::unordered_map<std::uint32_t, std::uint64_t>& offsets,
                               NameMap<std::uint64_t>& labels) {
    if (offsets.empty()) {
        return;
    }
    // The walk keeps a list of pending spans instead of recursing, so deep nesting costs no call
    // stack. The statements must stay unchanged during the walk, since the spans point into them.
    std::vector<std::span<const Statement>> pending{statements};
    while (!pending.empty()) {
        std::span<const Statement> list = pending.back();
        pending.pop_back();
        for (const Statement& statement : list) {
            if (statement.head().present()) {
                if (auto at = offsets.find(statement.start); at != offsets.end()) {
                    // A label that heads several checkpoint statements keeps the id of the one
                    // visited last; nested lists are visited after the list that holds them.
                    labels.insert_or_assign(std::string(statement.head().text), at->second);
                }
            }
            for (const StatementList* nested : nested_statement_lists(statement.body)) {
                if (nested != nullptr) {
                    pending.emplace_back(*nested);
                }
            }
        }
    }
}

std::string host_frontier_label(std::string_view host_text) {
    std::string label(frontier_label_stem);
    // Ends because each step lengthens the label, which at some point outgrows the text. A text
    // holding "__vz_host_frontier_" also holds the bare stem, so two steps lead to
    // "__vz_host_frontier__".
    while (host_text.find(label) != std::string_view::npos) {
        label += '_';
    }
    return label;
}

HostDefinitions run_host_to_frontier(HostSession& session) {
    if (session.pending_text.empty() || !session.host_diagnostics.empty()) {
        return snapshot_frontier_definitions(session.pass_state);
    }
    std::string label = host_frontier_label(session.host_text);
    // The label starts a line of its own and reserves zero bytes, so it marks the end without
    // adding data.
    std::string text = session.host_text;
    text += '\n';
    text += label;
    text += ": ds.b 0\n";

    // The whole host text runs again from its start in a separate state, so the session's own pass
    // state isn't touched by the run.
    PassState state =
        fresh_host_pass_state(*session.files, session.pass_state.inputs.file_name, session.options);
    Diagnostics sink = default_diagnostics();
    const std::optional<std::string_view> registered =
        admit_expansion_text(state, std::move(text), 0, 0, sink);
    if (!registered) {
        append_records(session.host_diagnostics, sink);
        return snapshot_frontier_definitions(session.pass_state);
    }
    ParsedStatements parsed = parse_source_text(
        state.settings.dialect, session.parse_options, *registered, state.inputs.file_name,
        new_definition_table(), session.pass_state.settings.opsyn_aliases, sink);
    lower_program(parsed.statements, state.settings.options.size_opt_flags);
    FrontierCapture capture;
    capture.frontier_label = std::move(label);
    capture.watched_text = *registered;
    state.captures.frontier_capture = std::move(capture);
    state.inputs.statements = parsed.statements;
    state.inputs.source_text = *registered;
    state.progress.current_text = *registered;
    for (const Statement& statement : parsed.statements) {
        execute_statement(state, statement, false, sink);
        // Stops at the first capture, the one used below. Execution that halts before it leaves
        // the list empty, and the session's own definitions are the answer.
        if (!state.captures.frontier_capture->captures.empty() || execution_halted(state)) {
            break;
        }
    }
    // At this point only a spent budget passes the diagnostics on to the session, where they stop
    // further feeding; otherwise they go away with the local sink.
    if (state.control.expansion_exhausted) {
        append_records(session.host_diagnostics, sink);
    }
    std::vector<HostCapture>& captures = state.captures.frontier_capture->captures;
    if (captures.empty()) {
        return snapshot_frontier_definitions(session.pass_state);
    }
    return std::move(captures.front().definitions);
}

NameSet snapshot_host_macro_names(HostSession& session) {
    MacroNameSnapshot snapshot = macro_name_snapshot(session.pass_state.model.macros);
    NameSet names;
    if (snapshot) {
        names.reserve(snapshot->size());
        for (const std::string& name : *snapshot) {
            lower_case_into(names, name);
        }
    }
    return names;
}

NameSet collect_host_macro_names(HostSession& session) {
    if (session.pending_text.empty()) {
        return snapshot_host_macro_names(session);
    }
    HostDefinitions definitions = run_host_to_frontier(session);
    NameSet names;
    names.reserve(definitions.macros.size());
    for (const NamedMacro& macro : definitions.macros) {
        lower_case_into(names, macro.name);
    }
    return names;
}

HostRoundResult assemble_host_round(std::string_view text, std::string_view file_name,
                                    const AssembleOptions& options, const fs::FileSystem& files,
                                    const std::vector<HostCheckpoint>& checkpoints) {
    Diagnostics sink = new_diagnostics(options.category_levels);
    DefinitionTable definitions = new_definition_table();
    {
        // The enclosing block releases the lock on the table before the parse below receives the
        // same table.
        DefinitionGuard guard = lock_definitions(definitions);
        for (const PredefinedSymbol& define : options.defines) {
            record_definition(*guard, define.name, define.name.starts_with('.'), "",
                              define.value);
        }
    }
    ParsedStatements parsed =
        parse_source_text(options.dialect, dialect_profile_for_options(options), text, file_name,
                          definitions, std::nullopt, sink);
    // An open block is reported only when the parse itself found no error. The report writes to
    // the same sink, so the flag is tested again below.
    if (!sink.had_error) {
        report_unterminated_blocks(parsed, file_name, sink);
    }
    HostRoundResult result;
    if (sink.had_error) {
        result.diagnostics = std::move(sink.records);
        return result;
    }
    StatementList& statements = parsed.statements;
    lower_program(statements, options.size_opt_flags);

    PassSettings settings = resolve_build_timestamp(options);
    settings.message_hook = [](std::string_view) {};
    PassState state = new_pass_state(statements, text, std::string(file_name), settings);
    state.model.setstr_state = definitions;
    state.control.files = &files;
    state.control.base_include_paths = include_search_directories(file_name, options.include_dirs);
    state.control.path_map = options.path_map;
    for (const PredefinedSymbol& define : options.defines) {
        state.inputs.predefined_symbols.emplace_back(define.name, define.value);
    }

    FrontierCapture capture;
    capture.watched_text = state.inputs.source_text;
    for (const HostCheckpoint& checkpoint : checkpoints) {
        // Two checkpoints at one offset keep the later id: with (10, 1) and then (10, 2), offset
        // 10 maps to 2.
        capture.checkpoint_offsets.insert_or_assign(checkpoint.offset, checkpoint.id);
    }
    collect_checkpoint_labels(statements, capture.checkpoint_offsets, capture.checkpoint_labels);
    state.captures.frontier_capture = std::move(capture);

    // The captures are taken out only after the passes have succeeded, so a failed round hands
    // back diagnostics alone.
    if (run_assembly_passes(state, sink) && state.captures.frontier_capture) {
        result.captures = std::move(state.captures.frontier_capture->captures);
    }
    result.diagnostics = std::move(sink.records);
    return result;
}

} // namespace asm_core
