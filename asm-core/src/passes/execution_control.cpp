/*
 * Governs how far a pass may run and remembers how it ran. Each pass starts with a reset, then
 * statements and loop iterations are charged against a step allowance; once a charge fails, the
 * pass counts as halted and `leaves_statement_list` tells lists and loops to stop. Open expansion
 * frames are turned into path ids, under which early exits and skipped iterations are recorded.
 * Host texts and cycle notes are only queued during the passes and reach the hooks in one flush
 * afterwards.
 */
#include "asm-core/src/passes/execution_control.hpp"

#include <utility>

#include "asm-core/src/passes/pass_state.hpp"

namespace asm_core {

// Per-pass state is cleared for both passes, while the two branches at the end treat the rest
// differently. Paths, deferred repeats, reserve records and queued host output are cleared only
// before pass 1, so what pass 1 gathered is still there when pass 2 starts.
void reset_execution_for_pass(PassState& state, bool pass2) {
    ExecutionControl& control = state.control;
    // Drops the directories that INCDIR added in the previous pass, so each pass searches from the
    // same list.
    control.include_paths = control.base_include_paths;
    control.pending_goto.reset();
    control.mexit_pending = false;
    control.expansion_texts.clear();
    control.kept_statements.clear();
    control.settled_repeat.reset();
    control.open_path_depths.clear();
    control.execution_steps = 0;
    control.executed_statements = 0;
    control.statement_budget_exceeded = false;
    control.loops_running = 0;
    // The expansion budget is per pass, like the statement budget: pass 2
    // expands what pass 1 did and stops where it stopped.
    control.expansion_exhausted = false;
    state.model.macros.expansion_overflow = false;
    control.file_table.clear();
    control.local_scope_counter = 0;
    clear_macros(state.model.macros);
    state.model.macros.invocation_counter = 0;
    state.model.macros.unique_id_stack.clear();
    state.journal.entries.clear();
    state.journal.constants.clear();
    state.journal.contexts_placed = false;
    state.journal.literal_count_recorded = false;
    // The contexts that viewed these went with the entries.
    state.journal.scopes.clear();
    state.journal.place_snapshot.reset();
    state.journal.snapshots.clear();
    state.journal.snapshots_trimmed = false;
    state.journal.labels_without_snapshots = false;
    state.journal.label_snapshots_left_out = false;
    state.journal.label_snapshots_on_demand = false;
    state.journal.label_snapshots_put_off = false;
    state.journal.snapshot_names.clear();
    state.journal.deferring = false;
    state.journal.unknown_count_in_deferral = false;
    // These records belong to the final pass, so a repeated final pass must not find those of the
    // one before.
    if (pass2) {
        control.line_rows.clear();
        control.goto_skips.clear();
        control.early_exits.clear();
        control.conditional_outcomes.clear();
    } else {
        // Pass 1 starts the records that name paths; the final pass and
        // the replays between read them, so the paths live until then.
        control.paths.clear();
        control.host_output.clear();
        state.journal.deferred_repeats.clear();
        state.layout.reserve_records.clear();
        state.journal.odd_reservation_deferred = false;
    }
}

// The counter is compared only for a change, so it need not be reset between passes. On a change
// the list is moved from and the caller's `statements` must not be used again; otherwise it stays
// with the caller.
void keep_statements_for_replay(PassState& state, StatementList& statements,
                                std::uint64_t journaled_before) {
    ExecutionControl& control = state.control;
    if (control.deferred_repeats_journaled != journaled_before) {
        control.kept_statements.push_back(std::move(statements));
    }
}

void queue_host_text(PassState& state, std::string text) {
    state.control.host_output.emplace_back(std::move(text));
}

void queue_cycle_note(PassState& state, std::uint32_t address, std::uint32_t cycles) {
    state.control.host_output.emplace_back(CycleNote{address, cycles});
}

void flush_host_output(PassState& state) {
    // The queue is emptied before the first hook runs, so a second flush finds nothing to show
    // again. Items whose hook is unset are dropped.
    std::vector<HostOutputItem> items = std::exchange(state.control.host_output, {});
    for (const HostOutputItem& item : items) {
        if (const auto* note = std::get_if<CycleNote>(&item)) {
            if (state.settings.options.timing_hook) {
                state.settings.options.timing_hook(note->address, note->cycles);
            }
        } else if (state.settings.options.message_hook) {
            state.settings.options.message_hook(std::get<std::string>(item));
        }
    }
}

bool execution_halted(const PassState& state) noexcept {
    return state.control.statement_budget_exceeded || frontier_stop(state);
}

// Charges all the steps or none. The first failure sets the flag and reports; later calls return
// false at the top without another message.
bool charge_execution(PassState& state, std::uint64_t steps, std::uint32_t start,
                      std::uint32_t end, Diagnostics& sink) {
    ExecutionControl& control = state.control;
    if (control.statement_budget_exceeded) {
        return false;
    }
    const std::uint64_t allowance = base_execution_steps + control.source_steps;
    // Comparing with what is left, not with a sum, avoids overflow, and the first test keeps the
    // subtraction from wrapping. With 6 steps left, a cost of 6 still passes and 7 fails.
    if (control.execution_steps <= allowance && steps <= allowance - control.execution_steps) {
        control.execution_steps += steps;
        return true;
    }
    control.statement_budget_exceeded = true;
    report(sink, ReportLevel::Error, WarningCategory::MacroError,
           {state.inputs.file_name, start, end},
           "statement execution budget exceeded: nested repeats or macro calls run too "
           "long");
    return false;
}

// A 40-byte statement under 9 open frames costs 4 + 5 + 2 = 11 steps. It is counted as executed
// only once the charge has succeeded.
bool admit_statement_execution(PassState& state, std::uint32_t start, std::uint32_t end,
                               Diagnostics& sink) {
    const std::uint64_t nesting = state.progress.frames.size() / frames_per_step;
    if (!charge_execution(state, statement_cost(start, end) + nesting, start, end, sink)) {
        return false;
    }
    ++state.control.executed_statements;
    return true;
}

// The cost and the limit test repeat those of `admit_statement_execution` and `charge_execution`;
// a change there must be made here too, or the two ways of admitting a statement disagree.
bool try_admit_statement_execution(PassState& state, std::uint32_t start, std::uint32_t end) {
    ExecutionControl& control = state.control;
    const std::uint64_t steps =
        statement_cost(start, end) + state.progress.frames.size() / frames_per_step;
    const std::uint64_t allowance = base_execution_steps + control.source_steps;
    if (control.statement_budget_exceeded || control.execution_steps > allowance ||
        steps > allowance - control.execution_steps) {
        return false;
    }
    control.execution_steps += steps;
    ++control.executed_statements;
    return true;
}

bool admit_loop_iteration(PassState& state, std::uint32_t start, std::uint32_t end,
                          Diagnostics& sink) {
    return charge_execution(state, iteration_steps, start, end, sink);
}

// `depth` must not exceed the number of open frames; 0 gives `empty_path`, which also marks a
// frame whose path was not yet asked for. With depth 4 and paths known for the first two frames,
// the walk stops at `known` = 2, starts from the second frame's path and extends it for the other
// two.
PathId execution_path_of_frames(PassState& state, std::size_t depth) {
    std::vector<ExpansionFrame>& frames = state.progress.frames;
    // A frame keeps its path once asked: the frames below the innermost
    // that has one have theirs too.
    std::size_t known = depth;
    while (known > 0 && frames[known - 1].path == empty_path) {
        --known;
    }
    PathId path = known == 0 ? empty_path : frames[known - 1].path;
    for (std::size_t index = known; index < depth; ++index) {
        ExpansionFrame& frame = frames[index];
        path = state.control.paths.extend(path, {frame.ordinal, frame.start, frame.end, frame.loop});
        frame.path = path;
    }
    return path;
}

PathId current_execution_path(PassState& state) {
    return execution_path_of_frames(state, state.progress.frames.size());
}

// Outer depths are resolved first, so the deeper ones start from paths already stored in the
// frames.
std::vector<PathId> open_execution_paths(PassState& state) {
    std::vector<PathId> paths;
    paths.reserve(state.control.open_path_depths.size());
    for (std::uint32_t depth : state.control.open_path_depths) {
        paths.push_back(execution_path_of_frames(state, depth));
    }
    return paths;
}

// Does nothing outside pass 2 or when neither a MEXIT nor a GOTO is pending, so it must be called
// before the pending exit is cleared.
void note_early_exit(PassState& state, bool pass2) {
    ExecutionControl& control = state.control;
    if (!pass2 || (!control.mexit_pending && !control.pending_goto)) {
        return;
    }
    EarlyExitRecord record;
    record.path = current_execution_path(state);
    // With no frame open the position is the top-level ordinal, else the innermost frame's
    // counter.
    record.counter = state.progress.frames.empty() ? state.progress.top_ordinal
                                                   : state.progress.frames.back().counter;
    if (!state.progress.frames.empty() && state.progress.frames.back().loop == 1) {
        // The loop's next iteration did not run.
        ExecutionPathStep skipped = control.paths.last_step(record.path);
        ++skipped.ordinal;
        // The skipped iteration is a sibling of the current one: same parent, next ordinal.
        // Leaving at ordinal 3 stores false for ordinal 4, replacing any outcome already held for
        // that path.
        control.conditional_outcomes.insert_or_assign(
            control.paths.extend(control.paths.parent(record.path), skipped), false);
    }
    control.early_exits.push_back(record);
}

bool leaves_statement_list(const PassState& state) noexcept {
    return state.control.mexit_pending || state.control.pending_goto.has_value() ||
           execution_halted(state);
}

} // namespace asm_core
