#include "asm-core/src/driver/assembly_passes.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "asm-core/src/driver/layout_passes.hpp"
#include "asm-core/src/passes/definition_replay.hpp"
#include "asm-core/src/passes/numeric_labels.hpp"
#include "asm-core/src/passes/pass_shortcuts.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/passes/statement_executor.hpp"

namespace asm_core {

// What a repeated run ended in: pass 2's decisions and the symbols the next
// run starts from. A second equal signature means the runs oscillate.
struct RunSignature {
    std::vector<PassDecision> decisions;
    std::vector<SymbolLayoutEntry> symbols;

    friend bool operator==(const RunSignature& a, const RunSignature& b) {
        return a.decisions.size() == b.decisions.size() &&
               layout_destinations_equal(a.decisions, b.decisions) && a.symbols == b.symbols;
    }
};

namespace {

constexpr int assembly_run_limit = 64;

void reset_for_run(PassState& state) {
    state.layout.pass1_decisions.clear();
    state.layout.pass2_repeated = 0;
    state.layout.pass2_decisions.clear();
    state.layout.rerun_requested = false;
    clear_layout_tape(state.layout.tape);
    {
        DefinitionGuard guard = lock_definitions(state.model.setstr_state);
        clear_definitions(*guard);
    }
    state.settings.opsyn_aliases.clear();
    state.model.shared_definitions_enabled = false;
    state.model.symbols.shared_definitions = nullptr;
}

// Pass 1 failed: only work that later passes may settle keeps the run going.
bool pass1_left_deferred_work(const PassState& state) {
    if (has_forward_repeat_counts(state)) {
        return true;
    }
    return std::any_of(state.layout.pass1_decisions.begin(), state.layout.pass1_decisions.end(),
                       [](const PassDecision& decision) {
                           return decision.kind == decision_condition ||
                                  decision.kind == decision_offset_start;
                       });
}

bool take_poisoned_flag(PassState& state) {
    DefinitionGuard guard = lock_definitions(state.model.setstr_state);
    return std::exchange(guard->lock_poisoned_seen, false);
}

// Whether the next run goes on over the statements the state holds, or the
// caller reads them anew for it (and the state surveys those then).
enum class NextRunStatements : std::uint8_t { Held, ReadAnew };

// A fresh state over the same inputs, carrying what the next run builds
// on: the inputs whole, and of the other parts only what outlives a run.
// The state left behind only hands its runs on (a restart empties it).
PassState next_run_state(PassState& state, SymbolTable symbols, NextRunStatements statements) {
    // Statements read anew are surveyed once they are read: the walk over
    // those held would be thrown away.
    const std::span<const Statement> surveyed = statements == NextRunStatements::Held
                                                    ? state.inputs.statements
                                                    : std::span<const Statement>{};
    PassState next = new_pass_state(surveyed, state.inputs.source_text, state.inputs.file_name,
                                    state.inputs.base_options);
    next.inputs = std::move(state.inputs);
    // Every run starts its passes from the include-once names of include
    // expansion and from whether the source itself is among them.
    next.settings.include_once_mode = next.inputs.include_once_initial_flag;
    next.model.include_once_names = next.inputs.include_once_initial;
    // The model starts from the symbols the last run computed, and the
    // string definitions stay those shared with the parsers.
    next.model.symbols = std::move(symbols);
    next.model.setstr_state = state.model.setstr_state;
    // The layout starts from the sizes and numeric labels the last run
    // converged on.
    next.layout.converged_numeric_labels = std::move(state.layout.converged_numeric_labels);
    expose_converged_numeric_labels(next);
    next.layout.relaxed_sizes = std::move(state.layout.relaxed_sizes);
    // Of the execution control, the files and include paths the assembly
    // reads with, and what it has read; its jumps and outcomes are a run's.
    next.control.files = state.control.files;
    next.control.base_include_paths = std::move(state.control.base_include_paths);
    next.control.path_map = std::move(state.control.path_map);
    next.control.included_files = std::move(state.control.included_files);
    next.control.parse_options = state.control.parse_options;
    // The captures go on, the frontier's emptied of what this run took.
    next.captures.cycle_capture = std::move(state.captures.cycle_capture);
    next.captures.frontier_capture = carry_frontier_capture(state.captures.frontier_capture);
    next.shortcuts.steps = state.shortcuts.steps;
    return next;
}

} // namespace

// The runs made so far, for a run that reads its statements anew: what
// the runs ended in, the number made, and the next run's state, which
// lacks only its statements.
struct PendingRuns {
    std::vector<RunSignature> seen;
    int run = 0;
    int runs = 0;
    PassState next;
};

namespace {

// `first_pass_entry`: the first run's pass 1 has run, on a sink that held
// this before it. The runs go on from those the state took over, if any.
bool run_attempts(PassState& state, Diagnostics& sink, int& runs,
                  const Diagnostics* first_pass_entry);

} // namespace

bool layout_destinations_equal(std::span<const PassDecision> a, std::span<const PassDecision> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool run_assembly_passes(PassState& state, Diagnostics& sink) {
    return run_counted_assembly_passes(state, sink).succeeded;
}

CountedAssemblyRuns run_counted_assembly_passes(PassState& state, Diagnostics& sink) {
    CountedAssemblyRuns counted;
    counted.succeeded = run_attempts(state, sink, counted.runs, nullptr);
    if (pass_shortcuts::restart_asked(state)) {
        // The caller assembles again; this attempt's output goes with it.
        return counted;
    }
    flush_host_output(state);
    return counted;
}

void begin_first_run(PassState& state) {
    reset_for_run(state);
}

namespace {

// The next run's state of the runs the state holds, over `statements`, as
// the state of a run over them is made; the runs go with it.
void take_next_run_state(PassState& state, std::span<const Statement> statements) {
    std::shared_ptr<PendingRuns> pending = pass_shortcuts::take_runs(state);
    state = std::move(pending->next);
    state.inputs.statements = statements;
    take_statement_survey(state, statements);
    pass_shortcuts::take_over_runs(state, std::move(pending));
}

} // namespace

void begin_resumed_run(PassState& state) {
    take_next_run_state(state, {});
}

bool resume_assembly_passes(PassState& state, std::span<Statement> statements,
                            Diagnostics& sink) {
    take_next_run_state(state, statements);
    // The next run's pass 1 gives operands back as the first one did: its
    // bytes are final by the same rules. Should a run after it need them,
    // the runs are handed on once more.
    pass_shortcuts::offer_statements(state, statements);
    int runs = 0;
    const bool succeeded = run_attempts(state, sink, runs, nullptr);
    if (!pass_shortcuts::restart_asked(state)) {
        flush_host_output(state);
    }
    return succeeded;
}

bool run_assembly_passes_after_first_pass(PassState& state, const Diagnostics& entry,
                                          Diagnostics& sink) {
    int runs = 0;
    const bool succeeded = run_attempts(state, sink, runs, &entry);
    if (!pass_shortcuts::restart_asked(state)) {
        flush_host_output(state);
    }
    return succeeded;
}

namespace {

bool run_attempts(PassState& state, Diagnostics& sink, int& runs,
                  const Diagnostics* first_pass_entry) {
    pass_shortcuts::connect(state);
    const Diagnostics entry = first_pass_entry != nullptr ? *first_pass_entry : sink;
    std::vector<RunSignature> seen;
    bool first_pass_ran = first_pass_entry != nullptr;
    int run = 0;
    if (const std::shared_ptr<PendingRuns> pending = pass_shortcuts::take_runs(state)) {
        seen = std::move(pending->seen);
        run = pending->run;
        runs = pending->runs;
    }
    while (run < assembly_run_limit) {
        ++runs;
        if (!std::exchange(first_pass_ran, false)) {
            sink = entry;
            reset_for_run(state);
            run_statement_pass(state, false, sink);
        }

        bool result = false;
        bool ran_layout = false;
        if (!sink.had_error) {
            result = run_layout_passes(state, sink, false);
            ran_layout = true;
        } else if (pass1_left_deferred_work(state)) {
            Diagnostics pass1 = std::move(sink);
            sink = new_diagnostics(pass1.levels);
            const bool ok = run_layout_passes(state, sink, pass1.had_symbol_redef_error);
            ran_layout = true;
            result = ok;
            if (!ok && !state.layout.rerun_requested) {
                retain_symbol_redefinitions(pass1);
                merge_diagnostics(pass1, std::move(sink));
                sink = std::move(pass1);
            }
        }

        if (pass_shortcuts::restart_asked(state)) {
            return false;
        }
        if (take_poisoned_flag(state)) {
            report(sink, ReportLevel::Error, WarningCategory::Internal,
                   {state.inputs.file_name, 0, 0}, "internal: SETSTR state lock was poisoned");
            return false;
        }
        if (result || !ran_layout || !state.layout.rerun_requested) {
            return result;
        }
        SymbolTable rebuilt = rebuild_symbol_table(state.model.symbols);
        RunSignature signature{final_pass_decisions(state), collect_symbol_layout(rebuilt)};
        if (std::find(seen.begin(), seen.end(), signature) != seen.end()) {
            break;
        }
        seen.push_back(std::move(signature));
        if (pass_shortcuts::next_run_needs_operands(state)) {
            // The next run's pass 1 reads every statement's operands: the
            // caller reads the statements anew and the runs go on over them.
            PassState next = next_run_state(state, std::move(rebuilt), NextRunStatements::ReadAnew);
            pass_shortcuts::ask_restart(state, std::make_shared<PendingRuns>(PendingRuns{
                                                   std::move(seen), run + 1, runs, std::move(next)}));
            return false;
        }
        state = next_run_state(state, std::move(rebuilt), NextRunStatements::Held);
        ++run;
    }
    report(sink, ReportLevel::Error, WarningCategory::MacroError, {state.inputs.file_name, 0, 0},
           "conditional execution did not converge");
    return false;
}

} // namespace

} // namespace asm_core
