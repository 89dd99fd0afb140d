/*
 * Re-evaluates the definitions and REPT counts that pass 1 journaled, until the symbols they give
 * settle. Replay works out which names can still change, reduces the journal to the steps that
 * matter, and runs those steps in rounds until the affected symbols keep their values. An
 * expression is frozen before evaluation: names outside the affected set become the numbers
 * recorded at the statement, while affected names are read from the live symbol table. Once a
 * layout exists, the journal contexts can be given relaxed addresses for a further replay, and the
 * equates noted on the layout tape can be recomputed without one. The last round leaves its REPT
 * counts in the journal, where the closing check compares them with pass 1 and empties the list.
 */
#include "asm-core/src/passes/definition_replay.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/passes/directive_dispatch.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/file_size_prefetch.hpp"
#include "asm-core/src/passes/include_exec.hpp"
#include "asm-core/src/passes/macro_exec.hpp"
#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/model/label_names.hpp"
#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/passes/pass_shortcuts.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/model/expr_walk.hpp"
#include "asm-core/src/util/walk_stack.hpp"
#include "atari-text/src/codec.hpp"

namespace asm_core {

namespace {

// Declared ahead of its definition because replay_round hands journaled constants straight to it,
// without going through the evaluation of an expression.
bool define_replayed_value(PassState& state, std::string_view name, const ExprValue& result,
                           ExprSpan span, ReplayRound& round);

// The largest count one replayed REPT may have: 1048576 still runs, 1048577 is reported and its
// body left out. Nested REPTs are tested one by one against the same limit.
constexpr std::int64_t replay_rept_limit = 1048576;

using JournalLog = JournalEntries;

// The qualification of local names in replay goes through this one flag. The affected set, the
// frozen expressions and the replayed definitions are matched by spelling, so they have to agree
// on how a local name is written out.
bool file_global_locals(const PassState& state) {
    return dialect_pass_profile(state.settings.dialect).gas_syntax != 0;
}

// Gives the spelling under which a name is matched against the affected set. A local symbol is
// qualified by `scope`; another name is returned unchanged. The result is an owned string because
// the qualified form exists nowhere in the expression.
std::string scoped_name(const PassState& state, const Expr& node, std::string_view scope) {
    if (node.kind() == ExprKind::LocalSymbol) {
        return qualified_local_name(scope, node.name(), file_global_locals(state));
    }
    return std::string(node.name());
}

// Picks out the queries that depend on a name. Their answers can differ between rounds although no
// symbol value changed, so the walk treats them as more than a plain read of the name.
bool is_name_query(const Expr& node) {
    return node.kind() == ExprKind::Query && node.query_arg() == QueryArg::Name &&
           (node.query_kind() == QueryKind::Defined || node.query_kind() == QueryKind::Referenced ||
            node.query_kind() == QueryKind::Filesize);
}

// The qualified local names the affected-set walk makes, kept at stable
// addresses while views of them are in use; the other names are views of
// the journal's own expressions and statements.
using QualifiedNames = std::deque<std::string>;

// What an expression depends on, as the affected-set walk needs it.
struct ExpressionUses {
    // Views into the expressions walked or into a QualifiedNames list, so both must outlive this
    // record. A name read twice is listed twice.
    std::vector<std::string_view> names;  // symbols and query names
    bool location = false;                // the PC or a numeric local label
    bool query = false;                   // a name query
    // Makes the caller replay all definitions: whether a name was referenced depends on reads in
    // expressions whose own values are not affected.
    bool referenced_query = false;
};

// Clearing the vector keeps its capacity, so one record can serve a whole walk of the journal
// without allocating for each entry.
void reset_uses(ExpressionUses& uses) {
    uses.names.clear();
    uses.location = false;
    uses.query = false;
    uses.referenced_query = false;
}

// Appends to `uses` without clearing it, which lets collect_rept_body gather the counts and values
// of a whole body into one record. A caller that wants a single expression resets the record
// first.
void collect_uses(const PassState& state, const Expr& expression, std::string_view scope,
                  ExpressionUses& uses, QualifiedNames& qualified) {
    visit_expr_nodes(expression, [&](const Expr& node) {
        switch (node.kind()) {
        case ExprKind::Symbol: uses.names.push_back(node.name()); break;
        case ExprKind::LocalSymbol:
            // Appending to a deque leaves references to its earlier elements valid. With a vector,
            // growth would move the strings and leave the views already stored in `names`
            // dangling.
            uses.names.push_back(qualified.emplace_back(scoped_name(state, node, scope)));
            break;
        case ExprKind::Pc:
        case ExprKind::NumericLabelRef: uses.location = true; break;
        case ExprKind::Query:
            if (is_name_query(node)) {
                uses.query = true;
                uses.names.push_back(node.query_first());
            }
            // Tested apart from the name queries above, so a Referenced query sets this flag
            // whatever kind of argument it has.
            if (node.query_kind() == QueryKind::Referenced) {
                uses.referenced_query = true;
            }
            break;
        default: break;
        }
    });
}

const RepeatBody* repeat_body(const Statement& statement) {
    return body_payload<RepeatBody>(statement.body);
}

// The name an EQU or SET defines: its explicit name or its label.
std::optional<std::string> defined_name(const PassState& state, const Statement& statement,
                                        std::string_view scope) {
    std::string_view explicit_name;
    if (statement.kind() == StatementKind::Equate) {
        const auto* body = body_payload<EquateBody>(statement.body);
        // An EQU marked `is_reg` gives no scalar value to replay, so it is answered as a statement
        // that defines no name.
        if (body->is_reg != 0) {
            return std::nullopt;
        }
        explicit_name = body->name();
    } else if (statement.kind() == StatementKind::Assign) {
        explicit_name = body_payload<AssignBody>(statement.body)->name;
    } else {
        return std::nullopt;
    }
    // The explicit name wins over a label on the same statement. With neither, the statement
    // defines nothing as far as replay is concerned.
    if (!explicit_name.empty()) {
        return std::string(explicit_name);
    }
    if (!statement.head().present()) {
        return std::nullopt;
    }
    // A local label names a different symbol under each scope, so the answer depends on the scope
    // the caller passes. While a REPT body runs, that is the scope left by the body's latest
    // global label.
    if (statement.head().local != 0) {
        return qualified_local_name(scope, statement.head().text, file_global_locals(state));
    }
    return std::string(statement.head().text);
}

// Points into the statement, so it is valid as long as the statement is. Callers dereference the
// result unchecked after defined_name gave a name, which it does for just the two kinds handled
// here; a new kind has to be added to both functions.
const Expr* defined_value(const Statement& statement) {
    if (statement.kind() == StatementKind::Equate) {
        return &body_payload<EquateBody>(statement.body)->value;
    }
    if (statement.kind() == StatementKind::Assign) {
        return &body_payload<AssignBody>(statement.body)->value;
    }
    return nullptr;
}

// What a journaled REPT body defines and uses, nested REPTs included.
struct ReptBodyUses {
    // Views of strings held in the QualifiedNames list passed along with this record, global names
    // included, as defined_name returns a temporary.
    std::vector<std::string_view> defined;
    ExpressionUses uses;
    // Macro definitions and INCDIRs have effects that do not show up among the defined names. A
    // body with one is therefore run even when it defines no affected name.
    bool macro_or_incdir = false;
};

// Walks the REPT with its own stack instead of recursion, so nesting depth costs no call stack.
// The counts of nested REPTs are gathered as uses too, since a count decides whether the
// definitions under it happen at all. `out` is appended to, so the caller clears it.
void collect_rept_body(const PassState& state, const Statement& rept, std::string_view scope,
                       ReptBodyUses& out, QualifiedNames& qualified) {
    std::vector<const Statement*> stack{&rept};
    while (!stack.empty()) {
        const Statement& statement = *stack.back();
        stack.pop_back();
        if (statement.kind() == StatementKind::Repeat) {
            const RepeatBody* body = repeat_body(statement);
            collect_uses(state, body->count, scope, out.uses, qualified);
            // Pushed in reverse so that statements come off the stack in source order: a body A, B
            // is pushed as B, A and A is popped first.
            for (auto it = body->body.rbegin(); it != body->body.rend(); ++it) {
                stack.push_back(&*it);
            }
            continue;
        }
        if (statement.kind() == StatementKind::MacroDefinition ||
            statement.kind() == StatementKind::IncludeDirectory) {
            out.macro_or_incdir = true;
        }
        if (std::optional<std::string> name = defined_name(state, statement, scope)) {
            out.defined.push_back(qualified.emplace_back(std::move(*name)));
            collect_uses(state, *defined_value(statement), scope, out.uses, qualified);
        }
    }
}

// Finds what pass 1 read at one spot of the source, with the span as the key rather than the name,
// because the same name can have held different values at different statements. A record with the
// span but no integer value is passed over, so the answer is then empty.
std::optional<std::int64_t> recorded_integer(const JournalContext& context, ExprSpan span) {
    for (const ReferenceRecord& record : context.recorded()) {
        if (record.span == span && record.value.is_int()) {
            return record.value.int_value;
        }
    }
    return std::nullopt;
}

// The value of a name for the convergence test.
struct SymbolValueSnapshot {
    // False also for a placeholder symbol, which exists in the table without having been given a
    // value.
    bool defined = false;
    SymSection section;
    std::int32_t value = 0;
    bool assigned = false;

    // Two undefined names are equal whatever the other fields hold, while an undefined name
    // differs from one defined as 0. Without that rule a name that appears with the value 0 would
    // look unchanged and the rounds could stop too early.
    friend bool operator==(const SymbolValueSnapshot& a, const SymbolValueSnapshot& b) {
        if (!a.defined || !b.defined) {
            return a.defined == b.defined;
        }
        return a.value == b.value && a.section == b.section && a.assigned == b.assigned;
    }
};

// Gives one snapshot per name in the order of `names`. The lists of two rounds can be compared
// element by element only because the same name list is passed both times.
std::vector<SymbolValueSnapshot> snapshot_symbol_values(const SymbolTable& symbols,
                                                        std::span<const std::string> names) {
    std::vector<SymbolValueSnapshot> snapshots;
    snapshots.reserve(names.size());
    for (const std::string& name : names) {
        SymbolValueSnapshot snapshot;
        if (const Symbol* symbol = lookup_symbol(symbols, name);
            symbol != nullptr && !symbol->placeholder) {
            snapshot.defined = true;
            snapshot.section = symbol->section;
            snapshot.value = symbol->value;
            snapshot.assigned = is_assigned_symbol(symbols, name);
        }
        snapshots.push_back(snapshot);
    }
    return snapshots;
}

// The context a journaled expression is evaluated in this round. When the
// round's include directories differ from those in force at the statement
// (an INCDIR in a deferred REPT whose count changed), its FILESIZE names are
// looked up again under the round's directories, as pass 2 will; `storage`
// holds the copy.
const JournalContext& refresh_context_include_dirs(PassState& state,
                                                   const JournalContext& context,
                                                   const Expr& expression,
                                                   const ReplayRound& round,
                                                   std::optional<JournalContext>& storage) {
    // With no file access, no recorded directories or the same directories as now, the sizes known
    // at the statement still hold. The result refers either to `context` or to `storage`, so the
    // caller must keep both alive while it uses it.
    if (state.control.files == nullptr || !context.place->include_paths ||
        *context.place->include_paths == round.include_paths) {
        return context;
    }
    std::vector<std::string_view> names;
    collect_expression_file_size_names(expression, names);
    // Looking up files is needed only for expressions that ask for a size, so others keep their
    // journaled context without a copy.
    if (names.empty()) {
        return context;
    }
    // The place is reached through a pointer, so it is copied before its sizes are changed. The
    // journaled place has to stay as pass 1 left it, for the later rounds that compare their
    // directories with it.
    auto place = std::make_shared<JournalPlace>(*context.place);
    resolve_file_sizes(*state.control.files, place->file_name, round.include_paths, names,
                       place->file_sizes);
    storage = context;
    storage->place = std::move(place);
    return *storage;
}

// Evaluates a count in a journal context.
ExprValue evaluate_journal_count(PassState& state, const Expr& count,
                                 const JournalContext& context, ReplayRound& round) {
    std::optional<JournalContext> refreshed;
    const JournalContext& in_force = refresh_context_include_dirs(state, context, count, round,
                                                                  refreshed);
    // Freezing and evaluation use the same context, so recorded values and file sizes belong
    // together. `refreshed` has to live until the evaluation ends, because the evaluation context
    // holds a bare pointer to the file sizes of its place.
    Expr frozen = freeze_expression(state, count, in_force, round);
    return evaluate_expr(frozen, journal_eval_context(state, in_force));
}

// Turns the journal's section code into the section for a label. A label in an offset block is
// absolute, since its address counts from the block's own origin. A code without a case of its own
// gives the text section.
SymSection journal_symbol_section(const JournalContext& context) {
    switch (context.place->section_kind) {
    case 1: return SymSection::data();
    case 2: return SymSection::bss();
    case 3: return SymSection::named(context.place->named_index);
    case journal_offset_block: return SymSection::absolute();
    default: return SymSection::text();
    }
}

// One run of a journaled REPT body; answers the definitions it left
// unresolved.
std::uint64_t replay_rept(PassState& state, const Statement& rept, const JournalContext& context,
                          Diagnostics& sink, ReplayRound& round) {
    const RepeatBody* body = repeat_body(rept);
    ExprValue value = evaluate_journal_count(state, body->count, context, round);
    // The count still depends on something unresolved. The whole body is put off to a later round
    // and counted as one unresolved definition, however many it holds.
    if (!value.is_int()) {
        return 1;
    }
    if (value.int_value > replay_rept_limit) {
        report(sink, ReportLevel::Error, WarningCategory::MacroError,
               {state.inputs.file_name, rept.start, rept.end}, "REPT count too large");
        return 0;
    }
    // Zero and negative counts run the body no times. Affected names it would have defined are
    // then missing from `restored`, and the end of the round undefines them unless another step
    // defines them.
    if (value.int_value < 1 || body->body.empty()) {
        return 0;
    }
    // One address serves the whole body in all its iterations: nothing in a replayed body advances
    // the location. The relaxed address is used once layout has placed the context, else the
    // pass-1 address.
    const std::uint32_t pc = context.relaxed_pc.value_or(context.section_pc);
    // Defining the body's labels again in each iteration and round would repeat their messages, so
    // these go to a sink of their own that is dropped on return.
    Diagnostics quiet = new_diagnostics(sink.levels);
    std::uint64_t unresolved = 0;
    // The body's definitions are evaluated in the REPT's context under the
    // scope their labels left: one copy for the whole replay of the body.
    JournalContext inner = context;
    for (std::int64_t iteration = 0; iteration < value.int_value; ++iteration) {
        for (const Statement& statement : body->body) {
            switch (statement.kind()) {
            // These kinds are passed over completely. The `continue` also leaves before the label
            // step below, so labels on such statements are not defined here.
            case StatementKind::CounterAllocate:
            case StatementKind::StringDefinition:
            case StatementKind::RegisterEquate:
            case StatementKind::Opsyn: continue;
            case StatementKind::MacroDefinition: execute_macro_definition(state, statement); continue;
            case StatementKind::MacroCall:
                // A call that may expand a macro is not expanded in replay and its labels are left
                // alone. Another call falls through and is treated like a plain statement that may
                // carry labels.
                if (is_macro_call_candidate(state, statement)) {
                    continue;
                }
                break;
            default: break;
            }
            std::optional<std::string> name =
                defined_name(state, statement, state.model.global_scope);
            // On an EQU or SET the label is the name being defined, so it must not be given the
            // location as well. Only statements without such a name have their labels defined as
            // addresses.
            if (!name) {
                for (const Label& label : statement.labels()) {
                    std::string label_name =
                        label.local != 0
                            ? qualified_local_name(state.model.global_scope, label.text,
                                                   file_global_locals(state))
                            : std::string(label.text);
                    // A global label opens a new scope at once, so local labels after it, even on
                    // the same statement, are qualified under it. The scope carries over into the
                    // next statements and iterations.
                    if (label.local == 0) {
                        state.model.global_scope = label_name;
                    }
                    define_label(state.model.symbols, label_name, static_cast<std::int32_t>(pc),
                                 journal_symbol_section(context), false,
                                 static_cast<std::int32_t>(label.start),
                                 static_cast<std::int32_t>(label.end), quiet,
                                 state.inputs.file_name, true, true);
                    round.restored.insert(std::move(label_name));
                }
            }
            if (statement.kind() == StatementKind::Repeat) {
                unresolved += replay_rept(state, statement, context, sink, round);
            } else if (statement.kind() == StatementKind::IncludeDirectory) {
                // The directory takes effect for the FILESIZE lookups of later steps in this
                // round. It is added once per iteration, so a body run three times appends three
                // entries, in execution order.
                round.include_paths.push_back(include_directory_entry(
                    state, context.place->file_name,
                    body_payload<IncludeDirectoryBody>(statement.body)->path));
            } else if (name) {
                // The scope text is fetched from the journal only after a label has moved the
                // scope; definitions under an unchanged scope reuse the text already in `inner`.
                if (inner.scope != state.model.global_scope) {
                    inner.scope = journal_scope_text(state.journal, state.model.global_scope);
                }
                if (!evaluate_deferred_definition(state, inner, *name, *defined_value(statement),
                                                  round)) {
                    ++unresolved;
                }
            }
        }
    }
    return unresolved;
}

// The relaxed address of (destination, entry) positions: the destination's
// base plus the relaxed sizes of its entries before the entry.
class RelaxedPositions {
public:
    // Keeps references to the tape and views of the two arrays, so it must not outlive them.
    // `sizes` runs parallel to the tape entries and `bases` to the destinations.
    RelaxedPositions(const LayoutTape& tape, std::span<const std::uint32_t> sizes,
                     std::span<const std::int32_t> bases)
        : tape_(tape), sizes_(sizes), bases_(bases), running_(tape.destinations.size(), 0) {}

    // Positions must be asked for in ascending entry order.
    std::uint32_t at(std::uint32_t destination, std::uint64_t entry) {
        // Sums move forward only, which is why the order of questions matters: an earlier entry
        // asked for later would get the larger sum. With base 100 and entries of 4 bytes for
        // destination 0, 2 for destination 1 and 6 for destination 0, at(0, 2) gives 104 and at(0,
        // 3) gives 110. An entry past the end of the tape gets the full size.
        while (next_ < entry && next_ < tape_.entries.size()) {
            const TapeEntry& e = tape_.entries[next_];
            // An entry without a size or with an unknown destination adds nothing, but is still
            // stepped over so that later entries keep their numbering.
            if (e.destination < running_.size() && next_ < sizes_.size()) {
                running_[e.destination] += sizes_[next_];
            }
            ++next_;
        }
        // Both arrays are indexed without a check, so the caller must pass a destination that
        // exists in both. The sum is unsigned and wraps at 32 bits.
        return static_cast<std::uint32_t>(bases_[destination]) + running_[destination];
    }

private:
    const LayoutTape& tape_;
    std::span<const std::uint32_t> sizes_;
    std::span<const std::int32_t> bases_;
    // The bytes added so far for each destination, covering the entries below `next_`.
    std::vector<std::uint32_t> running_;
    std::size_t next_ = 0;
};

// The destination of a section in force at a tape position: the last one
// opened at or before it, else the section's first.
std::optional<std::uint32_t> destination_at(const LayoutTape& tape, SymSectionKind kind,
                                            std::uint16_t index, std::uint64_t entry) {
    // Takes the destinations in index order and relies on later ones of a section starting at
    // later entries. For a section opened at entries 10 and 40, position 5 gives the first through
    // the `!found` test, 25 also gives the first, and 40 gives the second. A section without a
    // destination gives no answer.
    std::optional<std::uint32_t> found;
    for (std::uint32_t d = 0; d < tape.destinations.size(); ++d) {
        const TapeDestination& destination = tape.destinations[d];
        if (destination.section_kind != kind ||
            (kind == SymSectionKind::Named && destination.named_index != index)) {
            continue;
        }
        if (!found || destination.first_entry <= entry) {
            found = d;
        }
    }
    return found;
}

// Gives access to the context of an entry for changing it in place, or null for an INCDIR entry.
// The test is `if constexpr` so that the member access is not compiled for the type that is
// excluded.
JournalContext* context_of(JournalEntry& entry) {
    return std::visit(
        [](auto& payload) -> JournalContext* {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, IncludeDirEntry>) {
                return nullptr;
            } else {
                return &payload.context;
            }
        },
        entry);
}

// The affected names of a replay with the entries that depend on them.
struct AffectedNames {
    // Names whose value may differ from what pass 1 recorded. Expressions read them live, and a
    // round that does not define one leaves it undefined.
    NameSet names;
    // Set when a REPT with a count unknown to pass 1 holds a macro definition or an INCDIR. Replay
    // then runs even if no name is affected, because that effect is still outstanding.
    bool rept_needs_replay = false;
    // Set by a Referenced query anywhere in the journal; it brings all deferred REPT bodies in and
    // has the rounds note the names they read.
    bool replay_all = false;
};

bool is_tape_label_name(const NameSet& tape_labels, std::span<const std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return tape_labels.contains(name); });
}

AffectedNames find_affected_names(PassState& state, const JournalLog& journal) {
    // The names of the live tape labels, gathered at the first question:
    // only a definition made where the location could still move asks it,
    // and a source of many labels and equates that read none would gather
    // every label name for nothing.
    std::optional<NameSet> tape_labels;
    const auto names_tape_label = [&](std::span<const std::string_view> names) {
        if (names.empty()) {
            return false;
        }
        if (!tape_labels) {
            tape_labels.emplace();
            // Labels past `live_labels` no longer count, and the minimum keeps the index inside
            // the stored list.
            const std::size_t live = std::min<std::size_t>(state.layout.tape.live_labels,
                                                           state.layout.tape.labels.size());
            for (std::size_t i = 0; i < live; ++i) {
                tape_labels->emplace(
                    tape_label_name(state.layout.tape, state.layout.tape.labels[i]));
            }
        }
        return is_tape_label_name(*tape_labels, names);
    };

    AffectedNames affected;
    // Every entry that may join the set: the names it would add and the
    // names whose change brings it in, as ranges of two flat lists (one
    // journal entry per executed definition: no allocation per entry).
    struct Dependent {
        // Half-open index ranges into `adds` and `uses_of`. Indexes stay right when those lists
        // grow, which pointers into them would not.
        std::uint32_t adds_begin = 0;
        std::uint32_t adds_end = 0;
        std::uint32_t uses_begin = 0;
        std::uint32_t uses_end = 0;
        // Joins the set on its own account, without waiting for one of its names to become
        // affected.
        bool always = false;
    };
    // Sized before filling: a journal of a few hundred thousand definitions
    // would otherwise hold the old and the grown lists side by side.
    std::size_t definitions = 0;
    for (const JournalEntry& entry : journal) {
        if (std::holds_alternative<DeferredDefinition>(entry) ||
            std::holds_alternative<DeferredReptEntry>(entry)) {
            ++definitions;
        }
    }
    std::vector<Dependent> dependents;
    std::vector<std::string_view> adds;
    std::vector<std::string_view> uses_of;
    dependents.reserve(definitions);
    adds.reserve(definitions);
    uses_of.reserve(definitions);
    QualifiedNames qualified;
    ExpressionUses uses;
    ReptBodyUses body;
    // Copies the views to the end of the flat lists and keeps their bounds. If the first entry is
    // `x equ a+b`, it gets adds [0, 1) and uses [0, 2), and the next entry starts at 1 and 2.
    auto add_dependent = [&](std::span<const std::string_view> added,
                             std::span<const std::string_view> used, bool always) {
        Dependent dependent;
        dependent.adds_begin = static_cast<std::uint32_t>(adds.size());
        adds.insert(adds.end(), added.begin(), added.end());
        dependent.adds_end = static_cast<std::uint32_t>(adds.size());
        dependent.uses_begin = static_cast<std::uint32_t>(uses_of.size());
        uses_of.insert(uses_of.end(), used.begin(), used.end());
        dependent.uses_end = static_cast<std::uint32_t>(uses_of.size());
        dependent.always = always;
        dependents.push_back(dependent);
    };
    for (const JournalEntry& entry : journal) {
        reset_uses(uses);
        if (const auto* definition = std::get_if<DeferredDefinition>(&entry)) {
            collect_uses(state, definition->value, definition->context.scope, uses, qualified);
            affected.replay_all = affected.replay_all || uses.referenced_query;
            // A value pass 1 could not compute has to be computed now, and a name query may be
            // answered differently once other names come or go.
            bool joins = definition->value_unknown || uses.query;
            // A relaxed address in the context means that layout may have moved things. From then
            // on a definition that reads the location or a tape label can no longer rely on the
            // recorded number; before that it can.
            if (!joins && definition->context.relaxed_pc) {
                joins = uses.location || names_tape_label(uses.names);
            }
            const std::string_view name = definition->name;
            add_dependent(std::span(&name, 1), uses.names, joins);
        } else if (const auto* rept = std::get_if<DeferredReptEntry>(&entry)) {
            // Only the record is cleared between REPTs. The `qualified` list has to keep growing,
            // because `adds` and `uses_of` hold views of its strings until the walk is over.
            body.defined.clear();
            body.macro_or_incdir = false;
            reset_uses(body.uses);
            collect_rept_body(state, *rept->statement, rept->context.scope, body, qualified);
            affected.replay_all = affected.replay_all || body.uses.referenced_query;
            // A body is treated more strictly than a single definition: reading the location
            // brings it in even before layout has placed its context.
            bool joins =
                rept->count_unknown || body.uses.query || body.uses.location ||
                body.macro_or_incdir ||
                (rept->context.relaxed_pc && names_tape_label(body.uses.names));
            if (rept->count_unknown && body.macro_or_incdir) {
                affected.rept_needs_replay = true;
            }
            // The body stands as one dependent, so when anything it reads is affected, all the
            // names it defines become affected together.
            add_dependent(body.defined, body.uses.names, joins);
        } else if (const auto* reservation = std::get_if<DeferredReservation>(&entry)) {
            // Reservation counts and REPT records define no name and so add no dependent. They are
            // walked only to notice a Referenced query.
            collect_uses(state, reservation->count, reservation->context.scope, uses, qualified);
            affected.replay_all = affected.replay_all || uses.referenced_query;
        } else if (const auto* record = std::get_if<ReptRecordEntry>(&entry)) {
            collect_uses(state, record->count, record->context.scope, uses, qualified);
            affected.replay_all = affected.replay_all || uses.referenced_query;
        }
    }

    std::vector<char> joined(dependents.size(), 0);
    std::vector<std::string_view> pending;
    // Brings one dependent in. A name is queued only when it is new to the set, so it is followed
    // up once at most, and the `joined` mark keeps a cycle of definitions from running forever.
    auto join = [&](std::size_t i) {
        if (joined[i] != 0) {
            return;
        }
        joined[i] = 1;
        for (std::uint32_t a = dependents[i].adds_begin; a < dependents[i].adds_end; ++a) {
            if (affected.names.emplace(adds[a]).second) {
                pending.push_back(adds[a]);
            }
        }
    };
    for (std::size_t i = 0; i < dependents.size(); ++i) {
        if (dependents[i].always) {
            join(i);
        }
    }
    if (affected.replay_all) {
        // `d` numbers the definition and REPT entries in journal order, the order in which
        // add_dependent was called above. The two loops must select the same kinds of entry or the
        // index would point at the wrong dependent.
        std::size_t d = 0;
        for (const JournalEntry& entry : journal) {
            if (std::holds_alternative<DeferredDefinition>(entry) ||
                std::holds_alternative<DeferredReptEntry>(entry)) {
                if (std::holds_alternative<DeferredReptEntry>(entry)) {
                    join(d);
                }
                ++d;
            }
        }
    }
    if (pending.empty()) {
        return affected;
    }
    // Closure over the names: a worklist over the users of each name, so
    // that long chains stay linear.
    std::unordered_map<std::string_view, std::vector<std::size_t>, NameHash> users;
    for (std::size_t i = 0; i < dependents.size(); ++i) {
        for (std::uint32_t u = dependents[i].uses_begin; u < dependents[i].uses_end; ++u) {
            users[uses_of[u]].push_back(i);
        }
    }
    // With `a equ b+1`, `b equ c+1` and an unknown `c`, the set starts with `c`; its user `b`
    // joins and is queued, then `a`. The name is copied out before pop_back, since joining pushes
    // onto the same list.
    while (!pending.empty()) {
        std::string_view name = pending.back();
        pending.pop_back();
        if (auto found = users.find(name); found != users.end()) {
            for (std::size_t i : found->second) {
                join(i);
            }
        }
    }
    return affected;
}

// These kinds need a round even when no name is affected: replay is where a reservation record
// gets its count and where the REPT count records are made.
bool holds_kind_needing_replay(const JournalLog& journal) {
    return std::any_of(journal.begin(), journal.end(), [](const JournalEntry& entry) {
        return std::holds_alternative<DeferredReservation>(entry) ||
               std::holds_alternative<ReptRecordEntry>(entry);
    });
}

// Runs at the start of each round, before the journal's steps. The table still holds what the
// previous round left, so an affected predefined name has to be put back to its starting value
// before a step may read or redefine it. Adding it to `restored` makes DEFINED answer true and
// keeps the end of the round from undefining it.
void define_predefined_again(PassState& state, ReplayRound& round) {
    if (round.affected->contains("__G2") &&
        (state.settings.dialect == Dialect::Devpac2 || state.settings.dialect == Dialect::Devpac3 ||
         state.settings.dialect == Dialect::Brainstorm)) {
        define_absolute_symbol(state.model.symbols, "__G2",
                               state.settings.dialect == Dialect::Devpac2 ? 42 : 43, 0, 0);
        round.restored.insert("__G2");
    }
    for (const auto& [name, value] : state.inputs.predefined_symbols) {
        if (round.affected->contains(name)) {
            define_absolute_symbol(state.model.symbols, name, static_cast<std::int32_t>(value), 0,
                                   0);
            round.restored.insert(name);
        }
    }
}

// Drops the snapshots of names that no deferred definition and no deferred
// REPT body defines: a round restores a snapshot only for an affected name,
// and every affected name is one of these. Runs before replay first removes
// a symbol, while the snapshots still name the symbol table's keys; the
// kept ones name `snapshot_names` from then on. A pass that put label
// snapshots off would have kept one exactly where such a name is one of the
// tape's labels: the attempt is then made again with every snapshot.
void trim_journal_snapshots(PassState& state, const JournalLog& journal) {
    DefinitionJournal& journal_state = state.journal;
    // Trimming happens once per journal state. A later replay may already have removed symbols,
    // and then the names in snapshots not yet trimmed could no longer be relied on.
    if (journal_state.snapshots_trimmed) {
        return;
    }
    journal_state.snapshots_trimmed = true;
    if (journal_state.snapshots.empty() && !journal_state.label_snapshots_put_off) {
        return;
    }
    // Views of the entries' names and of the qualified names of REPT bodies.
    std::unordered_set<std::string_view, NameHash, std::equal_to<>> defined;
    defined.reserve(journal.size() + journal_state.constants.size());
    QualifiedNames qualified;
    ReptBodyUses body;
    // Constants are stored apart from the entries, but they define names all the same, so their
    // snapshots have to be kept too.
    for (const JournalConstant& constant : journal_state.constants) {
        defined.insert(journal_constant_name(state.model.symbols, constant));
    }
    for (const JournalEntry& entry : journal) {
        if (const auto* definition = std::get_if<DeferredDefinition>(&entry)) {
            defined.insert(definition->name);
        } else if (const auto* rept = std::get_if<DeferredReptEntry>(&entry)) {
            body.defined.clear();
            reset_uses(body.uses);
            collect_rept_body(state, *rept->statement, rept->context.scope, body, qualified);
            defined.insert(body.defined.begin(), body.defined.end());
        }
    }
    if (journal_state.label_snapshots_put_off && !defined.empty()) {
        // Replay records no tape label before this: every label the pass
        // left out is still live.
        const LayoutTape& tape = state.layout.tape;
        const std::size_t live = std::min<std::size_t>(tape.live_labels, tape.labels.size());
        for (std::size_t i = 0; i < live; ++i) {
            if (defined.contains(tape_label_name(tape, tape.labels[i]))) {
                pass_shortcuts::need_given_back(state);
                break;
            }
        }
    }
    ChunkedList<JournalSnapshot, 10> kept;
    for (const JournalSnapshot& snapshot : journal_state.snapshots) {
        // Several snapshots can carry the same name. The emplace then returns the string already
        // stored, so they share one copy.
        if (auto found = defined.find(snapshot.name); found != defined.end()) {
            JournalSnapshot& moved = kept.emplace_back(snapshot);
            moved.name = *journal_state.snapshot_names.emplace(*found).first;
        }
    }
    journal_state.snapshots = std::move(kept);
}

// One step of a replay round: a journal entry, a constant, or a snapshot to
// restore.
struct ReplayStep {
    // Exactly one of the three pointers is set. They point into the journal, its snapshots and its
    // constants, so these lists must stay where they are until the last round has run.
    const JournalEntry* entry = nullptr;
    const JournalSnapshot* snapshot = nullptr;
    const JournalConstant* constant = nullptr;
};

// The steps a round takes, in pass-1 order: snapshots and definitions of
// affected names, every definition in replay-all mode, the deferred REPT
// bodies it runs, INCDIRs, reservations and REPT records. The others do
// nothing in any round, so each round walks only these.
std::vector<ReplayStep> entries_to_replay(PassState& state, const JournalLog& journal,
                                          const ChunkedList<JournalConstant, 10>& constants,
                                          const ChunkedList<JournalSnapshot, 10>& snapshots,
                                          const NameSet& affected, bool replay_all) {
    std::vector<ReplayStep> relevant;
    std::size_t next_snapshot = 0;
    // The snapshots taken before entry `position` was journaled.
    auto snapshots_before = [&](std::size_t position) {
        // A merge with a cursor that only moves forward: it relies on the snapshots being stored
        // in ascending position. The lambda is called with rising bounds, and the cursor hands out
        // each snapshot no more than once.
        for (; next_snapshot < snapshots.size() && snapshots[next_snapshot].position <= position;
             ++next_snapshot) {
            const JournalSnapshot& snapshot = snapshots[next_snapshot];
            if (affected.contains(snapshot.name)) {
                relevant.push_back({nullptr, &snapshot});
            }
        }
    };
    // Constants journaled before the entry at `position`, each in its place.
    // One that is not affected does nothing in any round, replay-all rounds
    // included: freezing a number reads no name.
    std::size_t next_constant = 0;
    // Advances once for a constant and once for an entry, so snapshots are placed by a count that
    // runs over both lists together.
    std::size_t position = 0;
    auto constants_before = [&](std::size_t bound) {
        for (; next_constant < constants.size() && constants[next_constant].position <= bound;
             ++next_constant) {
            const JournalConstant& constant = constants[next_constant];
            snapshots_before(position++);
            if (affected.contains(journal_constant_name(state.model.symbols, constant))) {
                relevant.push_back({nullptr, nullptr, &constant});
            }
        }
    };
    for (const JournalEntry& entry : journal) {
        constants_before(position);
        snapshots_before(position++);
        // Stays true for INCDIRs, reservations and REPT records, which act whatever names are
        // affected. INCDIRs in particular have to stay in place among the rest, as they change the
        // directories for the steps after them.
        bool acts = true;
        if (const auto* definition = std::get_if<DeferredDefinition>(&entry)) {
            acts = replay_all || affected.contains(definition->name);
        } else if (const auto* rept = std::get_if<DeferredReptEntry>(&entry)) {
            ReptBodyUses body;
            QualifiedNames qualified;
            collect_rept_body(state, *rept->statement, rept->context.scope, body, qualified);
            // A REPT body is run as a whole, so one affected name among those it defines is enough
            // to bring it in.
            acts = replay_all || body.macro_or_incdir ||
                   std::any_of(body.defined.begin(), body.defined.end(),
                               [&](std::string_view name) { return affected.contains(name); });
        }
        if (acts) {
            relevant.push_back({&entry, nullptr});
        }
    }
    // The largest bound flushes what is left after the last entry, first the constants with the
    // snapshots due before them, then the remaining snapshots.
    constants_before(std::numeric_limits<std::size_t>::max());
    snapshots_before(std::numeric_limits<std::size_t>::max());
    return relevant;
}

// Puts the definitions a chain of forward references links ahead of the
// other steps, each after the definitions it reads: a round in journal
// order settles one link of a chain written backwards (`e0 equ e1+1`,
// `e1 equ e2+1`, ...) per round, so such a chain took as many rounds as
// links, each walking the whole journal. A definition moves only where it
// is the one step of its name and reads nothing but numbers, the location
// it was made at, names the replay leaves alone and names of other such
// definitions: its value then depends on nothing the round's order
// changes. The rest keep their journal order; a cycle of definitions
// stays in it too.
void order_definition_chains(const PassState& state, const NameSet& affected,
                             std::vector<ReplayStep>& steps) {
    // Marks a name that has no single movable step behind it. It is the largest 32-bit value,
    // outside the range of step indexes.
    constexpr std::uint32_t pinned = std::numeric_limits<std::uint32_t>::max();
    // Outlives the views of the map below.
    QualifiedNames qualified;
    // Each name to the one step that defines it, or `pinned` where more
    // than one does or the step cannot move.
    std::unordered_map<std::string_view, std::uint32_t, NameHash, std::equal_to<>> defining;
    // Once a name is pinned it stays pinned: a second or a third sighting both write the mark
    // again, whatever the step.
    const auto note = [&](std::string_view name, std::uint32_t step) {
        const auto [found, added] = defining.try_emplace(name, step);
        if (!added) {
            found->second = pinned;
        }
    };
    ReptBodyUses body;
    std::size_t candidates = 0;
    for (std::uint32_t i = 0; i < steps.size(); ++i) {
        const ReplayStep& step = steps[i];
        // Constants and snapshots keep their place in the round, so a definition that reads an
        // affected name set by one of them has to keep its place as well.
        if (step.constant != nullptr) {
            note(journal_constant_name(state.model.symbols, *step.constant), pinned);
        } else if (step.snapshot != nullptr) {
            note(step.snapshot->name, pinned);
        } else if (const auto* definition = std::get_if<DeferredDefinition>(step.entry)) {
            // In replay-all rounds the steps also hold definitions of unaffected names. Those are
            // frozen only to note their reads and define nothing, so they are no candidates.
            const bool acts = affected.contains(definition->name);
            note(definition->name, acts ? i : pinned);
            candidates += acts ? 1 : 0;
        } else if (const auto* rept = std::get_if<DeferredReptEntry>(step.entry)) {
            body.defined.clear();
            body.macro_or_incdir = false;
            reset_uses(body.uses);
            collect_rept_body(state, *rept->statement, rept->context.scope, body, qualified);
            for (const std::string_view name : body.defined) {
                note(name, pinned);
            }
        }
    }
    // A chain needs at least two definitions, so with fewer the journal order stands and the rest
    // of the work is saved.
    if (candidates < 2) {
        return;
    }
    // The steps each movable definition reads, as ranges of one flat list.
    struct Node {
        std::uint32_t reads_begin = 0;
        std::uint32_t reads_end = 0;
        std::uint32_t waiting = 0;  // reads not yet placed
        bool movable = false;
    };
    std::vector<Node> nodes(steps.size());
    std::vector<std::uint32_t> reads;
    ExpressionUses uses;
    for (std::uint32_t i = 0; i < steps.size(); ++i) {
        const auto* definition =
            steps[i].entry != nullptr ? std::get_if<DeferredDefinition>(steps[i].entry) : nullptr;
        if (definition == nullptr) {
            continue;
        }
        const auto own = defining.find(std::string_view(definition->name));
        // A name defined by two steps is pinned and fails this test for both. Their nodes keep
        // `movable` false, and their readers lose their place in the walk below.
        if (own == defining.end() || own->second != i) {
            continue;
        }
        reset_uses(uses);
        collect_uses(state, definition->value, definition->context.scope, uses, qualified);
        Node& node = nodes[i];
        // The answer to a query depends on how far the round has come: DEFINED on the names
        // restored so far, FILESIZE on the INCDIRs already run. Such a definition must stay where
        // the journal put it.
        node.movable = !uses.query && !uses.referenced_query;
        node.reads_begin = static_cast<std::uint32_t>(reads.size());
        for (const std::string_view name : uses.names) {
            // A name outside the affected set is read from its recorded value or from a symbol
            // that replay does not touch, so it puts no condition on the order.
            if (!node.movable || !affected.contains(name)) {
                continue;
            }
            const auto found = defining.find(name);
            if (found == defining.end() || found->second == pinned) {
                node.movable = false;
            } else {
                reads.push_back(found->second);
            }
        }
        node.reads_end = static_cast<std::uint32_t>(reads.size());
    }
    // A definition that reads one that cannot move cannot move either: the
    // readers of each step, then a walk from those that lost their place.
    std::vector<std::uint32_t> readers_begin(steps.size() + 1, 0);
    // Counts the readers of each step, one slot further on, and then adds the counts up. If step 0
    // reads step 1 and step 1 reads step 2, `reads` is {1, 2}, the counts are {0, 0, 1, 1} and the
    // sums {0, 0, 1, 2}: the readers of step 1 lie in [0, 1), those of step 2 in [1, 2).
    for (const std::uint32_t read : reads) {
        ++readers_begin[read + 1];
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        readers_begin[i + 1] += readers_begin[i];
    }
    std::vector<std::uint32_t> readers(reads.size());
    {
        // The write positions are a copy, because `readers_begin` is still needed unchanged as the
        // bounds of the ranges. The last element is left out, being only an end mark.
        std::vector<std::uint32_t> fill(readers_begin.begin(), readers_begin.end() - 1);
        for (std::uint32_t i = 0; i < steps.size(); ++i) {
            for (std::uint32_t r = nodes[i].reads_begin; r < nodes[i].reads_end; ++r) {
                readers[fill[reads[r]]++] = i;
            }
        }
    }
    // Starts from all steps that cannot move, those that are no definitions included, and takes
    // the mark from their readers in turn. A step enters the list once at most, as its mark is
    // cleared when it is added.
    std::vector<std::uint32_t> lost;
    for (std::uint32_t i = 0; i < steps.size(); ++i) {
        if (!nodes[i].movable) {
            lost.push_back(i);
        }
    }
    while (!lost.empty()) {
        const std::uint32_t at = lost.back();
        lost.pop_back();
        for (std::uint32_t r = readers_begin[at]; r < readers_begin[at + 1]; ++r) {
            Node& reader = nodes[readers[r]];
            if (reader.movable) {
                reader.movable = false;
                lost.push_back(readers[r]);
            }
        }
    }
    // The movable definitions, each after those it reads, the earliest
    // first where the order is free.
    std::vector<std::uint32_t> placed;
    for (std::uint32_t i = 0; i < steps.size(); ++i) {
        Node& node = nodes[i];
        // Counts reads, not distinct names: `b equ a+a` waits for 2 and is also listed twice among
        // the readers of `a`, so placing `a` brings it to 0.
        node.waiting = node.reads_end - node.reads_begin;
        if (node.movable && node.waiting == 0) {
            placed.push_back(i);
        }
    }
    // The list grows while it is walked, hence the index and the copied element. In the chain
    // where step 0 reads 1 and 1 reads 2, step 2 starts with nothing to wait for and the order
    // becomes 2, 1, 0. Definitions in a cycle, or one that reads itself, never reach 0 and are not
    // placed.
    for (std::size_t next = 0; next < placed.size(); ++next) {
        const std::uint32_t at = placed[next];
        for (std::uint32_t r = readers_begin[at]; r < readers_begin[at + 1]; ++r) {
            Node& reader = nodes[readers[r]];
            if (reader.movable && --reader.waiting == 0) {
                placed.push_back(readers[r]);
            }
        }
    }
    // A single placed definition has no placed reader, so putting it first would settle nothing
    // sooner.
    if (placed.size() < 2) {
        return;
    }
    std::vector<bool> moved(steps.size(), false);
    for (const std::uint32_t at : placed) {
        moved[at] = true;
    }
    std::vector<ReplayStep> ordered;
    ordered.reserve(steps.size());
    // Placed definitions go first, and the remaining steps follow in their old order. This is
    // possible because a placed definition reads nothing that a remaining step sets.
    for (const std::uint32_t at : placed) {
        ordered.push_back(steps[at]);
    }
    for (std::uint32_t i = 0; i < steps.size(); ++i) {
        if (!moved[i]) {
            ordered.push_back(steps[i]);
        }
    }
    steps = std::move(ordered);
}

// Runs the journal once against the current symbols.
void replay_round(PassState& state, std::span<const ReplayStep> steps, bool replay_all,
                  ReplayRound& round, Diagnostics& sink) {
    for (const ReplayStep& step : steps) {
        // A constant needs no freezing and no context: its number was known in pass 1. It is still
        // defined in its place, since later steps may redefine the name.
        if (step.constant != nullptr) {
            define_replayed_value(state, journal_constant_name(state.model.symbols, *step.constant),
                                  ExprValue::integer(step.constant->value), step.constant->span,
                                  round);
            continue;
        }
        if (step.snapshot != nullptr) {
            const std::string_view name = step.snapshot->name;
            const SymbolSnapshot snapshot = unpack_journal_snapshot(*step.snapshot);
            // Puts the symbol back to what it was at this point of pass 1, so that the steps after
            // it do not see a value from a later definition or an earlier round. `restored`
            // follows the snapshot in both directions, as DEFINED has to give the answer of this
            // point as well.
            restore_symbol(state.model.symbols, name, snapshot);
            if (snapshot.was_defined_this_pass) {
                insert_name(round.restored, name);
            } else {
                erase_name(round.restored, name);
            }
            continue;
        }
        const JournalEntry& entry = *step.entry;
        if (const auto* directory = std::get_if<IncludeDirEntry>(&entry)) {
            round.include_paths.push_back(directory->directory);
        } else if (const auto* reservation = std::get_if<DeferredReservation>(&entry)) {
            ExprValue count =
                evaluate_journal_count(state, reservation->count, reservation->context, round);
            // A count that does not resolve to an integer in this round is stored as 0 for now;
            // the next round overwrites it. A record index beyond the list is passed over.
            if (reservation->record < state.layout.reserve_records.size()) {
                state.layout.reserve_records[reservation->record].count =
                    count.is_int() ? count.int_value : 0;
            }
        } else if (const auto* record = std::get_if<ReptRecordEntry>(&entry)) {
            // Keeps the pass-1 count beside the replayed one, whatever kind of value the latter
            // is. Judging it is left to test_rept_counts, since the value may still change in a
            // later round.
            ReptCountRecord count;
            count.pass1_count = record->pass1_count;
            count.replayed = evaluate_journal_count(state, record->count, record->context, round);
            count.paths = record->paths;
            count.start = record->start;
            count.end = record->end;
            state.journal.deferred_repeats.push_back(std::move(count));
        } else if (const auto* rept = std::get_if<DeferredReptEntry>(&entry)) {
            // The body runs with the scope, text and file name of the place it was written in.
            // Text and file name are put back right after it; the scope is not, because
            // definitions and REPT bodies set it themselves and replay_definitions restores it at
            // the end.
            state.model.global_scope = rept->context.scope;
            std::string_view saved_text = std::exchange(state.progress.current_text, rept->text);
            std::string saved_file = std::exchange(state.inputs.file_name, rept->file_name);
            replay_rept(state, *rept->statement, rept->context, sink, round);
            state.progress.current_text = saved_text;
            state.inputs.file_name = std::move(saved_file);
        } else if (const auto* definition = std::get_if<DeferredDefinition>(&entry)) {
            // An affected definition is evaluated and stored under its own scope. In a replay-all
            // round an unaffected one is only frozen and the result dropped, which notes the names
            // it reads for later Referenced queries.
            if (round.affected->contains(definition->name)) {
                state.model.global_scope = definition->context.scope;
                evaluate_deferred_definition(state, definition->context, definition->name,
                                             definition->value, round);
            } else if (replay_all) {
                (void)freeze_expression(state, definition->value, definition->context, round);
            }
        }
    }
}

} // namespace

EvalContext journal_eval_context(PassState& state, const JournalContext& context) {
    // Starts from the state's general location context and overwrites what belongs to the
    // statement. The result borrows from `state` and from the context's place, so neither may
    // change or go away while it is in use.
    EvalContext base = make_location_context(state, 0);
    base.scope = context.scope;
    base.pc = context.relaxed_pc.value_or(context.section_pc);
    base.abscount = context.abscount;
    base.section = context.place->section_id;
    // After the pass, the list of numeric labels holds all of them, and `numeric_count` tells how
    // many existed at the statement. With 5 labels and a count of 2, the first 2 are backward
    // references and the last 3 forward ones. The minimum covers a list shorter than the recorded
    // count.
    const std::size_t n =
        std::min<std::size_t>(context.numeric_count, state.model.backward_labels.size());
    base.backward_labels = std::span<const NumericLabelEntry>(state.model.backward_labels).first(n);
    base.forward_labels =
        std::span<const NumericLabelEntry>(state.model.backward_labels).subspan(n);
    // Both views are parts of one list, so both directions use the index of that list.
    base.backward_index = &state.model.backward_index;
    base.forward_index = &state.model.backward_index;
    // Of the general flags only `pic` is kept; the two others are set for replay whatever the
    // state had.
    base.flags = static_cast<std::uint16_t>((base.flags & eval_flags::pic) |
                                            eval_flags::forward_short_branches |
                                            eval_flags::any_position_labels);
    EvalContext evaluation = refresh_encode_context(state, base);
    // File sizes as they were known at the statement.
    if (context.place->file_sizes) {
        evaluation.file_sizes = context.place->file_sizes.get();
    }
    return evaluation;
}

namespace {

// Null means that pass 1 read no string at this span. A result points into the context's records
// and lives as long as they do.
const StringValue* recorded_string(const JournalContext& context, ExprSpan span) {
    for (const StringRecord& record : context.strings()) {
        if (record.span == span) {
            return &record.value;
        }
    }
    return nullptr;
}

// Used for the position in a string selection. It is frozen and evaluated anew each round because
// it may itself read affected names.
std::optional<std::int64_t> frozen_integer(PassState& state, const Expr& expression,
                                           const JournalContext& context, ReplayRound& round) {
    Expr frozen = freeze_expression(state, expression, context, round);
    ExprValue value = evaluate_expr(frozen, journal_eval_context(state, context));
    if (!value.is_int()) {
        return std::nullopt;
    }
    return value.int_value;
}

// A string selection with the text pass 1 recorded: a byte of a string
// named on the right, else an element of one named on the left; 0 without
// a recorded text, as the evaluator answers without a string symbol.
Expr freeze_string_select(PassState& state, const Expr& node, const JournalContext& context,
                          ReplayRound& round) {
    // The right side is tested first, so when both sides have a recorded text the selection is a
    // byte of the right one. A position that does not resolve gives 0, as does a byte that is not
    // there.
    if (recorded_string(context, node.right().span) != nullptr) {
        std::optional<std::int64_t> position = frozen_integer(state, node.left(), context, round);
        std::optional<std::int64_t> byte =
            position ? recorded_string_byte(context, node.right().span, *position) : std::nullopt;
        return Expr::integer(byte.value_or(0), node.span);
    }
    if (const StringValue* list = recorded_string(context, node.left().span)) {
        std::optional<std::int64_t> index = frozen_integer(state, node.right(), context, round);
        return Expr::integer(index ? list_element_to_number(*list, *index) : 0, node.span);
    }
    return Expr::integer(0, node.span);
}

// The recorded text of a string symbol as literal text: the bytes, or a
// list chain of its items.
Expr recorded_text_node(const StringValue& value, ExprSpan span) {
    if (!value.is_list()) {
        return Expr::text_literal(std::span<const std::uint8_t>(value.bytes), span);
    }
    // A chain nests to the right, so it is built from the last item: the items a, b become the
    // list a, (b, empty). A list without items is just the empty node.
    Expr chain = Expr::empty(span);
    for (auto item = value.items.rbegin(); item != value.items.rend(); ++item) {
        std::vector<std::uint8_t> bytes = atari_text::encode_atari_text(*item).into_vector();
        chain = Expr::binary(BinaryOp::StrList,
                             Expr::text_literal(std::span<const std::uint8_t>(bytes), span),
                             std::move(chain), span);
    }
    return chain;
}

} // namespace

Expr freeze_string_references(PassState& state, const Expr& expression,
                              const JournalContext& context, ReplayRound& round) {
    // Following the right side in a loop means that a long list does not add a level of recursion
    // for each item. Only the items and the tail are handed on to a further call.
    if (expression.kind() == ExprKind::Binary && expression.binary_op() == BinaryOp::StrList) {
        // A list literal is a right-nested chain: walk it link by link.
        std::vector<Expr> items;
        const Expr* link = &expression;
        while (link->kind() == ExprKind::Binary && link->binary_op() == BinaryOp::StrList) {
            items.push_back(freeze_string_references(state, link->left(), context, round));
            link = &link->right();
        }
        Expr chain = freeze_string_references(state, *link, context, round);
        // The links are walked a second time for their spans. Both walks stop at the same node, so
        // `items` and `spans` have the same length and each rebuilt link gets the span of its
        // original, which the recorded values are found by.
        std::vector<ExprSpan> spans;
        for (link = &expression;
             link->kind() == ExprKind::Binary && link->binary_op() == BinaryOp::StrList;
             link = &link->right()) {
            spans.push_back(link->span);
        }
        // The index is unsigned, so it is tested before it is lowered: the body sees size-1 down
        // to 0, and an empty list would run it no times.
        for (std::size_t i = items.size(); i-- > 0;) {
            chain = Expr::binary(BinaryOp::StrList, std::move(items[i]), std::move(chain), spans[i]);
        }
        return chain;
    }
    // Here a string symbol has to stay text for the lookup to work on. In freeze_expression the
    // same record would be turned into a number.
    if (const StringValue* value = recorded_string(context, expression.span)) {
        return recorded_text_node(*value, expression.span);
    }
    return freeze_expression(state, expression, context, round);
}

Expr freeze_expression(PassState& state, const Expr& expression, const JournalContext& context,
                       ReplayRound& round) {
    // The journaled expression must stay whole, because a later round may freeze it again with
    // other affected names. All replacing is done in a copy, through pointers to its nodes; a
    // node's children are pushed only when the node itself is kept, so no pointer on the stack
    // leads into a replaced part.
    Expr frozen = clone_expr(expression);
    // A true query is written as the number the dialect's own operators give: 1 for Madmac and
    // Rmac, -1 for the others.
    const bool c_truth =
        state.settings.dialect == Dialect::Madmac || state.settings.dialect == Dialect::Rmac;
    WalkStack<Expr*, 16> stack;
    stack.push(&frozen);
    while (!stack.empty()) {
        Expr& node = *stack.pop();
        const ExprSpan span = node.span;
        if (node.is_name()) {
            // A string symbol reads the text it held at the statement.
            if (const StringValue* text = recorded_string(context, span)) {
                node = Expr::integer(string_value_to_number(*text), span);
                continue;
            }
            std::string qualified;
            std::string_view name = node.name();
            if (node.kind() == ExprKind::LocalSymbol) {
                qualified = scoped_name(state, node, context.scope);
                name = qualified;
            }
            // Looked up while the node is still intact, since `name` may be a view of the node
            // that is replaced below.
            const bool affected = round.affected->contains(name);
            if (round.track_references) {
                round.referenced.emplace(name);
            }
            if (!affected) {
                // Replaced by the number read in pass 1, which may differ from the symbol's final
                // value if it was set again later. Without a recorded number, the name stays and
                // is read from the symbol table.
                if (std::optional<std::int64_t> value = recorded_integer(context, span)) {
                    node = Expr::integer(*value, span);
                }
            }
            continue;
        }
        if (node.kind() == ExprKind::Query) {
            if (node.query_arg() == QueryArg::Name && node.query_kind() == QueryKind::Defined) {
                std::string_view name = node.query_first();
                // The order of the tests matters. A name already restored in this round is
                // defined. One that is affected but not yet restored is not, even if the table
                // still holds its value from the round before. Only for other names does the
                // pass-1 answer stand.
                if (round.restored.contains(name)) {
                    node = Expr::integer(c_truth ? 1 : -1, span);
                } else if (round.affected->contains(name)) {
                    node = Expr::integer(0, span);
                } else if (std::optional<std::int64_t> value = recorded_integer(context, span)) {
                    node = Expr::integer(*value, span);
                }
            } else if (node.query_arg() == QueryArg::Name &&
                       node.query_kind() == QueryKind::Referenced) {
                std::string_view name = node.query_first();
                // True if a step of this round has read the name so far or if pass 1 already
                // answered yes. With neither, the answer is 0, so this query does not survive
                // freezing.
                bool referenced = round.referenced.contains(name);
                if (std::optional<std::int64_t> value = recorded_integer(context, span)) {
                    referenced = referenced || *value != 0;
                }
                node = Expr::integer(referenced ? (c_truth ? 1 : -1) : 0, span);
            } else if (node.query_kind() != QueryKind::Filesize) {
                // A FILESIZE query is left in place, because the evaluator answers it from the
                // file sizes in the context. For the remaining queries the recorded answer is used
                // if there is one.
                if (std::optional<std::int64_t> value = recorded_integer(context, span)) {
                    node = Expr::integer(*value, span);
                }
            }
            continue;
        }
        if (node.kind() == ExprKind::Binary && node.binary_op() == BinaryOp::StrSelect) {
            node = freeze_string_select(state, node, context, round);
            continue;
        }
        if (node.kind() == ExprKind::Binary && node.binary_op() == BinaryOp::StrLookup) {
            // Both sides are frozen completely before the node is replaced, as they are read from
            // it. Nothing is pushed, since the new children need no further walk.
            Expr left = freeze_string_references(state, node.left(), context, round);
            Expr right = freeze_string_references(state, node.right(), context, round);
            node = Expr::binary(BinaryOp::StrLookup, std::move(left), std::move(right), span);
            continue;
        }
        if (node.kind() == ExprKind::Binary) {
            // The left side is pushed last and so handled first. A node with one child keeps it on
            // the left.
            stack.push(&node.right());
        }
        if (node.child_count() != 0) {
            stack.push(&node.left());
        }
    }
    return frozen;
}

namespace {

// Whether freezing would leave every node of `expression` as it stands: the
// names it reads are affected or have no value recorded, and it holds no
// query and no string selection. Rounds that track references always freeze
// (freezing notes the names read).
bool freezes_to_itself(const PassState& state, const Expr& expression,
                       const JournalContext& context, const ReplayRound& round) {
    // Follows the cases of freeze_expression, and a change there has to be made here too. A
    // needless false costs only a copy, while a wrong true would let a live value through where
    // the recorded one is meant.
    if (round.track_references) {
        return false;
    }
    WalkStack<const Expr*, 16> stack;
    stack.push(&expression);
    while (!stack.empty()) {
        const Expr& node = *stack.pop();
        if (node.is_name()) {
            if (recorded_string(context, node.span) != nullptr) {
                return false;
            }
            const bool affected =
                node.kind() == ExprKind::LocalSymbol
                    ? round.affected->contains(scoped_name(state, node, context.scope))
                    : round.affected->contains(node.name());
            if (!affected && recorded_integer(context, node.span)) {
                return false;
            }
            continue;
        }
        // True queries of each kind end here, FILESIZE included although freezing would leave it
        // alone.
        if (node.kind() == ExprKind::Query) {
            return false;
        }
        if (node.kind() == ExprKind::Binary) {
            if (node.binary_op() == BinaryOp::StrSelect || node.binary_op() == BinaryOp::StrLookup) {
                return false;
            }
            stack.push(&node.right());
        }
        if (node.child_count() != 0) {
            stack.push(&node.left());
        }
    }
    return true;
}

// The expression a journal entry is evaluated as: the entry's own when
// freezing changes nothing (one copy per definition and round saved), else
// the frozen copy, kept in `storage`.
const Expr& frozen_view(PassState& state, const Expr& expression, const JournalContext& context,
                        ReplayRound& round, std::optional<Expr>& storage) {
    // The result refers to the journal's expression or to `storage`; the caller has to keep both
    // until the evaluation is over.
    if (freezes_to_itself(state, expression, context, round)) {
        return expression;
    }
    storage.emplace(freeze_expression(state, expression, context, round));
    return *storage;
}

// Gives `name` the value a replayed definition evaluated to, as pass 1
// defined it; false, leaving the symbol as it is, for a value that is
// neither a number nor an address in a section of this file.
bool define_replayed_value(PassState& state, std::string_view name, const ExprValue& result,
                           ExprSpan span, ReplayRound& round) {
    SymSection section = SymSection::absolute();
    std::int64_t number = 0;
    // A plain number gives an absolute symbol, an address gives its offset together with its
    // section. An external reference, an error or a string leaves the symbol untouched, and the
    // name does not count as restored.
    if (result.is_int()) {
        number = result.int_value;
    } else if (result.is_reloc() && !result.section.is_external()) {
        number = result.offset();
        section = result.section;
    } else {
        return false;
    }
    // Done before the test for a change: a definition that gives the same value again has still
    // happened in this round, and without the mark the name would be undefined at its end.
    insert_name(round.restored, name);
    // Symbols hold 32 bits, so the upper half of the result is dropped: 4294967295 is stored as
    // -1. The comparison below uses the shortened value, or such a symbol would look changed in
    // each round.
    const auto value32 = static_cast<std::int32_t>(number);
    const Symbol* existing = lookup_symbol(state.model.symbols, name);
    // Equal value and section are not enough. The symbol also has to count as assigned and as
    // defined, otherwise it goes through define_symbol again to get that state.
    const bool unchanged = existing != nullptr && !existing->placeholder &&
                           existing->value == value32 && existing->section == section &&
                           is_assigned_symbol(state.model.symbols, name) &&
                           is_symbol_defined(state.model.symbols, name);
    if (!unchanged) {
        define_symbol(state.model.symbols, std::string(name), value32, section,
                      static_cast<std::int32_t>(span.start), static_cast<std::int32_t>(span.end));
    }
    return true;
}

} // namespace

bool evaluate_deferred_definition(PassState& state, const JournalContext& journaled,
                                  const std::string& name, const Expr& value, ReplayRound& round) {
    // Declared before the references that may point into it. The same holds for `frozen_copy`,
    // which is still read when the terms are split further down.
    std::optional<JournalContext> refreshed;
    const JournalContext& context =
        refresh_context_include_dirs(state, journaled, value, round, refreshed);
    std::optional<Expr> frozen_copy;
    const Expr& frozen = frozen_view(state, value, context, round, frozen_copy);
    EvalContext evaluation = journal_eval_context(state, context);
    // False means the value could not be stored yet. From here on the definition has succeeded,
    // and the later returns answer true whether or not an equate is recorded on the tape.
    if (!define_replayed_value(state, name, evaluate_expr(frozen, evaluation), frozen.span, round)) {
        return false;
    }
    // Tape equates are taken before the first relayout only; the relayout
    // rounds then re-derive them.
    if (context.relaxed_pc || context.place->section_kind == journal_offset_block) {
        return true;
    }
    // Takes the value apart into at most two addresses and a constant, as in `end-start+4`. A
    // value that does not have this form cannot be followed by the tape, but the symbol defined
    // above stands.
    std::optional<SymbolTerms> terms = split_symbol_terms(evaluation, frozen);
    if (!terms) {
        return true;
    }
    bool follows_layout = false;
    auto endpoint = [&](const SymbolTerm& term) {
        TapeEquateTerm out;
        out.coefficient = term.sign;
        // A term without a name is the location itself. It is noted by section and tape position,
        // so that its address can be found again under another layout; `value` serves where that
        // section has no destination.
        if (!term.name) {
            out.kind = static_cast<std::int16_t>(context.place->section_kind);
            out.named_index = context.place->named_index;
            out.value = context.section_pc;
            out.entry = static_cast<std::uint32_t>(context.tape_position);
            follows_layout = true;
            return out;
        }
        out.kind = tape_term_name;
        // Qualified by the state's current scope, not by the context's. replay_round and
        // replay_rept set it to the definition's scope before they call.
        out.name = term.kind == term_local
                       ? qualified_local_name(state.model.global_scope, *term.name,
                                              file_global_locals(state))
                       : std::string(*term.name);
        // A named term makes the equate follow the layout only if its symbol now lies in a
        // section. An unknown or absolute symbol does not.
        const Symbol* symbol = lookup_symbol(state.model.symbols, out.name);
        follows_layout = follows_layout || (symbol != nullptr && !symbol->section.is_absolute());
        return out;
    };
    TapeEquateTerm first = endpoint(terms->first);
    std::optional<TapeEquateTerm> second;
    if (terms->second) {
        second = endpoint(*terms->second);
    }
    // A value made of absolute terms alone does not move with the layout, so it is kept off the
    // tape and not recomputed there.
    if (follows_layout) {
        record_tape_equate(state.layout.tape, name, std::move(first), std::move(second),
                           terms->constant);
    }
    return true;
}

std::uint64_t replay_definitions(PassState& state, Diagnostics& sink) {
    DefinitionJournal& journal_state = state.journal;
    if (label_snapshots_missing(journal_state)) {
        // A pass run as one that journals no definition journaled one: its
        // replay would miss the labels' snapshots, so the attempt is made
        // again from the start on the ordinary road.
        pass_shortcuts::need_given_back(state);
    }
    // Has to come before anything here removes a symbol, because the snapshots still borrow their
    // names from the symbol table.
    trim_journal_snapshots(state, journal_state.entries);
    // True for an empty list as well. INCDIRs alone give nothing to define, and constants alone
    // bring no replay, as their values are known.
    const bool only_records = std::all_of(
        journal_state.entries.begin(), journal_state.entries.end(), [](const JournalEntry& entry) {
            return std::holds_alternative<IncludeDirEntry>(entry);
        });
    if (only_records) {
        return 0;
    }
    // The journal is held in locals while the rounds run, so the steps can point into it whatever
    // happens to the state's own list. Both ways out below move it back for a later replay.
    JournalLog journal = std::move(journal_state.entries);
    journal_state.entries.clear();
    ChunkedList<JournalSnapshot, 10> snapshots = std::move(journal_state.snapshots);
    journal_state.snapshots.clear();
    const std::string saved_scope = state.model.global_scope;
    const bool saved_replaying = std::exchange(state.control.replaying, true);

    AffectedNames affected = find_affected_names(state, journal);
    // Nothing can change, so the state is put back and 0 returned. The snapshots go back too,
    // since a later replay with placed contexts may find affected names.
    if (affected.names.empty() && !affected.rept_needs_replay && !holds_kind_needing_replay(journal)) {
        state.control.replaying = saved_replaying;
        journal_state.entries = std::move(journal);
        journal_state.snapshots = std::move(snapshots);
        return 0;
    }
    std::vector<std::string> names(affected.names.begin(), affected.names.end());
    // Sorted for a fixed order: the snapshots are compared by position in this list, and names are
    // undefined in the same order on each run.
    std::sort(names.begin(), names.end());
    std::vector<SymbolValueSnapshot> before = snapshot_symbol_values(state.model.symbols, names);
    // A bound for definitions that keep changing each other. With 3 entries, 2 constants and 4
    // affected names it is 9; the counter starts at 0, so the error comes after the tenth round if
    // that one still changed something.
    const std::uint64_t round_limit = journal.size() + journal_state.constants.size() + names.size();
    // True if a definition has no relaxed address yet or a deferred REPT exists. Tape labels with
    // affected names are then dropped before the first round, so that such a name is left to the
    // replay alone.
    const bool forget_labels =
        (!journal_state.contexts_placed && !journal_state.constants.empty()) ||
        std::any_of(journal.begin(), journal.end(), [](const JournalEntry& e) {
            if (const auto* definition = std::get_if<DeferredDefinition>(&e)) {
                return !definition->context.relaxed_pc;
            }
            return std::holds_alternative<DeferredReptEntry>(e);
        });

    std::vector<ReplayStep> relevant =
        entries_to_replay(state, journal, journal_state.constants, snapshots, affected.names,
                          affected.replay_all);
    order_definition_chains(state, affected.names, relevant);
    // Every round makes one count record per REPT record, so the list is
    // sized once instead of doubling its way there.
    journal_state.deferred_repeats.reserve(static_cast<std::size_t>(
        std::ranges::count_if(relevant, [](const ReplayStep& step) {
            return step.entry != nullptr && std::holds_alternative<ReptRecordEntry>(*step.entry);
        })));
    // Replay records no tape labels: once a name's label records are
    // removed they stay removed, so the tape is swept once per name, not
    // once per round.
    NameSet forgotten;
    auto forget_labels_once = [&](const NameSet& candidates) {
        NameSet fresh;
        // Only names not swept before are passed on. They are then merged into `forgotten`, so
        // calling this in each round is cheap once the set has been seen.
        for (const std::string& name : candidates) {
            if (!forgotten.contains(name)) {
                fresh.insert(name);
            }
        }
        if (!fresh.empty()) {
            forget_tape_labels(state.layout.tape, fresh);
            forgotten.merge(fresh);
        }
    };
    std::uint64_t rounds = 0;
    for (std::uint64_t r = 0;; ++r) {
        ++rounds;
        // Each round makes its own count records. Clearing first leaves just those of the last
        // round for test_rept_counts.
        journal_state.deferred_repeats.clear();
        if (forget_labels) {
            forget_labels_once(affected.names);
        }
        // A fresh round starts with nothing restored or referenced and with the base directories,
        // then meets the INCDIRs again one by one. What carries over between rounds is the symbol
        // table.
        ReplayRound round;
        round.affected = &affected.names;
        round.track_references = affected.replay_all;
        round.include_paths = state.control.base_include_paths;
        define_predefined_again(state, round);
        replay_round(state, relevant, affected.replay_all, round, sink);

        std::vector<std::string> gone;
        NameSet gone_set;
        // An affected name that no step defined in this round has lost its definition, for
        // instance because a REPT count fell to 0, or its value did not resolve. It is undefined
        // so that the next round does not read the old value.
        for (const std::string& name : names) {
            if (!round.restored.contains(name)) {
                gone.push_back(name);
                gone_set.insert(name);
            }
        }
        undefine_symbols(state.model.symbols, gone);
        forget_labels_once(gone_set);

        std::vector<SymbolValueSnapshot> after = snapshot_symbol_values(state.model.symbols, names);
        // The first round is compared with the values before replay, so one round suffices if
        // nothing changed. If the first round changes a value and the second confirms it, the loop
        // ends after 2.
        if (after == before) {
            break;
        }
        before = std::move(after);
        if (r == round_limit) {
            report(sink, ReportLevel::Error, WarningCategory::MacroError,
                   {state.inputs.file_name, 0, 0}, "definition replay did not converge");
            break;
        }
    }
    state.model.global_scope = saved_scope;
    state.control.replaying = saved_replaying;
    journal_state.entries = std::move(journal);
    journal_state.snapshots = std::move(snapshots);
    return rounds;
}

// Asks whether pass 1 met a REPT whose count it could not compute. Both forms count: bodies put
// off as deferred and REPTs that were only recorded, where an empty `pass1_count` says so.
bool has_forward_repeat_counts(const PassState& state) {
    return std::any_of(state.journal.entries.begin(), state.journal.entries.end(),
                       [](const JournalEntry& entry) {
                           if (const auto* record = std::get_if<ReptRecordEntry>(&entry)) {
                               return !record->pass1_count.has_value();
                           }
                           if (const auto* rept = std::get_if<DeferredReptEntry>(&entry)) {
                               return rept->count_unknown;
                           }
                           return false;
                       });
}

namespace {

// The step that follows `prefix` in `path`, when `path` is longer and
// starts with it.
const ExecutionPathStep* step_after(const ExecutionPathTree& paths, PathId prefix, PathId path) {
    // With a prefix of length 2 and a path of length 5, it takes the path's ancestor of length 3.
    // Only if the parent of that is the prefix itself does the path run through it, and the
    // ancestor's last step is the one asked for.
    const std::uint32_t length = paths.length(prefix);
    if (length >= paths.length(path)) {
        return nullptr;
    }
    PathId next = paths.prefix(path, length + 1);
    return paths.parent(next) == prefix ? &paths.last_step(next) : nullptr;
}

// The REPT statement did not run in the final pass: a GOTO skipped it, an
// exit cut it off, or a condition around it went the other way.
bool skipped_in_final_pass(const PassState& state, const ReptCountRecord& count) {
    // Compares the REPT's recorded path with what the final pass noted about its control flow.
    // `count.paths` is dereferenced without a test, so a record must have its paths set.
    const ExecutionControl& control = state.control;
    const ReptPaths& record = *count.paths;
    for (const auto& skip : control.goto_skips) {
        // A GOTO skips a half-open range of steps at its own level: with `before` 4 and `after` 9,
        // steps 4 to 8 are skipped. A REPT nested deeper is covered as well, because the step
        // compared is the one its path takes at that level.
        const ExecutionPathStep* next = step_after(control.paths, skip.path, record.path);
        if (next != nullptr && next->loop == 0 && next->ordinal >= skip.before &&
            next->ordinal < skip.after) {
            return true;
        }
    }
    for (const auto& exit : control.early_exits) {
        // An exit has no upper end: the steps at that level from the counter on were not reached.
        const ExecutionPathStep* next = step_after(control.paths, exit.path, record.path);
        if (next != nullptr && next->loop == 0 && next->ordinal >= exit.counter) {
            return true;
        }
    }
    // One enclosing condition that came out false is enough. A condition with no outcome noted
    // says nothing and is passed over.
    for (PathId taken : record.open_paths) {
        auto found = control.conditional_outcomes.find(taken);
        if (found != control.conditional_outcomes.end() && !found->second) {
            return true;
        }
    }
    return false;
}

} // namespace

void test_rept_counts(PassState& state, Diagnostics& sink) {
    for (const ReptCountRecord& record : state.journal.deferred_repeats) {
        // A REPT that did not run has no count to be judged, so neither an error value nor a
        // changed count is reported for it.
        if (skipped_in_final_pass(state, record)) {
            continue;
        }
        const ExprValue& value = record.replayed;
        // Tested before the integer check so that the evaluator's own message is reported rather
        // than the general one.
        if (value.is_error()) {
            report(sink, ReportLevel::Error, WarningCategory::ExprError,
                   {state.inputs.file_name, record.start, record.end}, std::string(value.message));
            continue;
        }
        if (!value.is_int()) {
            report(sink, ReportLevel::Error, WarningCategory::MacroError,
                   {state.inputs.file_name, record.start, record.end},
                   "forward REPT count must resolve to an absolute integer");
            continue;
        }
        // Negative counts run the body as often as 0 does, so both sides are raised to 0: -2 in
        // pass 1 and 0 now is no change, while 3 and 4 is an error.
        const std::int64_t now = std::max<std::int64_t>(value.int_value, 0);
        if (record.pass1_count) {
            if (now != std::max<std::int64_t>(*record.pass1_count, 0)) {
                report(sink, ReportLevel::Error, WarningCategory::MacroError,
                       {state.inputs.file_name, record.start, record.end},
                       "REPT count changes after deferred definitions; only scalar "
                       "definitions and INCDIR support deferred execution");
            }
        } else if (now > 0) {
            // Pass 1 had no count and so did not run the body. That is harmless only if the count
            // turns out to be 0 or less.
            report(sink, ReportLevel::Error, WarningCategory::MacroError,
                   {state.inputs.file_name, record.start, record.end},
                   "forward REPT count must be known before executing this body; only "
                   "scalar definitions and INCDIR support deferred execution");
        }
    }
    // The records are used up here, so a second call without another replay reports nothing.
    state.journal.deferred_repeats.clear();
}

// Gives each journaled context the address it has under the given layout. A replay after this
// evaluates at those addresses, and definitions reading the location or a tape label join the
// affected set. `sizes` is by tape entry, `bases` by destination.
void place_journal_contexts(PassState& state, std::span<const std::uint32_t> sizes,
                            std::span<const std::int32_t> bases) {
    state.journal.contexts_placed = true;
    std::vector<JournalContext*> contexts;
    for (JournalEntry& entry : state.journal.entries) {
        if (JournalContext* context = context_of(entry)) {
            contexts.push_back(context);
        }
    }
    // RelaxedPositions must be asked in ascending order, and the journal may not be in it. Sorting
    // pointers leaves the order of the journal itself untouched, which the rounds depend on.
    std::stable_sort(contexts.begin(), contexts.end(),
                     [](const JournalContext* a, const JournalContext* b) {
                         return a->tape_position < b->tape_position;
                     });
    RelaxedPositions positions(state.layout.tape, sizes, bases);
    for (JournalContext* context : contexts) {
        // Inside an offset block addresses count from the block's own origin, so the layout does
        // not move them.
        if (context->place->section_kind == journal_offset_block) {
            context->relaxed_pc = context->section_pc;
            continue;
        }
        std::optional<std::uint32_t> destination = destination_at(
            state.layout.tape, static_cast<SymSectionKind>(context->place->section_kind),
            context->place->named_index, context->tape_position);
        // Without a destination for the section the address from pass 1 stands. The field is set
        // in any case, which marks the context as placed.
        context->relaxed_pc = destination ? positions.at(*destination, context->tape_position)
                                          : context->section_pc;
    }
}

// Computes the tape's equates again for a layout, from their terms alone and without running the
// journal.
bool rederive_tape_equates(PassState& state, std::span<const std::uint32_t> sizes,
                           std::span<const std::int32_t> bases, Diagnostics&) {
    const LayoutTape& tape = state.layout.tape;
    // Position terms are placed in entry order first.
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    // The terms get slot numbers, 2i for the first and 2i+1 for the second: equate 3 owns slots 6
    // and 7. One list can then hold both, and a slot leads back to its equate and term.
    for (std::size_t i = 0; i < tape.equates.size(); ++i) {
        const TapeEquate& equate = tape.equates[i];
        if (equate.first.kind != tape_term_name) {
            order.emplace_back(equate.first.entry, 2 * i);
        }
        if (equate.second && equate.second->kind != tape_term_name) {
            order.emplace_back(equate.second->entry, 2 * i + 1);
        }
    }
    // Sorts by tape entry and then by slot, the ascending order RelaxedPositions needs.
    std::sort(order.begin(), order.end());
    // Slots of named terms keep the 0 they start with and are not read; those addresses come from
    // the symbol table further down.
    std::vector<std::uint32_t> placed(2 * tape.equates.size(), 0);
    RelaxedPositions positions(tape, sizes, bases);
    for (const auto& [entry, slot] : order) {
        const TapeEquate& equate = tape.equates[slot / 2];
        const TapeEquateTerm& term = slot % 2 == 0 ? equate.first : *equate.second;
        // The first term uses the destination stored with the equate, while the second may lie in
        // another section and is looked up by its kind and position.
        std::optional<std::uint32_t> destination =
            slot % 2 == 0 ? std::optional<std::uint32_t>(equate.destination)
                          : destination_at(tape, static_cast<SymSectionKind>(term.kind),
                                           term.named_index, term.entry);
        // A destination that is missing or outside the given bases leaves the address noted when
        // the equate was recorded.
        placed[slot] = destination && *destination < bases.size()
                           ? positions.at(*destination, entry)
                           : term.value;
    }
    // Values are written to the symbol table as they are computed, so an equate that names an
    // earlier one in the list reads its new value. The order of the list therefore matters.
    for (std::size_t i = 0; i < tape.equates.size(); ++i) {
        const TapeEquate& equate = tape.equates[i];
        auto address = [&](const TapeEquateTerm& term, std::size_t slot) -> std::uint32_t {
            if (term.kind != tape_term_name) {
                return placed[slot];
            }
            const Symbol* symbol = lookup_symbol(state.model.symbols, term.name);
            // A symbol that no longer exists counts as address 0.
            return symbol != nullptr ? static_cast<std::uint32_t>(symbol->value) : 0;
        };
        // Unsigned arithmetic makes a coefficient of -1 work by wrapping at 32 bits. For
        // `end-start+4` with `end` at 120 and `start` at 100 the value is 4 + 120 - 100 = 24.
        std::uint32_t value = static_cast<std::uint32_t>(equate.offset);
        value += static_cast<std::uint32_t>(equate.first.coefficient) * address(equate.first, 2 * i);
        if (equate.second) {
            value += static_cast<std::uint32_t>(equate.second->coefficient) *
                     address(*equate.second, 2 * i + 1);
        }
        // A name replay took back (a REPT whose count became 0) has nothing
        // to follow.
        set_symbol_value(state.model.symbols, equate.name, static_cast<std::int32_t>(value));
    }
    return true;
}

} // namespace asm_core
