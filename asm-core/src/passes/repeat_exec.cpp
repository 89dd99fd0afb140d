/*
 * Runs the loops of a source in both passes. REPT, REPEAT … UNTIL and WHILE execute the parsed
 * statements of their body directly, while IRP and IRPC turn the body back into text, substitute
 * the item and run each result as an expansion. Pass 1 also leaves records: journal entries for
 * REPT, from which definitions are replayed, and decisions that pass 2 must repeat. Loops share
 * the expansion budget flag and the pending exits in the execution control, so one that stops
 * early leaves those set for the code around it to see.
 */
#include "asm-core/src/passes/repeat_exec.hpp"

#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/macro/macro_expand.hpp"
#include "asm-core/src/passes/directive_dispatch.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/passes/pass_shortcuts.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/passes/statement_names.hpp"
#include "asm-core/src/source/includes.hpp"
#include "atari-text/src/utf8.hpp"

namespace asm_core {

namespace {

// Made afresh for each evaluation, since pc, scope and label lists move as a body runs; a context
// kept from an earlier iteration would test a condition at the old location. The carried byte is 1
// in pass 2 and 0 in pass 1.
EvalContext loop_context(PassState& state, bool pass2) {
    EvalContext base = make_location_context(state, pass2 ? 1 : 0);
    return refresh_encode_context(state, base);
}

// Runs a body once; false when it stopped early (MEXIT, a pending GOTO, a
// halt).
bool run_body_once(PassState& state, std::span<const Statement> body, bool pass2,
                   Diagnostics& sink) {
    for (const Statement& statement : body) {
        if (execution_halted(state)) {
            return false;
        }
        execute_statement(state, statement, pass2, sink);
        if (state.control.mexit_pending || state.control.pending_goto) {
            return false;
        }
    }
    // The check at the loop's head misses a halt raised by the last statement, so it is made once
    // more here. A pending MEXIT or GOTO is left set for the caller to act on.
    return !execution_halted(state);
}

bool has_no_labels(const Statement& statement) {
    return !statement.head().present() && statement.labels().empty();
}

// Whether a statement belongs to a body that only defines things. A kind not listed fails, so a
// new statement kind is not deferrable until it is added here. A macro call passes only if its
// name is no candidate for a call and no OPSYN synonym, and leading labels pass unless a synonym
// turns them into something else. A nested REPT passes when it has no labels and its own body
// passes in turn.
bool is_deferrable(const PassState& state, const Statement& statement) {
    switch (statement.kind()) {
    case StatementKind::Equate:
    case StatementKind::Assign:
    case StatementKind::StringDefinition:
    case StatementKind::RegisterEquate:
    case StatementKind::Opsyn:
    case StatementKind::MacroDefinition: return true;
    case StatementKind::Repeat:
        return has_no_labels(statement) &&
               is_deferrable_body(state, body_payload<RepeatBody>(statement.body)->body);
    case StatementKind::IncludeDirectory: return has_no_labels(statement);
    case StatementKind::MacroCall:
        return !is_macro_call_candidate(state, statement) &&
               !resolve_opsyn_statement(state, statement);
    case StatementKind::LeadingLabels: return !resolve_opsyn_statement(state, statement);
    default: return false;
    }
}

// Whether replay may run the statement again from the journal. It is judged from the statement
// alone, without the macro or OPSYN tables, and is no plain subset of is_deferrable: string
// definitions, OPSYN and register equates are refused here, yet an unlabelled macro call is
// accepted even when it names a possible macro. Callers therefore have to test both.
bool is_journal_safe(const Statement& statement) {
    switch (statement.kind()) {
    case StatementKind::Equate:
        return body_payload<EquateBody>(statement.body)->is_reg == 0;
    case StatementKind::Assign:
    case StatementKind::MacroDefinition: return true;
    case StatementKind::Repeat: {
        if (!has_no_labels(statement)) {
            return false;
        }
        for (const Statement& inner : body_payload<RepeatBody>(statement.body)->body) {
            if (!is_journal_safe(inner)) {
                return false;
            }
        }
        return true;
    }
    case StatementKind::IncludeDirectory:
    case StatementKind::MacroCall: return has_no_labels(statement);
    default: return false;
    }
}

// Records, at the REPT, what the definitions of its body and the counts of
// nested REPTs read: replay takes these values for the names it does not
// re-derive, as pass 1 saw them here.
void prescan_rept_definitions(PassState& state, std::span<const Statement> statements,
                              JournalContext& journal_context) {
    ReferenceRecorder recorder;
    EvalContext context = loop_context(state, false);
    context.recorder = &recorder;
    // The scan evaluates expressions ahead of their turn, so names it meets must not count as
    // strong references. The old value is put back before the reads are stored.
    const bool saved_speculative = std::exchange(state.model.symbols.weak_references, true);
    // A list of pending bodies takes the place of recursion. A nested body is scanned after the
    // rest of the list that holds it, so the reads are not gathered in source order.
    std::vector<std::span<const Statement>> lists{statements};
    while (!lists.empty()) {
        std::span<const Statement> list = lists.back();
        lists.pop_back();
        for (const Statement& statement : list) {
            const Expr* expression = nullptr;
            if (statement.kind() == StatementKind::Equate) {
                expression = &body_payload<EquateBody>(statement.body)->value;
            } else if (statement.kind() == StatementKind::Assign) {
                expression = &body_payload<AssignBody>(statement.body)->value;
            } else if (statement.kind() == StatementKind::Repeat) {
                const auto* inner = body_payload<RepeatBody>(statement.body);
                expression = &inner->count;
                lists.push_back(inner->body);
            }
            if (expression != nullptr) {
                (void)evaluate_expr(*expression, context);
                // Evaluation is done only for what the recorder notes, and its value is dropped;
                // references to string definitions are recorded by this separate call.
                record_string_references(state, *expression, journal_context);
            }
        }
    }
    state.model.symbols.weak_references = saved_speculative;
    if (!recorder.records.empty()) {
        std::vector<ReferenceRecord>& recorded = writable_journal_reads(journal_context).recorded;
        for (ReferenceRecord& record : recorder.records) {
            recorded.push_back(std::move(record));
        }
    }
}

// Whether the REPT's count is a number written out, already journaled
// once this pass: its count record would replay to the count pass 1 took,
// and its test after the final pass could never fail. Most REPTs of a large
// program are such; their records would be held until the program's end.
bool repeats_literal_count(PassState& state, const Expr& count,
                           const std::optional<std::int64_t>& accepted) {
    // A count that was refused or changed on acceptance differs from the literal, so it keeps its
    // own record.
    if (count.kind() != ExprKind::Int || accepted != count.int_value()) {
        return false;
    }
    // The exchange hands back the old flag: with REPT 4 followed by REPT 8, the first call returns
    // false and is journaled, the second returns true and is skipped. A count that is no literal
    // returns earlier and leaves the flag alone.
    return std::exchange(state.journal.literal_count_recorded, true);
}

// Adds one decision per test, keyed by the loop's span. A WHILE that runs its body twice records
// 1, 1, 0; if pass 2 ran it only once, its second entry would differ from pass 1's and the layout
// would count as changed.
void record_loop_test(PassState& state, const Statement& statement, bool pass2, bool outcome) {
    PassDecision decision;
    decision.kind = decision_condition;
    decision.first = statement.start;
    decision.second = statement.end;
    decision.flag = outcome ? 1 : 0;
    append_decision(state, pass2, decision);
}

void push_iteration_frame(PassState& state, const Statement& statement, std::uint64_t ordinal) {
    bool nested = state.progress.expansion_depth != 0;
    // Offsets inside an expansion index the expansion's own text, so a nested frame carries 0 and
    // 0 in place of a span that would point elsewhere in the source.
    state.progress.frames.push_back({.ordinal = ordinal,
                                     .start = nested ? 0 : statement.start,
                                     .end = nested ? 0 : statement.end,
                                     .loop = 1});
}

// A loop condition: an error value is reported in the final pass and
// counts as `on_error`; any other value that is no integer counts as false.
bool loop_condition(PassState& state, const Expr& condition, const Statement& statement,
                    bool pass2, bool on_error, Diagnostics& sink) {
    // Any integer but 0 holds, -1 included. An error stays silent in pass 1, where a symbol may
    // simply not be defined yet. WHILE passes false for `on_error` and UNTIL passes true, so in
    // both an unreadable condition ends the loop instead of running it up to the iteration limit.
    ExprValue value = evaluate_expr(condition, loop_context(state, pass2));
    if (value.is_error()) {
        if (pass2) {
            report(sink, ReportLevel::Error, WarningCategory::ExprError,
                   {state.inputs.file_name, statement.start, statement.end},
                   std::string(value.message));
        }
        return on_error;
    }
    return value.is_int() && value.int_value != 0;
}

void run_items(PassState& state, const Statement& statement, std::string_view parameter,
               std::span<const std::string_view> items, std::span<const Statement> body,
               bool pass2, Diagnostics& sink) {
    std::string body_text = block_body_text(body, state.progress.current_text);
    std::uint64_t planned = 0;
    // Three items over a 40-byte body plan 120 bytes. A product that would overflow is pinned to
    // the maximum, which the budget check then refuses, and the test for an empty body keeps the
    // division from dividing by zero.
    if (!body_text.empty() &&
        items.size() > std::numeric_limits<std::uint64_t>::max() / body_text.size()) {
        planned = std::numeric_limits<std::uint64_t>::max();
    } else {
        planned = items.size() * body_text.size();
    }
    // The plan counts the body before substitution, so it turns away a hopeless loop early; the
    // real text of each item is still admitted on its own in run_irp_iteration.
    if (!items.empty() &&
        check_expansion_budget(state, planned, statement.start, statement.end, sink)) {
        ++state.progress.repeat_nesting;
        RunningLoop running(state.control);
        for (std::string_view item : items) {
            if (state.control.expansion_exhausted || leaves_statement_list(state)) {
                break;
            }
            // Recorded before the item is expanded, so the decision holds the invocation counter
            // as the iteration found it.
            record_iteration_decision(state, pass2, state.model.macros.invocation_counter);
            std::string text = expand_irp_iteration(state.model.macros, body_text, parameter, item);
            run_irp_iteration(state, std::move(text), statement.start, statement.end, pass2,
                              sink);
        }
        --state.progress.repeat_nesting;
    }
    // Reached also when there were no items or the budget refused them. Inside another expansion
    // it is left to the outermost one.
    if (state.progress.expansion_depth == 0) {
        finish_macro_expansion(state, statement.start, statement.end, sink);
    }
}

} // namespace

// An empty body is deferrable. Together with is_deferrable this recurses through nested REPTs, and
// one unsuitable statement at any depth refuses the whole body.
bool is_deferrable_body(const PassState& state, std::span<const Statement> statements) {
    for (const Statement& statement : statements) {
        if (!is_deferrable(state, statement)) {
            return false;
        }
    }
    return true;
}

// Works in three steps: read the count, record the REPT in the way its body allows, then run the
// body. A body that is journal-safe becomes a deferred entry that replay can run again; one that
// is only deferrable, such as a list of string definitions, records a loop test; with any other
// body just the count is journaled. The recording has to come first, because it captures what
// names held before the body changed them.
void execute_rept(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink) {
    const auto& body = *body_payload<RepeatBody>(statement.body);
    const bool journaled = journaling(state, pass2);
    ReferenceRecorder recorder;
    const bool saved_speculative = state.model.symbols.weak_references;
    // A count written out reads nothing: the context it would be read in is
    // left unmade.
    ExprValue value;
    if (body.count.kind() == ExprKind::Int) {
        value = ExprValue::integer(body.count.int_value());
    } else {
        EvalContext context = loop_context(state, pass2);
        if (journaled) {
            context.recorder = &recorder;
        }
        // Pass 1 looks names up speculatively: a count read before its
        // definition is no strong reference.
        state.model.symbols.weak_references = !pass2;
        value = evaluate_expr(body.count, context);
        state.model.symbols.weak_references = saved_speculative;
    }
    // Empty when the count could not be taken. Pass 1 then treats it as unknown and the body runs
    // zero times.
    std::optional<std::int64_t> accepted = forward_rept_count(
        value, pass2, sink, state.inputs.file_name, body.count.span.start, body.count.span.end);

    bool journal_safe = true;
    for (const Statement& inner : body.body) {
        journal_safe = journal_safe && is_journal_safe(inner);
    }
    std::optional<std::size_t> deferred_entry;
    bool saved_unknown = false;
    if (journaled && journal_safe) {
        JournalContext journal_context = capture_journal_context(state, std::move(recorder.records));
        record_string_references(state, body.count, journal_context);
        prescan_rept_definitions(state, body.body, journal_context);
        // The entry is remembered by index, which stays right when more entries are appended while
        // the body runs.
        deferred_entry = state.journal.entries.size();
        state.journal.entries.emplace_back(
            DeferredReptEntry{!accepted, &statement, state.progress.current_text,
                              state.inputs.file_name, std::move(journal_context)});
        // Replay runs the body again from these statements: a list parsed
        // from an expansion or an included text must outlive the pass.
        ++state.control.deferred_repeats_journaled;
        state.journal.deferring = true;
        // The flag is cleared so that it tells of this body alone; the value it had before is put
        // back after the loop.
        saved_unknown = std::exchange(state.journal.unknown_count_in_deferral, false);
    } else if (!journal_safe && is_deferrable_body(state, body.body)) {
        if (pass2 || !state.journal.deferring) {
            // Only whether the body runs at all is recorded: counts of 3 and 5 give the same
            // decision, and 0 or an unaccepted count gives false.
            record_loop_test(state, statement, pass2, accepted && *accepted >= 1);
        }
    } else if (journaled && !repeats_literal_count(state, body.count, accepted)) {
        JournalContext journal_context = capture_journal_context(state, std::move(recorder.records));
        record_string_references(state, body.count, journal_context);
        auto paths = std::make_shared<ReptPaths>(
            ReptPaths{open_execution_paths(state), current_execution_path(state)});
        // The entry gets its own clone of the count and the execution paths open at this point, so
        // it does not lean on the statement as a deferred entry does.
        state.journal.entries.emplace_back(ReptRecordEntry{statement.start, statement.end,
                                                           clone_expr(body.count), std::move(paths),
                                                           accepted, std::move(journal_context)});
    }
    // Tells the enclosing deferred REPT about an unknown count inside it. With REPT 2 around REPT
    // N and N not accepted, the outer entry starts with count_unknown false and ends with it true.
    // The REPT that opened the entry is left out, having stored its own answer already.
    if (!pass2 && state.journal.deferring && !deferred_entry && !accepted) {
        state.journal.unknown_count_in_deferral = true;
    }

    std::uint32_t count = clamp_rept_count(accepted.value_or(0), sink, state.inputs.file_name,
                                           statement.start, statement.end);
    // Read after `deferring` may have been set above: in pass 1 a deferred body's names are looked
    // up weakly, since replay will run it again.
    state.model.symbols.weak_references = !pass2 && state.journal.deferring;
    ++state.progress.repeat_nesting;
    RunningLoop running(state.control);
    pass_shortcuts::RepeatReplay replay(state, statement, body.body, count, pass2);
    for (std::uint32_t iteration = 0; iteration < count; ++iteration) {
        // An exhausted budget is tested first, so no further iteration is even put up for
        // admission.
        if (state.control.expansion_exhausted ||
            !admit_loop_iteration(state, statement.start, statement.end, sink)) {
            break;
        }
        // The first iteration keeps the counter it finds, so a count of 3 raises it by 2. This
        // comes before the replay test because a replayed iteration must advance it as well.
        if (iteration > 0) {
            ++state.model.macros.invocation_counter;
        }
        // A replayed iteration stands in for the whole body: no statement runs, and before_body
        // and after_body are both passed over.
        if (replay.replayed(sink)) {
            continue;
        }
        replay.before_body(sink);
        if (!run_body_once(state, body.body, pass2, sink)) {
            // An iteration cut short never reaches after_body, so the replay is not told of it as
            // a complete one.
            note_early_exit(state, pass2);
            break;
        }
        replay.after_body(sink);
    }
    // The loop above leaves only by break, so this clean-up runs however it ended. A return added
    // inside it would leave the nesting count, the weak lookups and the deferral in force for the
    // statements that follow.
    --state.progress.repeat_nesting;
    state.model.symbols.weak_references = saved_speculative;
    if (deferred_entry) {
        auto& entry = std::get<DeferredReptEntry>(state.journal.entries[*deferred_entry]);
        entry.count_unknown = entry.count_unknown || state.journal.unknown_count_in_deferral;
        state.journal.unknown_count_in_deferral = saved_unknown;
        state.journal.deferring = false;
    }
}

// Runs the body before its first test, so at least once if admitted. Every return after the frame
// is pushed pops it first, and a new exit has to do the same, or later statements would be placed
// under a loop that has ended.
void execute_repeat_until(PassState& state, const Statement& statement, bool pass2,
                          Diagnostics& sink) {
    const auto& body = *body_payload<RepeatUntilBody>(statement.body);
    RunningLoop running(state.control);
    for (std::uint32_t iteration = 0;; ++iteration) {
        if (!admit_loop_iteration(state, statement.start, statement.end, sink)) {
            return;
        }
        push_iteration_frame(state, statement, iteration);
        // The first iteration depends on no test, so it opens no conditional path; from the second
        // on, each one runs because the test before it let it.
        bool pushed = iteration > 0;
        if (pushed) {
            state.control.open_path_depths.push_back(
                static_cast<std::uint32_t>(state.progress.frames.size()));
        }
        bool completed = run_body_once(state, body.body, pass2, sink);
        if (pushed) {
            state.control.open_path_depths.pop_back();
        }
        if (!completed) {
            note_early_exit(state, pass2);
            state.progress.frames.pop_back();
            return;
        }
        // An error counts as the condition being met, which makes `proceed` false and stops the
        // loop.
        bool proceed = !loop_condition(state, body.condition, statement, pass2, true, sink);
        if (pass2) {
            // The outcome belongs to the next iteration's path.
            ExecutionPathTree& paths = state.control.paths;
            PathId path = current_execution_path(state);
            // After iteration 0 the path ends in ordinal 0, and the outcome is stored under the
            // same parent with ordinal 1. This reads the current path, so the frame must still be
            // open.
            ExecutionPathStep next = paths.last_step(path);
            ++next.ordinal;
            state.control.conditional_outcomes.insert_or_assign(
                paths.extend(paths.parent(path), next), proceed);
        }
        record_loop_test(state, statement, pass2, proceed);
        state.progress.frames.pop_back();
        if (!proceed) {
            return;
        }
        // Tested after the condition, so a loop that ends by itself on the last permitted
        // iteration reports nothing.
        if (iteration + 1 == loop_iteration_limit) {
            report(sink, ReportLevel::Error, WarningCategory::MacroError,
                   {state.inputs.file_name, statement.start, statement.end},
                   "REPEAT … UNTIL iteration limit exceeded");
            return;
        }
    }
}

// Tests before each iteration, the first included, so a body that never runs still records one
// false test. The frame is pushed before the condition is read, and the outcome is filed under the
// iteration's own path, where UNTIL files it under the next one.
void execute_while(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink) {
    const auto& body = *body_payload<WhileBody>(statement.body);
    RunningLoop running(state.control);
    for (std::uint32_t iteration = 0;; ++iteration) {
        if (!admit_loop_iteration(state, statement.start, statement.end, sink)) {
            return;
        }
        push_iteration_frame(state, statement, iteration);
        bool holds = loop_condition(state, body.condition, statement, pass2, false, sink);
        if (pass2) {
            state.control.conditional_outcomes.insert_or_assign(current_execution_path(state),
                                                                holds);
        }
        record_loop_test(state, statement, pass2, holds);
        if (!holds) {
            state.progress.frames.pop_back();
            return;
        }
        // Opened only after the condition held, so it covers the body and not the test itself.
        state.control.open_path_depths.push_back(
            static_cast<std::uint32_t>(state.progress.frames.size()));
        // The result is not needed: note_early_exit is called either way, and
        // leaves_statement_list below decides whether the loop goes on. The note is taken while
        // the iteration's frame is still open.
        run_body_once(state, body.body, pass2, sink);
        note_early_exit(state, pass2);
        state.control.open_path_depths.pop_back();
        state.progress.frames.pop_back();
        if (leaves_statement_list(state)) {
            return;
        }
        // Comes before the condition is read again, so once the limit is reached the loop stops
        // without another test.
        if (iteration + 1 == loop_iteration_limit) {
            report(sink, ReportLevel::Error, WarningCategory::MacroError,
                   {state.inputs.file_name, statement.start, statement.end},
                   "WHILE iteration limit exceeded");
            return;
        }
    }
}

void execute_irp(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink) {
    const auto& body = *body_payload<IrpBody>(statement.body);
    // The values are passed on as they stand; an empty list runs no iteration.
    run_items(state, statement, body.parameter, body.values, body.body, pass2, sink);
}

// Cuts the text into one view per UTF-8 character, so a multi-byte character is never split
// between iterations: "aé" is three bytes and gives two items, of one and two bytes. Each step
// advances by at least one byte, and an empty text gives no items. The views point into the
// statement's text, which must stay in place while the items run.
void execute_irpc(PassState& state, const Statement& statement, bool pass2, Diagnostics& sink) {
    const auto& body = *body_payload<IrpcBody>(statement.body);
    std::vector<std::string_view> characters;
    std::string_view text = body.text;
    std::size_t index = 0;
    while (index < text.size()) {
        std::size_t next = index + 1;
        while (next < text.size() && !atari_text::utf8::is_char_boundary(text, next)) {
            ++next;
        }
        characters.push_back(text.substr(index, next - index));
        index = next;
    }
    run_items(state, statement, body.parameter, characters, body.body, pass2, sink);
}

// Only tests a plan and adds nothing to expansion_bytes. The first refusal sets a flag that makes
// later calls fail without a second message, and that the loops here read to stop.
bool check_expansion_budget(PassState& state, std::uint64_t planned, std::uint32_t start,
                            std::uint32_t end, Diagnostics& sink) {
    ExecutionControl& control = state.control;
    if (control.expansion_exhausted) {
        return false;
    }
    std::uint64_t total = state.progress.expansion_bytes + planned;
    // The first comparison catches a sum that wrapped past 64 bits. With 900 bytes used and a
    // budget of 1000, a plan of 100 passes and one of 101 is refused.
    if (total >= state.progress.expansion_bytes &&
        total <= expansion_budget_for(state.inputs.source_text.size())) {
        return true;
    }
    control.expansion_exhausted = true;
    report(sink, ReportLevel::Error, WarningCategory::MacroError,
           {state.inputs.file_name, start, end}, "macro/REPT/IRP/IRPC expansion too large");
    return false;
}

void run_irp_iteration(PassState& state, std::string text, std::uint32_t start,
                       std::uint32_t end, bool pass2, Diagnostics& sink) {
    if (state.progress.expansion_depth >= expansion_nesting_limit) {
        report(sink, ReportLevel::Error, WarningCategory::MacroError,
               {state.inputs.file_name, start, end},
               fmt::format("IRP/IRPC exceeded recursion limit of {}", expansion_nesting_limit));
        return;
    }
    // The text is handed over here, and what runs is the view that comes back; `text` must not be
    // read after this. An empty result means the text was refused, and the item is skipped.
    const std::optional<std::string_view> admitted =
        admit_expansion_text(state, std::move(text), start, end, sink);
    if (admitted) {
        run_expansion_text(state, *admitted, start, end, pass2, false, sink);
    }
}

} // namespace asm_core
