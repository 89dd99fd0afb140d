#include "asm-core/src/passes/pass_shortcuts.hpp"

#include "asm-core/src/fast/settled_encodings.hpp"
#include "asm-core/src/fast/settled_lists.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/fast/typed_pass.hpp"
#include "asm-core/src/util/shortcuts.hpp"

namespace asm_core::pass_shortcuts {

void begin_pass(PassState& state, bool pass2) {
    if (!pass2) {
        begin_settled_recording(state.settled);
    }
}

// Kept out of line: the statement loop turns nearly every statement away
// before it comes here.
[[gnu::noinline]] void run_watched_call(PassState& state, const Statement& statement,
                                        Diagnostics& sink) {
    const std::optional<SettledCallWatch> watch = watch_settled_call(state, statement, sink);
    execute_statement(state, statement, false, sink);
    if (watch) {
        settle_call_in_pass1(state, statement, *watch, sink);
    }
}

// The layout may still move the label or the branch, and the final pass
// writes such a branch only from its statement (see
// SettledEncodings::far_branches).
void note_far_branch(PassState& state, std::int64_t d) {
    constexpr std::int64_t near_reach = 28 * 1024;
    SettledEncodings& settled = state.settled;
    if ((d < -near_reach || d >= near_reach) && settled.watch_calls &&
        settled.running != nullptr) {
        settled.far_branches.push_back(settled.running);
    }
}

// A body of settled instructions runs once under watch; the bytes of that
// run are emitted for the later iterations (settled_lists.hpp). A
// top-level REPT whose body equals the last one watched takes that run
// from its first iteration on.
RepeatReplay::RepeatReplay(PassState& state, const Statement& repeat,
                           std::span<const Statement> body, std::uint32_t count, bool pass2)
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

bool RepeatReplay::replayed(const Diagnostics& sink) {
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

void RepeatReplay::before_body(const Diagnostics& sink) {
    watch_.reset();
    if (watch_body_ && settled_lists_allowed(state_, pass2_, sink)) {
        watch_body_ = false;
        if (settled_list_shape(state_, body_)) {
            watch_ = watch_settled_list(state_, pass2_, sink);
        }
    }
}

void RepeatReplay::after_body(const Diagnostics& sink) {
    if (!watch_) {
        return;
    }
    settled_ = settled_list_result(state_, *watch_, body_, pass2_, sink);
    if (settled_ && top_level_) {
        keep_settled_repeat_body(state_, repeat_, body_, *settled_);
    }
}

// Pass 1 has kept all the bytes it will: its equate marks go before the
// layout peak.
void before_layout(PassState& state) { release_pass1_marks(state.settled); }

FinalPass final_pass_stretch(PassState& state, bool asked, Diagnostics& sink) {
    if (asked ||
        (!shortcut_enabled(Shortcut::TypedFinalPass) && state.base_options.reorder == 0)) {
        if (state.settled.released_count != 0) {
            // The statement path encodes every statement from its operands.
            state.settled.released_needed = true;
            return FinalPass::Restart;
        }
        release_settled_encodings(state.settled);
        return FinalPass::Statements;
    }
    run_typed_pass(state, sink);
    return state.settled.released_needed ? FinalPass::Restart : FinalPass::Ran;
}

void end_final_pass(PassState& state) { release_settled_encodings(state.settled); }

bool offer_statements(PassState& state, std::span<Statement> statements) {
    if (!operands_may_be_given_back(state)) {
        return false;
    }
    state.settled.releasable = statements;
    return true;
}

} // namespace asm_core::pass_shortcuts
