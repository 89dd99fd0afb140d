#include "asm-core/src/passes/pass_shortcuts.hpp"

#include "asm-core/src/fast/settled_encodings.hpp"
#include "asm-core/src/fast/settled_lists.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/fast/typed_pass.hpp"
#include "asm-core/src/util/shortcuts.hpp"

namespace asm_core::pass_shortcuts {

namespace {

void begin_recording(PassState& state, bool pass2) {
    if (!pass2) {
        begin_settled_recording(settled_of(state));
    }
}

// A statement under the watch of a call: the statement loop turns nearly
// every statement away before it comes here.
void run_under_watch(PassState& state, const Statement& statement, Diagnostics& sink) {
    using enum SettledEncodings::CallExpansion;
    const std::optional<SettledCallWatch> watch = watch_settled_call(state, statement, sink);
    SettledEncodings& settled = settled_of(state);
    settled.call_expansion =
        watch && statement.kind() == StatementKind::Instruction ? awaited : none;
    execute_statement(state, statement, false, sink);
    settled.call_expansion = none;
    if (watch) {
        settle_call_in_pass1(state, statement, *watch, sink);
    }
}

// Whether the expansion starting or ending is the top level of the watched
// call's, in the phase `phase`; it then leaves that phase.
bool leaves_call_expansion(PassState& state, SettledEncodings::CallExpansion phase) {
    SettledEncodings& settled = settled_of(state);
    if (state.progress.expansion_depth != 1 || settled.call_expansion != phase) {
        return false;
    }
    settled.call_expansion = SettledEncodings::CallExpansion::none;
    return true;
}

// The expansion of the watched call, and only its top level: an expansion
// of instruction words is watched for whether it made final bytes and
// nothing else (settled_lists.hpp), which settle_call_in_pass1 then reads
// as the count of settled lists run. Its operands are not looked at here:
// only lines encoded from settled operands count towards the final form.
void watch_call_expansion(PassState& state, std::span<const Statement> statements,
                          const Diagnostics& sink) {
    using enum SettledEncodings::CallExpansion;
    if (leaves_call_expansion(state, awaited) && state.progress.repeat_nesting == 0 &&
        settled_lists_allowed(state, false, sink) && settled_list_words(state, statements)) {
        SettledEncodings& settled = settled_of(state);
        settled.call_expansion_marks = watch_settled_list(state, false, sink);
        settled.call_expansion = watched;
    }
}

void end_call_expansion(PassState& state, std::span<const Statement> statements,
                        const Diagnostics& sink) {
    const SettledListWatch& marks = settled_of(state).call_expansion_marks;
    if (leaves_call_expansion(state, SettledEncodings::CallExpansion::watched) &&
        settled_list_bytes(state, marks, statements, false, sink)) {
        settled_list_final(state, marks, statements.size(), false);
    }
}

// The layout may still move the label or the branch, and the final pass
// writes such a branch only from its statement (see
// SettledEncodings::far_branches).
void keep_far_branch(PassState& state, std::int64_t d) {
    constexpr std::int64_t near_reach = 28 * 1024;
    SettledEncodings& settled = settled_of(state);
    if ((d < -near_reach || d >= near_reach) && settled.watch_calls &&
        settled.running != nullptr) {
        settled.far_branches.push_back(settled.running);
    }
}

// A body of settled instructions runs once under watch; the bytes of that
// run are emitted for the later iterations (settled_lists.hpp). A
// top-level REPT whose body equals the last one watched takes that run
// from its first iteration on.

// The iterations of one REPT (see RepeatReplay): an iteration may be done
// from the bytes an earlier one made, of this REPT or of an earlier
// top-level REPT with the same body; the first iteration that runs its
// body is watched for that.
class FastRepeat final : public RepeatSteps {
public:
    FastRepeat(PassState& state, const Statement& repeat, std::span<const Statement> body,
               std::uint32_t count, bool pass2)
        : state_(state),
          repeat_(repeat),
          body_(body),
          pass2_(pass2),
          top_level_(count > 0 && runs_at_top_level(state, repeat)),
          watch_body_(count > 1) {
        if (top_level_) {
            shared_ = find_settled_repeat_body(state, repeat, body);
        }
    }

    bool replayed(const Diagnostics& sink) override;
    void before_body(const Diagnostics& sink) override;
    void after_body(const Diagnostics& sink) override;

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

bool FastRepeat::replayed(const Diagnostics& sink) {
    const auto known_for = [this](const SettledListRun& run) {
        return replayed_ == &run ? ReplayKnown::JustReplayed : ReplayKnown::Nothing;
    };
    if (shared_ != nullptr) {
        if (replay_settled_list(state_, *shared_, pass2_, sink, known_for(*shared_))) {
            replayed_ = shared_;
            return true;
        }
        shared_ = nullptr;
    }
    if (settled_ && replay_settled_list(state_, *settled_, pass2_, sink, known_for(*settled_))) {
        replayed_ = &*settled_;
        return true;
    }
    replayed_ = nullptr;
    return false;
}

void FastRepeat::before_body(const Diagnostics& sink) {
    watch_.reset();
    if (watch_body_ && settled_lists_allowed(state_, pass2_, sink)) {
        watch_body_ = false;
        if (settled_list_shape(state_, body_)) {
            watch_ = watch_settled_list(state_, pass2_, sink);
        }
    }
}

void FastRepeat::after_body(const Diagnostics& sink) {
    if (!watch_) {
        return;
    }
    settled_ = settled_list_result(state_, *watch_, body_, pass2_, sink);
    if (settled_ && top_level_) {
        keep_settled_repeat_body(state_, repeat_, body_, *settled_);
    }
}

} // namespace

// Pass 1 has kept all the bytes it will: its equate marks go before the
// layout peak.
void before_layout(PassState& state) { release_pass1_marks(settled_of(state)); }

FinalPass final_pass_stretch(PassState& state, bool asked, Diagnostics& sink) {
    if (asked ||
        (!shortcut_enabled(Shortcut::TypedFinalPass) && state.inputs.base_options.reorder == 0)) {
        if (settled_of(state).released_count != 0) {
            // The statement path encodes every statement from its operands.
            settled_of(state).released_needed = true;
            return FinalPass::Restart;
        }
        release_settled_encodings(settled_of(state));
        return FinalPass::Statements;
    }
    run_typed_pass(state, sink);
    return settled_of(state).released_needed ? FinalPass::Restart : FinalPass::Ran;
}

void end_final_pass(PassState& state) { release_settled_encodings(settled_of(state)); }

bool offer_statements(PassState& state, std::span<Statement> statements) {
    if (!operands_may_be_given_back(state)) {
        return false;
    }
    settled_of(state).releasable = statements;
    return true;
}

bool restart_asked(const PassState& state) { return settled_of(state).released_needed; }

bool next_run_needs_operands(const PassState& state) {
    return settled_of(state).released_count != 0;
}

void ask_restart(PassState& state, std::shared_ptr<PendingRuns> runs) {
    SettledEncodings& settled = settled_of(state);
    settled.runs = std::move(runs);
    settled.released_needed = true;
}

bool holds_runs(const PassState& state) { return settled_of(state).runs != nullptr; }

void keep_for_restart(PassState& state) {
    std::shared_ptr<PendingRuns> runs = std::move(settled_of(state).runs);
    const ShortcutSteps* steps = state.shortcuts.steps;
    state = PassState{};
    state.shortcuts.steps = steps;
    if (runs != nullptr) {
        settled_of(state).runs = std::move(runs);
    }
}

std::shared_ptr<PendingRuns> take_runs(PassState& state) {
    return state.shortcuts.settled == nullptr ? nullptr : std::move(settled_of(state).runs);
}

void take_over_runs(PassState& state, std::shared_ptr<PendingRuns> runs) {
    settled_of(state).runs = std::move(runs);
}

void withdraw_statements(PassState& state) { settled_of(state).releasable = {}; }

namespace {

constexpr ShortcutSteps fast_steps{
    .begin_pass = begin_recording,
    .before_statement =
        [](PassState& state, std::span<const Statement> statements, std::size_t at) {
            settled_of(state).running = &statements[at];
            if (at + 1 < statements.size()) {
                prepare_settled_line(state, statements[at + 1]);
            }
        },
    .after_statement = [](PassState& state) { end_settled_statement(settled_of(state)); },
    .end_part = [](PassState& state) { forget_prepared_lines(settled_of(state)); },
    .end_pass = [](PassState& state) { settled_of(state).running = nullptr; },
    .after_equate = note_equate_definition,
    .try_settle_instruction = settle_instruction_in_pass1,
    .watching_calls = [](const PassState& state) { return settled_of(state).watch_calls; },
    .run_watched_call = run_under_watch,
    .note_far_branch = keep_far_branch,
    .before_expansion = watch_call_expansion,
    .after_expansion = end_call_expansion,
    .start_repeat = [](PassState& state, const Statement& repeat, std::span<const Statement> body,
                       std::uint32_t count, bool pass2) -> std::unique_ptr<RepeatSteps> {
        return std::make_unique<FastRepeat>(state, repeat, body, count, pass2);
    },
    .need_given_back = [](PassState& state) { settled_of(state).released_needed = true; },
};

} // namespace

void connect(PassState& state) { state.shortcuts.steps = &fast_steps; }

} // namespace asm_core::pass_shortcuts

namespace asm_core {

void make_settled_record(PassState& state) {
    state.shortcuts.settled = std::unique_ptr<SettledEncodings, SettledRelease>(
        new SettledEncodings{},
        SettledRelease{[](SettledEncodings* record) noexcept { delete record; }});
}

const SettledEncodings& empty_settled_record() {
    static const SettledEncodings empty{};
    return empty;
}

} // namespace asm_core
