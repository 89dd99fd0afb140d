#include "asm-core/src/fast/first_pass_feed.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "asm-core/src/fast/settled_encodings.hpp"
#include "asm-core/src/fast/settled_lists.hpp"
#include "asm-core/src/fast/typed_pass.hpp"
#include "asm-core/src/model/operand.hpp"
#include "asm-core/src/passes/directive_dispatch.hpp"
#include "asm-core/src/passes/execution_control.hpp"
#include "asm-core/src/passes/pass_shortcuts.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/src/util/block_pool.hpp"

namespace asm_core {

namespace {

// What pass 1 run while the source is still parsed makes of a statement.
enum class FeedRole : std::uint8_t {
    // It runs as after the whole parse and defines nothing but labels.
    Plain,
    // It runs as after the whole parse, but defines numbers or macros,
    // holds statements or emits data: the pass then keeps a definition
    // table apart from the parser's, and labels journal the snapshots a
    // replay restores.
    Defining,
    // The pass would not run it as after the whole parse, or only the
    // ordinary road has been made to: it reads the statements around it (a
    // GOTO and its targets), defines a name that changes how the whole
    // program reads (a register name or list, a synonym) or holds one that
    // does, or it is rare in large sources.
    Stop,
};

// A statement inside a block (a REPT or macro body): the scans after the
// whole parse read these for the whole program, and a local-headed macro
// call is marked by names from all of it (see `mark_target_follows`).
bool stops_feed_nested(const Statement& statement) noexcept {
    switch (statement.kind()) {
    case StatementKind::Opsyn:
    case StatementKind::RegisterEquate:
        return true;
    case StatementKind::Equate:
        return body_payload<EquateBody>(statement.body)->is_reg != 0;
    case StatementKind::MacroCall:
        return statement.head().present() && statement.head().local != 0;
    default:
        return false;
    }
}

// The statements nested in a block statement, walked in order; `visit`
// returns false to end the walk, and the walk then returns false.
template <typename Visit>
bool walk_nested(const Statement& statement, Visit&& visit) {
    std::vector<const StatementList*> pending;
    for (const StatementList* list : nested_statement_lists(statement.body)) {
        if (list != nullptr) {
            pending.push_back(list);
        }
    }
    while (!pending.empty()) {
        const StatementList* list = pending.back();
        pending.pop_back();
        for (const Statement& inner : *list) {
            if (!visit(inner)) {
                return false;
            }
            for (const StatementList* nested : nested_statement_lists(inner.body)) {
                if (nested != nullptr) {
                    pending.push_back(nested);
                }
            }
        }
    }
    return true;
}

// The block kinds: the statements they hold are seen by the road only
// through them.
bool holds_statements(StatementKind kind) noexcept {
    switch (kind) {
    case StatementKind::MacroDefinition:
    case StatementKind::Repeat:
    case StatementKind::RepeatUntil:
    case StatementKind::While:
    case StatementKind::Irp:
    case StatementKind::Irpc:
    case StatementKind::Conditional:
        return true;
    default:
        return false;
    }
}

FeedRole feed_role(const Statement& statement) {
    switch (statement.kind()) {
    case StatementKind::Instruction:
    case StatementKind::SectionSwitch:
    case StatementKind::LeadingLabels:
        return FeedRole::Plain;
    case StatementKind::MacroCall:
        return stops_feed_nested(statement) ? FeedRole::Stop : FeedRole::Plain;
    case StatementKind::Equate:
        return stops_feed_nested(statement) ? FeedRole::Stop : FeedRole::Defining;
    // Data, space and alignment; sections, origins and counters; symbol
    // attributes; definitions of numbers and strings; settings; messages.
    case StatementKind::NamedSection:
    case StatementKind::DataConstants:
    case StatementKind::InitData:
    case StatementKind::ReserveSpace:
    case StatementKind::DataBlock:
    case StatementKind::Fill:
    case StatementKind::IncludeBinary:
    case StatementKind::OffsetSection:
    case StatementKind::CounterReset:
    case StatementKind::CounterSet:
    case StatementKind::CounterAllocate:
    case StatementKind::CounterEven:
    case StatementKind::Assign:
    case StatementKind::StringDefinition:
    case StatementKind::ObjectComment:
    case StatementKind::Even:
    case StatementKind::Odd:
    case StatementKind::Align:
    case StatementKind::AlignBytes:
    case StatementKind::AlignPower:
    case StatementKind::Cnop:
    case StatementKind::Rorg:
    case StatementKind::Org:
    case StatementKind::PushSection:
    case StatementKind::PopSection:
    case StatementKind::ExportSymbols:
    case StatementKind::ImportSymbols:
    case StatementKind::WeakSymbols:
    case StatementKind::SymbolType:
    case StatementKind::SymbolSize:
    case StatementKind::HiddenSymbols:
    case StatementKind::LocalSymbols:
    case StatementKind::CommonSymbol:
    case StatementKind::DebugLocation:
    case StatementKind::DebugFile:
    case StatementKind::NumericLabel:
    case StatementKind::Options:
    case StatementKind::CpuSelect:
    case StatementKind::PushCpu:
    case StatementKind::PopCpu:
    case StatementKind::FpuSelect:
    case StatementKind::Pic:
    case StatementKind::Module:
    case StatementKind::ProgramFlags:
    case StatementKind::UserError:
    case StatementKind::Print:
    case StatementKind::Assert:
        return FeedRole::Defining;
    default:
        break;
    }
    if (holds_statements(statement.kind())) {
        return walk_nested(statement,
                           [](const Statement& inner) { return !stops_feed_nested(inner); })
                   ? FeedRole::Defining
                   : FeedRole::Stop;
    }
    return FeedRole::Stop;
}

// What the statements nested in a block cost once, as the survey of the
// whole list counts them.
std::uint64_t nested_steps(const Statement& statement) {
    std::uint64_t steps = 0;
    walk_nested(statement, [&](const Statement& inner) {
        steps += statement_cost(inner.start, inner.end);
        return true;
    });
    return steps;
}

class FeedingFirstPass final : public FirstPassFeed {
public:
    FeedingFirstPass(PassState& state, const Diagnostics& entry, FirstPassSteps steps)
        : state_(state), sink_(entry), steps_(std::move(steps)) {}
    FeedingFirstPass(const FeedingFirstPass&) = delete;
    FeedingFirstPass& operator=(const FeedingFirstPass&) = delete;
    // The branches' lane holds nothing of later parses.
    ~FeedingFirstPass() override { block_pool::close_lane(block_pool::Lane::Passing); }

    bool parsed(StatementList& statements, bool clean) override {
        clean = clean && check(statements);
        if (!clean) {
            return stop(statements);
        }
        if (!pass_) {
            // The run's reset empties the pass's definition table, and the
            // pass defines names the parser must not read: the parser's
            // table, which still grows, is not the pass's.
            took_runs_ = steps_.begin(pass_definitions_);
            if (!operands_may_be_given_back(state_)) {
                state_ = PassState{};
                return stop(statements);
            }
            pass_shortcuts::connect(state_);
            pass_.emplace(state_, false);
            settled_of(state_).watch_calls = true;
            // Where the first statements define nothing but labels, the
            // pass is taken to run only such: no replay restores a label
            // then, and a statement that defines more stops it.
            state_.journal.labels_without_snapshots = !defining_;
            state_.journal.label_snapshots_on_demand = true;
            // As the ordinary pass reserves them for the whole list.
            const std::size_t room = statements.capacity();
            state_.layout.tape.entries.reserve(room + room / 8 + 16);
            settled_of(state_).released.resize((room + 63) / 64);
            base_ = statements.data();
        }
        // The list reserved a statement per line; should it have moved,
        // what pass 1 keeps of its statements would no longer be theirs.
        if (statements.data() != base_) {
            return stop(statements);
        }
        // The last statement may yet be dropped (an END).
        advance(statements, statements.size() - 1, false);
        // The steps the pass may run grow with the statements it has seen:
        // where it ran out of them before the whole source was seen, it
        // would have run further after the whole parse.
        if (state_.control.statement_budget_exceeded) {
            return stop();
        }
        return true;
    }

    bool running() const noexcept override { return pass_.has_value(); }

    // Runs the rest of the whole list; false when the attempt is spoiled.
    bool finish(StatementList& statements) override {
        if (spoiled_ || statements.data() != base_ || checked_ > statements.size()) {
            return false;
        }
        if (!check(statements)) {
            return false;
        }
        advance(statements, statements.size(), true);
        // A pass 1 run again keeps every statement: it notes no call.
        settled_of(state_).watch_calls = false;
        pass_->finish();
        return true;
    }

    // The sink pass 1 reported into.
    Diagnostics& sink() noexcept override { return sink_; }

    // Whether the pass went on with runs the state held.
    bool took_runs() const noexcept override { return took_runs_; }

private:
    // Reads the roles of the statements parsed since the last call: false
    // when one stops the pass, or defines more than labels once the pass
    // took the first ones to define nothing else and left a label's
    // snapshot out where replay could not find the label.
    bool check(const StatementList& statements) {
        for (; checked_ < statements.size(); ++checked_) {
            const FeedRole role = feed_role(statements[checked_]);
            if (role == FeedRole::Stop) {
                return false;
            }
            if (role == FeedRole::Defining) {
                // Labels on the tape left no snapshot out of reach: replay
                // finds them there. Only one of an offset block did.
                if (pass_ && state_.journal.labels_without_snapshots) {
                    if (state_.journal.label_snapshots_left_out) {
                        return false;
                    }
                    state_.journal.labels_without_snapshots = false;
                }
                defining_ = true;
            }
        }
        return true;
    }

    bool stop() {
        spoiled_ = pass_.has_value();
        return false;
    }

    // The feed stops before pass 1 ran anything: the ordinary road reads the
    // list, whose branches stay, so their operands leave the lane of those
    // mostly taken out.
    bool stop(StatementList& statements) {
        if (!pass_) {
            for (Statement& statement : statements) {
                keep_operands(statement);
            }
            block_pool::close_lane(block_pool::Lane::Passing);
        }
        return stop();
    }

    // Lowers and runs the statements after those already run, up to the
    // first whose look-ahead reaches past the first `available`; then takes
    // out of the list those of them that pass 1 is done with.
    void advance(StatementList& statements, std::size_t available, bool complete) {
        const std::span<Statement> parsed = std::span<Statement>(statements).first(available);
        const std::size_t ready = steps_.lower(parsed, ran_, complete);
        const std::span<Statement> part = parsed.subspan(ran_, ready - ran_);
        for (Statement& statement : part) {
            state_.control.source_steps += statement_cost(statement.start, statement.end);
            if (holds_statements(statement.kind())) [[unlikely]] {
                state_.control.source_steps += nested_steps(statement);
                // Each list nested in a block is marked on its own.
                for (StatementList* nested : nested_statement_lists(statement.body)) {
                    if (nested != nullptr) {
                        steps_.mark_nested(*nested);
                    }
                }
            }
        }
        journal_from_ = state_.journal.entries.size();
        // The list's room is a statement per line; statements taken out
        // before still count as run.
        state_.layout.tape.progress = {
            ran_ + static_cast<std::size_t>(settled_of(state_).index_shift), statements.capacity()};
        state_.inputs.statements = parsed.first(ready);
        settled_of(state_).releasable = parsed.first(ready);
        pass_->run(part, sink_);
        const std::size_t from = std::exchange(ran_, ready);
        drop_settled(statements, from);
    }

    // Whether the statement at `place`, just run, is left with nothing the
    // final pass reads but its kept bytes and its label: an instruction
    // whose operands pass 1 gave back, which it does only right after it
    // kept the bytes, and that a run of kept bytes would take: one of a
    // class the target has, as the final pass reports a class it lacks. A
    // label goes to a record of its own (`DropChecks::label`), noted here;
    // a statement with labels it cannot hold stays. An equate of a number
    // written out and a DC of one name are finished with too: the final
    // pass makes them again from records of their own (`DropChecks::equate`,
    // `DropChecks::data`). A labelled instruction, one without operands, an
    // equate or a DC that may start at an odd location (`even_before`:
    // false) stays: the final pass could emit no dropped run from there and
    // would assemble the source again; the ordinary steps align and run it
    // instead.
    bool finished_with(const Statement& statement, std::size_t place, bool even_before) {
        const std::int64_t index = static_cast<std::int64_t>(place) + settled_of(state_).index_shift;
        if (index == next_call_at_) [[unlikely]] {
            return finished_with_call(statement, index, even_before);
        }
        if (statement.kind() != StatementKind::Instruction) [[unlikely]] {
            return even_before && finished_with_remade(statement, index);
        }
        const InstructionBody& fields = *body_payload<InstructionBody>(statement.body);
        if (!released_at(settled_of(state_), index) || !checks_.class_held(state_, fields)) {
            return false;
        }
        // A line without operands stays where it may start odd, as it did
        // while only lines that gave operands back were taken out.
        if (!even_before && (statement.has_labels() || fields.operands.empty())) {
            return false;
        }
        if (!statement.has_labels()) {
            return true;
        }
        const std::optional<DroppedLabel> label = DropChecks::label(state_, statement, index);
        if (!label) {
            return false;
        }
        settled_of(state_).dropped_labels.emplace_back(*label);
        return true;
    }

    // A macro call whose expansion, or a REPT whose iterations, pass 1
    // found to keep bytes and nothing else (settle_call_in_pass1): it is
    // finished with as an instruction whose bytes were kept is, with a
    // record of what the final pass does for it besides its bytes. Its
    // expansion or its body starts where it stands, with no alignment of
    // its own: one that may start at an odd location stays. So does the
    // REPT whose body later REPTs of the pass share (SettledRepeatBody),
    // whose statements must outlive the pass.
    [[gnu::noinline]] bool finished_with_call(const Statement& statement, std::int64_t index,
                                              bool even_before) {
        SettledEncodings& settled = settled_of(state_);
        const SettledCall& call = settled.settled_calls[next_call_];
        note_next_call(next_call_ + 1);
        if (!even_before) {
            return false;
        }
        if (call.iterations != 0) {
            const SettledRepeatBody* shared = state_.control.settled_repeat.get();
            if (shared != nullptr && shared->repeat == &statement) {
                return false;
            }
            settled.dropped_repeats.emplace_back(
                DroppedRepeat{call.call.statement, call.iterations, call.call.statements});
            ++settled.released_count;  // as for a call
            call_steps_ = call.steps;
            return true;
        }
        if (statement.has_labels()) {
            const std::optional<DroppedLabel> label = DropChecks::label(state_, statement, index);
            if (!label) {
                return false;
            }
            settled.dropped_labels.emplace_back(*label);
        }
        settled.dropped_calls.emplace_back(call.call);
        // A pass that must run again would not meet it: as for a dropped
        // branch, the count of statements given back tells so.
        ++settled.released_count;
        call_steps_ = call.steps;
        return true;
    }

    // The call pass 1 noted at `at` in `settled_calls` is the next one met.
    void note_next_call(std::size_t at) noexcept {
        const std::vector<SettledCall>& calls = settled_of(state_).settled_calls;
        next_call_ = at;
        next_call_at_ = at < calls.size() ? std::int64_t{calls[at].call.statement} : -1;
    }

    // An equate or a DC the final pass can make again from a record, or a
    // label alone on its line, which it binds from one: the record is
    // noted. The final pass binds no label that names a macro there: such
    // a line is a call.
    [[gnu::noinline]] bool finished_with_remade(const Statement& statement, std::int64_t index) {
        if (statement.kind() == StatementKind::MacroCall) {
            std::optional<DroppedLabel> label = DropChecks::label(state_, statement, index);
            if (label) {
                label->alone = true;
                settled_of(state_).dropped_labels.emplace_back(*label);
                ++settled_of(state_).released_count;  // as for an equate
            }
            return label.has_value();
        }
        if (statement.kind() == StatementKind::Equate) {
            const std::optional<DroppedEquate> equate =
                DropChecks::equate(state_, statement, index);
            if (equate) {
                settled_of(state_).dropped_equates.emplace_back(*equate);
                // A pass that must run again would not meet it: as for a
                // dropped branch, the count of statements given back tells so.
                ++settled_of(state_).released_count;
            }
            return equate.has_value();
        }
        if (statement.kind() == StatementKind::DataConstants) {
            const std::optional<DroppedData> data = DropChecks::data(state_, statement, index);
            if (data) {
                settled_of(state_).dropped_data.emplace_back(*data);
                ++settled_of(state_).released_count;  // as for an equate
            }
            return data.has_value();
        }
        return false;
    }

    // Whether the location is taken to be even after `statement`, given
    // whether it was before: an instruction leaves it even where code is
    // aligned, a statement that moves no location or adds words or longs
    // leaves it as it was, and so does a REPT of instructions alone; any
    // other may leave it odd. A wrong answer costs only time: the final
    // pass then assembles the source again.
    bool leaves_even(const Statement& statement, bool even_before) const {
        switch (statement.kind()) {
        case StatementKind::Instruction:
            return true;
        case StatementKind::Repeat:
            return even_before &&
                   std::ranges::all_of(body_payload<RepeatBody>(statement.body)->body,
                                       [](const Statement& inner) {
                                           return inner.kind() == StatementKind::Instruction;
                                       });
        case StatementKind::DataConstants: {
            const OptionalSize size = body_payload<DataConstantsBody>(statement.body)->size;
            return even_before && (size == m68k::OpSize::Word || size == m68k::OpSize::Long);
        }
        // A label alone on its line, unless it names a macro it calls.
        case StatementKind::MacroCall:
            return even_before && !is_macro_call_candidate(state_, statement);
        case StatementKind::LeadingLabels:
        case StatementKind::Equate:
        case StatementKind::Assign:
        case StatementKind::ExportSymbols:
        case StatementKind::ImportSymbols:
            return even_before;
        default:
            return false;
        }
    }

    // A branch's one name that stays in the list leaves the lane of those
    // mostly taken out, so that it does not keep their memory from going
    // back.
    static void keep_operands(Statement& statement) {
        auto* fields = body_payload<InstructionBody>(statement.body);
        if (fields != nullptr && fields->operands.holds(1) &&
            fields->operands[0].kind() == OperandKind::Absolute &&
            passing_word(fields->mnemonic)) {
            fields->operands.move_to(block_pool::Lane::Shared);
        }
    }

    // Takes the statements pass 1 is finished with (see `finished_with`),
    // and the branches the final pass can write from a record of their own
    // (`DropChecks::branch`), out of the part from `from` that it has just
    // run, moving the ones after them down, and notes them as dropped runs
    // before the statement that takes their place: a million-line source
    // then never holds most of its statements at once. The indexes pass 1
    // kept bytes and marks under stay those of the whole list
    // (`index_shift`).
    void drop_settled(StatementList& statements, std::size_t from) {
        SettledEncodings& settled = settled_of(state_);
        // Where the final pass emits no run of kept bytes (Alcyon, a timing
        // hook), it could emit no dropped run either: it would assemble the
        // source again with every statement kept. Every branch then stays.
        note_next_call(0);
        if (!kept_runs_apply(state_)) {
            for (std::size_t at = from; at < ran_; ++at) {
                keep_operands(statements[at]);
            }
            even_after_ = false;
            settled.settled_calls.clear();
            settled.far_branches.clear();
            return;
        }
        checks_.begin_part(state_);
        ChunkedList<DroppedRun, 12>& dropped = settled.dropped;
        std::size_t kept = from;
        for (std::size_t at = from; at < ran_; ++at) {
            Statement& statement = statements[at];
            const bool even_before =
                std::exchange(even_after_, leaves_even(statement, even_after_));
            if (!finished_with(statement, at, even_before)) {
                const std::optional<DroppedBranch> branch = checks_.branch(state_, statement);
                if (!branch) {
                    keep_operands(statement);
                    if (kept != at) {
                        if (statement.kind() == StatementKind::Repeat) {
                            moved_repeats_.emplace_back(&statement, &statements[kept]);
                        }
                        statements[kept] = std::move(statement);
                    }
                    ++kept;
                    continue;
                }
                settled.dropped_branches.emplace_back(*branch);
                // Its operands go with it: whatever asks whether any were
                // given back (a pass that must run again) is told so.
                ++settled.released_count;
            }
            if (dropped.empty() || dropped[dropped.size() - 1].position != kept) {
                dropped.emplace_back(DroppedRun{static_cast<std::uint32_t>(kept), 0, 0});
            }
            DroppedRun& run = dropped[dropped.size() - 1];
            ++run.count;
            run.steps += statement_cost(statement.start, statement.end);
            if (call_steps_ != 0) [[unlikely]] {
                // A call charges its expansion's steps too.
                run.steps += call_steps_ - statement_cost(statement.start, statement.end);
                call_steps_ = 0;
            }
        }
        settled.settled_calls.clear();
        settled.far_branches.clear();
        const std::size_t removed = ran_ - kept;
        if (removed == 0) {
            return;
        }
        follow_moved_repeats();
        std::move(statements.begin() + static_cast<std::ptrdiff_t>(ran_), statements.end(),
                  statements.begin() + static_cast<std::ptrdiff_t>(kept));
        statements.erase(statements.end() - static_cast<std::ptrdiff_t>(removed),
                         statements.end());
        settled.index_shift += static_cast<std::int64_t>(removed);
        ran_ = kept;
        checked_ -= removed;
        state_.inputs.statements = std::span<Statement>(statements).first(ran_);
        settled.releasable = std::span<Statement>(statements).first(ran_);
    }

    // Pass 1 keeps the places of top-level REPT statements it ran: a body
    // of definitions for replay to run again, and the last settled body.
    // Those of the part just run follow their statements down the list.
    void follow_moved_repeats() {
        if (moved_repeats_.empty()) {
            return;
        }
        const auto moved_to = [&](const Statement* at) -> const Statement* {
            const auto found = std::lower_bound(
                moved_repeats_.begin(), moved_repeats_.end(), at,
                [](const auto& move, const Statement* place) { return move.first < place; });
            return found != moved_repeats_.end() && found->first == at ? found->second : at;
        };
        JournalEntries& entries = state_.journal.entries;
        for (std::size_t at = std::min(journal_from_, entries.size()); at < entries.size(); ++at) {
            if (auto* deferred = std::get_if<DeferredReptEntry>(&entries[at])) {
                deferred->statement = moved_to(deferred->statement);
            }
        }
        if (SettledRepeatBody* kept = state_.control.settled_repeat.get()) {
            kept->repeat = moved_to(kept->repeat);
        }
        moved_repeats_.clear();
    }

    PassState& state_;
    Diagnostics sink_;
    FirstPassSteps steps_;
    DefinitionTable pass_definitions_ = new_definition_table();
    std::optional<StatementPassRun> pass_;
    DropChecks checks_;
    const Statement* base_ = nullptr;
    std::size_t checked_ = 0;
    std::size_t ran_ = 0;
    // The journal's entries before the part being run.
    std::size_t journal_from_ = 0;
    // The REPT statements of that part moved down the list, from and to.
    std::vector<std::pair<const Statement*, const Statement*>> moved_repeats_;
    bool defining_ = false;
    bool spoiled_ = false;
    bool took_runs_ = false;
    // Whether the location is known to be even after the last statement
    // taken out or kept (see `leaves_even`).
    bool even_after_ = false;
    // The next of the calls pass 1 noted in the part being taken out of
    // (`SettledEncodings::settled_calls`) and its index (-1 for none), and
    // the steps of the call just taken out (0 once they are charged, and
    // for any other statement).
    std::size_t next_call_ = 0;
    std::int64_t next_call_at_ = -1;
    std::uint64_t call_steps_ = 0;
};

} // namespace

std::unique_ptr<FirstPassFeed> start_first_pass_feed(PassState& state, const Diagnostics& entry,
                                                     FirstPassSteps steps) {
    return std::make_unique<FeedingFirstPass>(state, entry, std::move(steps));
}

} // namespace asm_core
