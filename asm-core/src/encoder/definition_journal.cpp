/*
 * Appends definitions, symbol snapshots, include directories and reservations to the state's
 * journal in the order they are met, and equates that depend on the layout to its tape. Symbol,
 * directory and deferred-definition entries pass through one gate, which shuts in pass 2 and while
 * the journal is deferring; the equate and reservation writers do not ask it. Deferred entries
 * carry a context captured at the moment of the call, so a writer must run while scope, section
 * and location still are those of the statement.
 */
#include "asm-core/src/encoder/definition_journal.hpp"

#include <utility>

#include "asm-core/src/encoder/directive_helpers.hpp"
#include "asm-core/src/operand_eval.hpp"
#include "asm-core/src/pass_state.hpp"

namespace asm_core {

namespace {

// The section kind and named index of the current location.
std::pair<std::uint16_t, std::uint16_t> journal_section(const SectionState& sections) {
    // Tested first: an open offset block hides whichever section is selected beneath it.
    if (sections.offset_block) {
        return {journal_offset_block, 0};
    }
    if (sections.current_named) {
        return {3, static_cast<std::uint16_t>(*sections.current_named)};
    }
    return {static_cast<std::uint16_t>(sections.current_builtin), 0};
}

} // namespace

// Positions are stored as list lengths: with 7 tape entries so far, `tape_position` is 7, the
// index the next entry will get.
JournalContext capture_journal_context(const PassState& state,
                                       std::vector<ReferenceRecord> recorded) {
    JournalContext context;
    EvalContext location = make_location_context(const_cast<PassState&>(state), 0);
    context.scope = state.global_scope;
    context.file_name = state.file_name;
    auto [kind, index] = journal_section(state.sections);
    context.section_kind = kind;
    context.named_index = index;
    context.section_id = location.section;
    context.section_pc = location.pc;
    context.abscount = location.abscount;
    context.tape_position = state.tape.entries.size();
    context.numeric_count = state.backward_labels.size();
    context.recorded = std::move(recorded);
    return context;
}

bool journaling(const PassState& state, bool pass2) {
    return !pass2 && !state.journal.deferring;
}

// A name for which `snapshot_symbol` gives nothing leaves no entry.
void journal_symbol_snapshot(PassState& state, bool pass2, std::string_view name) {
    if (!journaling(state, pass2)) {
        return;
    }
    if (std::optional<SymbolSnapshot> snapshot = snapshot_symbol(state.symbols, name)) {
        state.journal.entries.emplace_back(DefinitionSnapshotEntry{std::string(name), *snapshot});
    }
}

void journal_include_directory(PassState& state, bool pass2, std::string directory) {
    if (journaling(state, pass2)) {
        state.journal.entries.emplace_back(IncludeDirEntry{std::move(directory)});
    }
}

// Takes no pass flag and asks the gate as pass 1 would, so only the deferring flag can hold an
// entry back here.
void journal_deferred_definition(PassState& state, std::string name, const Expr& value,
                                 bool value_unknown, std::vector<ReferenceRecord> recorded) {
    if (!journaling(state, false)) {
        return;
    }
    state.journal.entries.emplace_back(DeferredDefinition{
        capture_journal_context(state, std::move(recorded)), std::move(name), clone_expr(value),
        value_unknown});
}

// An equate that does not split into symbol terms, or that stands in an offset block, is left off
// the tape.
void record_equate_on_tape(PassState& state, std::string_view name, const Expr& value) {
    EvalContext context = make_location_context(state, 0);
    std::optional<SymbolTerms> terms = split_symbol_terms(context, value);
    if (!terms) {
        return;
    }
    auto [kind, index] = journal_section(state.sections);
    if (kind == journal_offset_block) {
        return;
    }
    auto endpoint = [&](const SymbolTerm& term, bool& follows_layout) {
        TapeEquateTerm out;
        out.coefficient = term.sign;
        // A term without a name is the current location: for `*-start`, it takes this section, the
        // pc and the tape length, and alone makes the equate worth recording.
        if (!term.name) {
            out.kind = static_cast<std::int16_t>(kind);
            out.named_index = index;
            out.value = context.pc;
            out.entry = static_cast<std::uint32_t>(state.tape.entries.size());
            follows_layout = true;
            return out;
        }
        out.kind = tape_term_name;
        out.name = term.kind == term_local ? qualify_local_name(state, *term.name)
                                           : std::string(*term.name);
        const Symbol* symbol = lookup_symbol(state.symbols, out.name);
        // An unknown name counts as following the layout. The flag is only ever raised, so an
        // absolute second term cannot undo the first.
        follows_layout = follows_layout || symbol == nullptr || !symbol->section.is_absolute();
        return out;
    };
    bool follows_layout = false;
    TapeEquateTerm first = endpoint(terms->first, follows_layout);
    std::optional<TapeEquateTerm> second;
    if (terms->second) {
        second = endpoint(*terms->second, follows_layout);
    }
    // A difference of two absolute symbols does not move with the layout and is not recorded.
    if (follows_layout) {
        record_tape_equate(state.tape, name, std::move(first), std::move(second),
                           terms->constant);
    }
}

void record_deferred_reservation(PassState& state, std::uint32_t element_size, std::int64_t count,
                                 const Expr& count_expression,
                                 std::vector<ReferenceRecord> recorded) {
    ReservationRecord record;
    record.count = count;
    record.tape_entry = static_cast<std::uint32_t>(state.tape.entries.size());
    record.element_size = element_size;
    state.reserve_records.push_back(record);
    // The record must be pushed before this entry, which finds it by index: the first reservation
    // makes the size 1 and is stored as 0.
    state.journal.entries.emplace_back(
        DeferredReservation{state.reserve_records.size() - 1, clone_expr(count_expression),
                            capture_journal_context(state, std::move(recorded))});
}

} // namespace asm_core
