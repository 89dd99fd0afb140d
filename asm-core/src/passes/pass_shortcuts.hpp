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
// implemented in fast/, which connects them to a state (`steps`): the
// passes call them through that table, never fast/ itself. The steps of
// the runs and of the final pass are called by the driver, which sees
// fast/.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct InstructionStatement;
struct PendingRuns;
struct Statement;

namespace pass_shortcuts {

// The iterations of one REPT, as fast/ replays them (see RepeatReplay).
class RepeatSteps {
public:
    virtual ~RepeatSteps() = default;
    virtual bool replayed(const Diagnostics& sink) = 0;
    virtual void before_body(const Diagnostics& sink) = 0;
    virtual void after_body(const Diagnostics& sink) = 0;
};

} // namespace pass_shortcuts

// The steps fast/ gives the passes; each is described at its caller below.
struct ShortcutSteps {
    void (*begin_pass)(PassState& state, bool pass2);
    void (*before_statement)(PassState& state, std::span<const Statement> statements, std::size_t at);
    void (*after_statement)(PassState& state);
    void (*end_part)(PassState& state);
    void (*end_pass)(PassState& state);
    void (*after_equate)(PassState& state, std::string_view name, bool constant);
    bool (*try_settle_instruction)(PassState& state, const Statement& statement,
                                   const InstructionStatement& line, const Diagnostics& sink);
    bool (*watching_calls)(const PassState& state);
    void (*run_watched_call)(PassState& state, const Statement& statement, Diagnostics& sink);
    void (*note_far_branch)(PassState& state, std::int64_t d);
    void (*before_expansion)(PassState& state, std::span<const Statement> statements,
                             const Diagnostics& sink);
    void (*after_expansion)(PassState& state, std::span<const Statement> statements,
                            const Diagnostics& sink);
    std::unique_ptr<pass_shortcuts::RepeatSteps> (*start_repeat)(
        PassState& state, const Statement& repeat, std::span<const Statement> body,
        std::uint32_t count, bool pass2);
    void (*need_given_back)(PassState& state);
};

namespace pass_shortcuts {

// --- Before and after a statement --------------------------------------

// Before the statements of pass 1 or of the final pass.
inline void begin_pass(PassState& state, bool pass2) {
    if (state.shortcuts.steps != nullptr) {
        state.shortcuts.steps->begin_pass(state, pass2);
    }
}

// Pass 1, before the top-level statement at `at` of `statements` runs.
inline void before_statement(PassState& state, std::span<const Statement> statements,
                             std::size_t at) {
    if (state.shortcuts.steps != nullptr) {
        state.shortcuts.steps->before_statement(state, statements, at);
    }
}

// After each top-level statement of either pass.
inline void after_statement(PassState& state) {
    if (state.shortcuts.steps != nullptr) {
        state.shortcuts.steps->after_statement(state);
    }
}

// After a part of a pass's top-level statements: the list may move before
// the next part runs.
inline void end_part(PassState& state) {
    if (state.shortcuts.steps != nullptr) {
        state.shortcuts.steps->end_part(state);
    }
}

// When a pass is done with its statements.
inline void end_pass(PassState& state) {
    if (state.shortcuts.steps != nullptr) {
        state.shortcuts.steps->end_pass(state);
    }
}

// Pass 1, after an EQU, SET or '=' defined `name`: `constant` when it is an
// EQU whose value is a number written out, which no layout and no place
// can change (a settled line may read it).
inline void after_equate(PassState& state, std::string_view name, bool constant) {
    if (state.shortcuts.steps != nullptr) {
        state.shortcuts.steps->after_equate(state, name, constant);
    }
}

// --- Trying to settle an instruction -----------------------------------

// Pass 1, for the top-level instruction statement `statement` read as
// `line`: true when its bytes were made final and kept; false, with
// nothing changed, when it takes its ordinary steps.
inline bool try_settle_instruction(PassState& state, const Statement& statement,
                                   const InstructionStatement& line, const Diagnostics& sink) {
    return state.shortcuts.steps != nullptr &&
           state.shortcuts.steps->try_settle_instruction(state, statement, line, sink);
}

// --- Watching a call ---------------------------------------------------

// Pass 1: whether the top-level `statement` runs under the watch of a
// call (a macro call or a REPT) instead of on its own. Only a call of a
// macro defined before it keeps its operands in the text: most statements
// are turned away by that mark.
inline bool watches_call(const PassState& state, const Statement& statement) {
    return (statement.operands_in_text() || statement.kind() == StatementKind::Repeat) &&
           state.shortcuts.steps != nullptr && state.shortcuts.steps->watching_calls(state);
}

// Runs such a statement (as execute_statement does) under the watch.
inline void run_watched_call(PassState& state, const Statement& statement, Diagnostics& sink) {
    state.shortcuts.steps->run_watched_call(state, statement, sink);
}

// Whether pass 1 watches calls: only then are far branches noted.
inline bool watching_calls(const PassState& state) {
    return state.shortcuts.steps != nullptr && state.shortcuts.steps->watching_calls(state);
}

// Pass 1, a top-level branch or jump to a label defined already, with its
// displacement `d`: one near or beyond a word's reach keeps its statement.
inline void note_far_branch(PassState& state, std::int64_t d) {
    if (state.shortcuts.steps != nullptr) {
        state.shortcuts.steps->note_far_branch(state, d);
    }
}

// A step of the plain road needed operands that pass 1 gave back: the runs
// stop and start again from the statements (see `restart_asked`).
inline void need_given_back(PassState& state) {
    if (state.shortcuts.steps != nullptr) {
        state.shortcuts.steps->need_given_back(state);
    }
}

// --- Running an expansion ----------------------------------------------

// Pass 1, around the statements of a macro expansion, before and after
// they run, with the expansion's text and depth in force: the expansion of a watched call (see watches_call)
// that made nothing but final bytes lets the call keep them, and the final
// pass does not run it again.
inline void before_expansion(PassState& state, std::span<const Statement> statements,
                             const Diagnostics& sink) {
    if (state.shortcuts.steps != nullptr) {
        state.shortcuts.steps->before_expansion(state, statements, sink);
    }
}
inline void after_expansion(PassState& state, std::span<const Statement> statements,
                            const Diagnostics& sink) {
    if (state.shortcuts.steps != nullptr) {
        state.shortcuts.steps->after_expansion(state, statements, sink);
    }
}

// The iterations of one REPT: an iteration may be done from the bytes an
// earlier one made, of this REPT or of an earlier top-level REPT with the
// same body; the first iteration that runs its body is watched for that.
class RepeatReplay {
public:
    RepeatReplay(PassState& state, const Statement& repeat, std::span<const Statement> body,
                 std::uint32_t count, bool pass2)
        : steps_(state.shortcuts.steps == nullptr
                     ? nullptr
                     : state.shortcuts.steps->start_repeat(state, repeat, body, count, pass2)) {}

    // Before an iteration: true when it was done from kept bytes.
    bool replayed(const Diagnostics& sink) { return steps_ && steps_->replayed(sink); }
    // Around an iteration that runs its body; `after_body` only when the
    // body ran to its end.
    void before_body(const Diagnostics& sink) {
        if (steps_) {
            steps_->before_body(sink);
        }
    }
    void after_body(const Diagnostics& sink) {
        if (steps_) {
            steps_->after_body(sink);
        }
    }

private:
    std::unique_ptr<RepeatSteps> steps_;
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
// These are the driver's: it calls fast/ for them directly.

// Whether a step needed operands that pass 1 gave back: the runs stop, and
// the caller reads the statements anew and goes on (see
// assembly_passes.hpp).
bool restart_asked(const PassState& state);

// After a run that must go again: whether its pass 1 gave back operands,
// which the next run's pass 1 reads.
bool next_run_needs_operands(const PassState& state);

// Asks for the restart where the next run must read operands given back:
// `runs`, the runs made so far with the next run's state, stay in the
// state for the caller (see `keep_for_restart`).
void ask_restart(PassState& state, std::shared_ptr<PendingRuns> runs);

// Whether the state holds runs to go on with.
bool holds_runs(const PassState& state);

// The state the caller keeps while it reads the statements anew: nothing
// but the runs a restart handed on, if it did, and the steps.
void keep_for_restart(PassState& state);

// The runs the state holds, taken out of it: those a restart handed on,
// and those the next run's state goes on with (`take_over_runs`), which
// the runs take as they begin.
std::shared_ptr<PendingRuns> take_runs(PassState& state);
void take_over_runs(PassState& state, std::shared_ptr<PendingRuns> runs);

// Whether pass 1 may give back operands, and lets it give back those of
// `statements` where it may.
bool offer_statements(PassState& state, std::span<Statement> statements);

// The statements offered go (the list is emptied).
void withdraw_statements(PassState& state);

// Connects the shortcuts to `state`: the driver does it for every state it
// runs; a state left unconnected runs the plain road.
void connect(PassState& state);

} // namespace pass_shortcuts

} // namespace asm_core
