#pragma once

// Where the shortcuts of the passes meet the plain road.
//
// The plain road (the statement loop, the instruction dispatch, REPT, the
// layout driver and the runs) makes every byte and every message by itself.
// The shortcuts beside it (see shortcuts.hpp) make the same ones sooner:
// pass 1 keeps the final bytes of the instructions it can settle, replays
// REPT bodies made of them, watches calls whose expansions make nothing
// else, and may give back the operands of the lines it settled; the final
// pass emits kept bytes in stretches. The plain road meets them only at the
// steps below, each named for the point of the road it sits at: before and
// after a statement, trying to settle an instruction, watching a call,
// running an expansion, the final pass, and asking for a restart. Where a
// shortcut is switched off, or the state gives it nothing to do, its step
// does nothing and the road goes on as it would without it. The steps are
// implemented in fast/.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "asm-core/src/fast/settled_lists.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct PendingRuns;
struct Statement;

namespace pass_shortcuts {

// --- Before and after a statement --------------------------------------

// Before the statements of pass 1 or of the final pass.
void begin_pass(PassState& state, bool pass2);

// Pass 1, before the top-level statement at `at` of `statements` runs.
inline void before_statement(PassState& state, std::span<const Statement> statements,
                             std::size_t at) {
    state.settled.running = &statements[at];
    if (at + 1 < statements.size()) {
        prepare_settled_line(state, statements[at + 1]);
    }
}

// After each top-level statement of either pass.
inline void after_statement(PassState& state) { end_settled_statement(state.settled); }

// After a part of a pass's top-level statements: the list may move before
// the next part runs.
inline void end_part(PassState& state) { forget_prepared_lines(state.settled); }

// When a pass is done with its statements.
inline void end_pass(PassState& state) { state.settled.running = nullptr; }

// Pass 1, after an EQU, SET or '=' defined `name`: `constant` when it is an
// EQU whose value is a number written out, which no layout and no place
// can change (a settled line may read it).
inline void after_equate(PassState& state, std::string_view name, bool constant) {
    note_equate_definition(state, name, constant);
}

// --- Trying to settle an instruction -----------------------------------

// Pass 1, for the top-level instruction statement `statement` read as
// `line`: true when its bytes were made final and kept; false, with
// nothing changed, when it takes its ordinary steps.
inline bool try_settle_instruction(PassState& state, const Statement& statement,
                                   const InstructionStatement& line, const Diagnostics& sink) {
    return settle_instruction_in_pass1(state, statement, line, sink);
}

// --- Watching a call ---------------------------------------------------

// Pass 1: whether the top-level `statement` runs under the watch of a
// call (a macro call or a REPT) instead of on its own. Only a call of a
// macro defined before it keeps its operands in the text: most statements
// are turned away by that mark.
inline bool watches_call(const PassState& state, const Statement& statement) {
    return (statement.operands_in_text() || statement.kind() == StatementKind::Repeat) &&
           state.settled.watch_calls;
}

// Runs such a statement (as execute_statement does) under the watch.
void run_watched_call(PassState& state, const Statement& statement, Diagnostics& sink);

// Whether pass 1 watches calls: only then are far branches noted.
inline bool watching_calls(const PassState& state) { return state.settled.watch_calls; }

// Pass 1, a top-level branch or jump to a label defined already, with its
// displacement `d`: one near or beyond a word's reach keeps its statement.
void note_far_branch(PassState& state, std::int64_t d);

// --- Running an expansion ----------------------------------------------

// The iterations of one REPT: an iteration may be done from the bytes an
// earlier one made, of this REPT or of an earlier top-level REPT with the
// same body; the first iteration that runs its body is watched for that.
class RepeatReplay {
public:
    RepeatReplay(PassState& state, const Statement& repeat, std::span<const Statement> body,
                 std::uint32_t count, bool pass2);
    RepeatReplay(const RepeatReplay&) = delete;
    RepeatReplay& operator=(const RepeatReplay&) = delete;

    // Before an iteration: true when it was done from kept bytes.
    bool replayed(const Diagnostics& sink);
    // Around an iteration that runs its body; `after_body` only when the
    // body ran to its end.
    void before_body(const Diagnostics& sink);
    void after_body(const Diagnostics& sink);

private:
    PassState& state_;
    const Statement& repeat_;
    std::span<const Statement> body_;
    bool pass2_;
    bool top_level_;
    bool watch_body_;
    std::optional<SettledListRun> settled_;
    const SettledListRun* shared_ = nullptr;
    // The run the iteration before replayed: the next replay of it tests
    // only what that one changed.
    const SettledListRun* replayed_ = nullptr;
    std::optional<SettledListWatch> watch_;
};

// --- The final pass ----------------------------------------------------

// How the final pass went.
enum class FinalPass : std::uint8_t {
    // The record-driven final pass ran, with its stretches of kept bytes.
    Ran,
    // The caller runs the statement pass.
    Statements,
    // A restart was asked for (see `restart_asked`): nothing more runs.
    Restart,
};

// When pass 1 is done, before the layout allocates its arrays.
void before_layout(PassState& state);

// The final pass by the records where it may run: not where the statement
// path is `asked` for, nor, unless pairs are reordered (which only that
// pass does), where the typed final pass is switched off.
FinalPass final_pass_stretch(PassState& state, bool asked, Diagnostics& sink);

// After the final pass, whichever ran.
void end_final_pass(PassState& state);

// --- Asking for a restart ----------------------------------------------

// Whether a step needed operands that pass 1 gave back: the runs stop, and
// the caller reads the statements anew and goes on (see
// assembly_passes.hpp).
inline bool restart_asked(const PassState& state) { return state.settled.released_needed; }

// After a run that must go again: whether its pass 1 gave back operands,
// which the next run's pass 1 reads.
inline bool next_run_needs_operands(const PassState& state) {
    return state.settled.released_count != 0;
}

// Asks for the restart where the next run must read operands given back:
// `runs`, the runs made so far with the next run's state, stay in the
// state for the caller (see `keep_for_restart`).
inline void ask_restart(PassState& state, std::shared_ptr<PendingRuns> runs) {
    state.settled.runs = std::move(runs);
    state.settled.released_needed = true;
}

// Whether the state holds runs to go on with.
inline bool holds_runs(const PassState& state) { return state.settled.runs != nullptr; }

// The state the caller keeps while it reads the statements anew: nothing
// but the runs a restart handed on, if it did.
inline void keep_for_restart(PassState& state) {
    std::shared_ptr<PendingRuns> runs = std::move(state.settled.runs);
    state = PassState{};
    state.settled.runs = std::move(runs);
}

// The runs the state holds, taken out of it: those a restart handed on,
// and those the next run's state goes on with (`take_over_runs`), which
// the runs take as they begin.
inline std::shared_ptr<PendingRuns> take_runs(PassState& state) {
    return std::move(state.settled.runs);
}
inline void take_over_runs(PassState& state, std::shared_ptr<PendingRuns> runs) {
    state.settled.runs = std::move(runs);
}

// Whether pass 1 may give back operands, and lets it give back those of
// `statements` where it may.
bool offer_statements(PassState& state, std::span<Statement> statements);

// The statements offered go (the list is emptied).
inline void withdraw_statements(PassState& state) { state.settled.releasable = {}; }

} // namespace pass_shortcuts

} // namespace asm_core
