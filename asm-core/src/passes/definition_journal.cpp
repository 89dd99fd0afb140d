/*
 * Writes what pass 1 must remember so that its definitions can be run again once the layout is
 * known. A definition becomes either a bare constant or an entry with its cloned expression and a
 * context of place, scope, counters and values read; symbol snapshots go to a list of their own.
 * Entries and constants share one position count, which is also stamped on snapshots, so the
 * separate lists can be put back in order. Equates and reservations that move with the layout
 * leave records for the layout as well. The lists live in the pass state, so a statement must be
 * journaled while its section, scope and location still hold.
 */
#include "asm-core/src/passes/definition_journal.hpp"

#include <algorithm>
#include <utility>

#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/passes/directive_helpers.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/walk_stack.hpp"

namespace asm_core {

namespace {

// The section kind and named index of the current location.
std::pair<std::uint16_t, std::uint16_t> journal_section(const SectionState& sections) {
    // Tested first because an open OFFSET block overrides the current section; its kind, 4, has no
    // named index, so 0 stands in.
    if (sections.offset_block) {
        return {journal_offset_block, 0};
    }
    // The index means something only for a named section. The other kinds carry 0, so two places
    // in the same section compare equal.
    return {section_kind_number(current_section_kind(sections)),
            static_cast<std::uint16_t>(sections.current_named.value_or(0))};
}

// Whether `value` is made of literals, operators and names defined as
// absolute symbols only: no part of it moves with the layout, so it is no
// equate for the tape, whatever its terms. Cheaper than taking the terms
// apart, and a SET of a counter in a loop is just this.
bool reads_only_absolute_names(const PassState& state, const Expr& value) {
    // The walk keeps its own stack instead of recursing, so a deeply nested expression does not
    // use up call depth. It stops at the first part that could move.
    WalkStack<const Expr*, 16> stack;
    stack.push(&value);
    while (!stack.empty()) {
        const Expr& node = *stack.pop();
        switch (node.kind()) {
        case ExprKind::Int: continue;
        case ExprKind::Symbol:
        case ExprKind::LocalSymbol: {
            // A local name is stored in the table under its qualified form, so looking up the bare
            // name would miss it.
            const Symbol* symbol =
                node.kind() == ExprKind::LocalSymbol
                    ? lookup_symbol(state.model.symbols, qualify_local_name(state, node.name()))
                    : lookup_symbol(state.model.symbols, node.name());
            // A name not defined yet counts as one that may move: a forward reference can still
            // turn out to be a label.
            if (symbol == nullptr || !symbol->section.is_absolute()) {
                return false;
            }
            continue;
        }
        case ExprKind::Unary:
        case ExprKind::Binary: break;
        // Every kind not listed, the location counter for one, gets the cautious answer. A wrong
        // true would keep an equate off the tape, while a wrong false only costs the fuller test.
        default: return false;
        }
        if (node.kind() == ExprKind::Binary) {
            stack.push(&node.right());
        }
        // A unary node keeps its single operand on the left, so this push serves both kinds.
        stack.push(&node.left());
    }
    return true;
}

} // namespace

std::string_view JournalScopes::keep(std::string_view scope) {
    // Compares the text, not the address, so the caller may pass a view of any buffer. The first
    // call with an empty scope also ends here, as `last_` starts out empty.
    if (last_ == scope) {
        return last_;
    }
    // Reached when the scope goes back to empty after a named one; it takes no room in a block.
    if (scope.empty()) {
        last_ = {};
        return last_;
    }
    // `used_` never exceeds `room_`, so the subtraction cannot wrap. With 16384 bytes of room and
    // 16380 used, a scope of 6 bytes opens a new block and the last 4 bytes stay unused; a scope
    // of 4 still fits.
    if (scope.size() > room_ - used_) {
        // A scope longer than a block gets a block of exactly its own size, which the next new
        // scope then finds full.
        room_ = std::max(block_bytes, scope.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(room_));
        used_ = 0;
    }
    char* copy = blocks_.back().get() + used_;
    std::copy(scope.begin(), scope.end(), copy);
    used_ += scope.size();
    // The view stays good as more scopes arrive: growing `blocks_` moves the pointers, not the
    // characters they point to.
    last_ = std::string_view(copy, scope.size());
    return last_;
}

// Frees the characters that contexts view, so no context captured earlier may have its scope read
// afterwards. Zero room makes the next named scope allocate a block before `blocks_.back()` is
// used.
void JournalScopes::clear() noexcept {
    blocks_.clear();
    room_ = 0;
    used_ = 0;
    last_ = {};
}

std::string_view journal_scope_text(DefinitionJournal& journal, std::string_view scope) {
    return journal.scopes.keep(scope);
}

JournalContext capture_journal_context(PassState& state, std::vector<ReferenceRecord> recorded) {
    JournalContext context;
    EvalContext location = make_location_context(state, 0);
    auto [kind, index] = journal_section(state.model.sections);
    std::shared_ptr<const JournalPlace>& last = state.journal.place_snapshot;
    // `last` is a reference into the journal, so replacing it below also sets the place for the
    // next capture. The directories are compared by content, but the file sizes by pointer: a new
    // size map makes a new place even if it holds the same sizes.
    const bool same_place = last && last->file_name == state.inputs.file_name &&
                            last->section_kind == kind && last->named_index == index &&
                            last->section_id == location.section &&
                            last->file_sizes == state.inputs.file_size_cache &&
                            *last->include_paths == state.control.include_paths;
    if (!same_place) {
        // A changed place is built anew, never edited, because contexts captured earlier still
        // share the old one.
        auto place = std::make_shared<JournalPlace>();
        place->file_name = state.inputs.file_name;
        place->section_kind = kind;
        place->named_index = index;
        place->section_id = location.section;
        // The directory list is shared on while it stays the same.
        if (last && *last->include_paths == state.control.include_paths) {
            place->include_paths = last->include_paths;
        } else {
            place->include_paths =
                std::make_shared<const std::vector<std::string>>(state.control.include_paths);
        }
        place->file_sizes = state.inputs.file_size_cache;
        last = std::move(place);
    }
    context.place = last;
    context.scope = journal_scope_text(state.journal, state.model.global_scope);
    context.section_pc = location.pc;
    context.abscount = location.abscount;
    // Both are far below four billion: one tape entry and at most a few
    // numeric labels per statement.
    context.tape_position = tape_entry_boundary(state.layout.tape);
    context.numeric_count = static_cast<std::uint32_t>(state.model.backward_labels.size());
    // An empty list allocates nothing, so `reads` stays null for a context whose expression read
    // nothing.
    if (!recorded.empty()) {
        writable_journal_reads(context).recorded = std::move(recorded);
    }
    return context;
}

JournalReads& writable_journal_reads(JournalContext& context) {
    if (!context.reads) {
        context.reads = std::make_shared<JournalReads>();
    } else if (context.reads.use_count() > 1) {
        // Copying a context shares its reads, so adding in place would change the other copies
        // too. This context takes a private copy and the others keep the old one.
        context.reads = std::make_shared<JournalReads>(*context.reads);
    }
    return *context.reads;
}

void record_string_references(const PassState& state, const Expr& expression,
                              JournalContext& context) {
    const DefinitionTable& table = state.model.symbols.shared_definitions;
    if (!table) {
        return;
    }
    // The guard is held to the end of the walk, since the values found below are read straight
    // from the shared table.
    auto guard = lock_definitions(table);
    if (guard->string_definitions.empty()) {
        return;
    }
    // Declared outside the loop so that its storage is reused; `name` may view it until the lookup
    // is done.
    std::string local_key;
    std::vector<const Expr*> stack{&expression};
    while (!stack.empty()) {
        const Expr& node = *stack.back();
        stack.pop_back();
        if (node.is_name()) {
            std::string_view name = node.name();
            if (node.kind() == ExprKind::LocalSymbol) {
                // Looked up as the evaluator does: one dot, then the name.
                local_key.assign(1, '.');
                // `..loop` and `loop` both become `.loop`. For a name of dots alone the search
                // returns npos, which the minimum brings down to the size, so substr yields an
                // empty text instead of throwing.
                local_key += name.substr(std::min(name.find_first_not_of('.'), name.size()));
                name = local_key;
            }
            if (const StringValue* value =
                    find_definition(*guard, name, state.model.global_scope)) {
                // A string named twice is recorded twice, once under the span of each reference,
                // because replay finds the text by span and not by name.
                writable_journal_reads(context).strings.push_back({node.span, *value});
            }
            continue;
        }
        // The right side is pushed first so that the left is popped first and the records follow
        // the source order.
        if (node.kind() == ExprKind::Binary) {
            stack.push_back(&node.right());
        }
        if (node.child_count() != 0) {
            stack.push_back(&node.left());
        }
    }
}

std::optional<std::int64_t> recorded_string_byte(const JournalContext& context, ExprSpan span,
                                                 std::int64_t position) {
    // The span must match exactly, and the first record with it decides the answer, even when its
    // text has no byte at `position`.
    for (const StringRecord& record : context.strings()) {
        if (record.span == span) {
            return string_value_byte_at(record.value, position);
        }
    }
    return std::nullopt;
}

bool journaling(const PassState& state, bool pass2) {
    return !pass2 && !state.journal.deferring;
}

std::uint32_t journal_position(const DefinitionJournal& journal) noexcept {
    // With 3 entries and 2 constants the next position is 5. Snapshots do not advance the count,
    // so several taken in a row share a position and all belong before the item journaled next.
    return static_cast<std::uint32_t>(journal.entries.size() + journal.constants.size());
}

namespace {

namespace snapshot_flag {
// Packing and unpacking must agree on these bits. They have to fit the 16-bit flags word, of which
// ten bits are taken.
constexpr std::uint16_t has_reversed_mask = 1u << 0;
constexpr std::uint16_t has_size = 1u << 1;
constexpr std::uint16_t was_assigned = 1u << 2;
constexpr std::uint16_t in_offset_block = 1u << 3;
constexpr std::uint16_t register_list = 1u << 4;
constexpr std::uint16_t register_alias = 1u << 5;
constexpr std::uint16_t placeholder = 1u << 6;
constexpr std::uint16_t was_defined_this_pass = 1u << 7;
constexpr std::uint16_t was_defined_ever = 1u << 8;
constexpr std::uint16_t was_pending_export = 1u << 9;
} // namespace snapshot_flag

// Pass 1 keeps one per label until replay trims them.
static_assert(sizeof(JournalSnapshot) <= 48);

} // namespace

JournalSnapshot pack_journal_snapshot(std::string_view name, std::uint32_t position,
                                      const SymbolSnapshot& snapshot) {
    namespace f = snapshot_flag;
    JournalSnapshot packed;
    packed.name = name;
    packed.position = position;
    packed.value = snapshot.value;
    packed.def_start = snapshot.def_start;
    packed.def_end = snapshot.def_end;
    // An absent optional is stored as 0, and its flag alone tells it from a present 0. A size of 0
    // that is present sets `has_size` and comes back as 0, not as none.
    packed.reversed_mask = snapshot.reversed_mask.value_or(0);
    packed.size = snapshot.size.value_or(0);
    packed.section_index = snapshot.section.index;
    packed.section_kind = snapshot.section.kind;
    auto bit = [](bool set, std::uint16_t flag) -> unsigned { return set ? flag : 0u; };
    packed.flags = static_cast<std::uint16_t>(
        bit(snapshot.reversed_mask.has_value(), f::has_reversed_mask) |
        bit(snapshot.size.has_value(), f::has_size) | bit(snapshot.was_assigned, f::was_assigned) |
        bit(snapshot.in_offset_block, f::in_offset_block) |
        bit(snapshot.register_list, f::register_list) |
        bit(snapshot.register_alias, f::register_alias) |
        bit(snapshot.placeholder, f::placeholder) |
        bit(snapshot.was_defined_this_pass, f::was_defined_this_pass) |
        bit(snapshot.was_defined_ever, f::was_defined_ever) |
        bit(snapshot.was_pending_export, f::was_pending_export));
    return packed;
}

SymbolSnapshot unpack_journal_snapshot(const JournalSnapshot& packed) {
    namespace f = snapshot_flag;
    auto has = [&](std::uint16_t bit) { return (packed.flags & bit) != 0; };
    // Optionals whose flag is clear are left unset. The name and position are not part of the
    // result; the caller reads them from the packed record.
    SymbolSnapshot snapshot;
    if (has(f::has_reversed_mask)) {
        snapshot.reversed_mask = packed.reversed_mask;
    }
    if (has(f::has_size)) {
        snapshot.size = packed.size;
    }
    snapshot.section = SymSection{packed.section_kind, packed.section_index};
    snapshot.value = packed.value;
    snapshot.def_start = packed.def_start;
    snapshot.def_end = packed.def_end;
    snapshot.was_assigned = has(f::was_assigned);
    snapshot.in_offset_block = has(f::in_offset_block);
    snapshot.register_list = has(f::register_list);
    snapshot.register_alias = has(f::register_alias);
    snapshot.placeholder = has(f::placeholder);
    snapshot.was_defined_this_pass = has(f::was_defined_this_pass);
    snapshot.was_defined_ever = has(f::was_defined_ever);
    snapshot.was_pending_export = has(f::was_pending_export);
    return snapshot;
}

void journal_symbol_snapshot(PassState& state, bool pass2, std::string_view name) {
    if (!journaling(state, pass2)) {
        return;
    }
    auto* found = state.model.symbols.symbols.find_present(name);
    if (found == nullptr) {
        return;
    }
    // Passes on the table's own copy of the name, not the caller's view, because the packed
    // snapshot keeps only a view and outlives this call.
    journal_symbol_snapshot(state, pass2, SymbolEntry{found->name(), &found->value});
}

void journal_symbol_snapshot(PassState& state, bool pass2, SymbolEntry entry) {
    if (!journaling(state, pass2)) {
        return;
    }
    // Entries are counted in 32 bits: a journal is one entry per executed
    // definition, far below that within the memory of any host.
    state.journal.snapshots.emplace_back(
        pack_journal_snapshot(entry.name, journal_position(state.journal),
                              snapshot_symbol(*entry.symbol)));
}

void journal_label_snapshot(PassState& state, bool pass2, SymbolEntry entry) {
    // The tape's label records name every label left out here: replay's
    // check reads them. A pass of labels alone may so go on to define more.
    if (state.journal.label_snapshots_on_demand && !state.model.sections.offset_block &&
        journaling(state, pass2)) {
        state.journal.label_snapshots_put_off = true;
        return;
    }
    // Reached in the on-demand mode too, for a label inside an OFFSET block. The flag is raised
    // only when a snapshot would really have been written, so labels met in pass 2 or in a
    // deferred REPT body do not count.
    if (state.journal.labels_without_snapshots) {
        if (journaling(state, pass2)) {
            state.journal.label_snapshots_left_out = true;
        }
        return;
    }
    journal_symbol_snapshot(state, pass2, entry);
}

bool label_snapshots_missing(const DefinitionJournal& journal) {
    if (!journal.label_snapshots_left_out) {
        return false;
    }
    // Constants sit outside `entries` and need their own test. Include directories, reservations
    // and REPT count records do not make a left-out label matter.
    return !journal.constants.empty() ||
           std::any_of(journal.entries.begin(), journal.entries.end(),
                       [](const JournalEntry& entry) {
                           return std::holds_alternative<DeferredDefinition>(entry) ||
                                  std::holds_alternative<DeferredReptEntry>(entry);
                       });
}

void journal_include_directory(PassState& state, bool pass2, std::string directory) {
    if (journaling(state, pass2)) {
        state.journal.entries.emplace_back(IncludeDirEntry{std::move(directory)});
    }
}

void journal_deferred_definition(PassState& state, std::string name, const Expr& value,
                                 bool value_unknown, std::vector<ReferenceRecord> recorded) {
    if (!journaling(state, false)) {
        return;
    }
    // All three conditions are needed: a literal that stands for an unknown value, or one with
    // recorded reads, must keep its context and takes the general road below.
    if (value.kind() == ExprKind::Int && !value_unknown && recorded.empty()) {
        // The tape keeps the boundary a context would have named, so that
        // its entries are the ones the general record leaves.
        (void)tape_entry_boundary(state.layout.tape);
        // The definition that follows makes the record present.
        FlatNameMap<Symbol>& symbols = state.model.symbols.symbols;
        // `claim` finds the name's record or makes an empty one, and the constant keeps the
        // record's number instead of a copy of the name.
        const std::uint32_t record = symbols.reference_of(*symbols.claim(name, Symbol{}).first);
        state.journal.constants.emplace_back(JournalConstant{
            record, journal_position(state.journal), value.int_value(), value.span});
        return;
    }
    JournalContext context = capture_journal_context(state, std::move(recorded));
    // Must run before the context is moved into the entry, and now rather than at replay, since a
    // later SETSTR may change the text.
    record_string_references(state, value, context);
    // The expression is only borrowed from the caller, so the entry clones it to own what replay
    // will evaluate.
    state.journal.entries.emplace_back(
        DeferredDefinition{std::move(context), std::move(name), clone_expr(value), value_unknown});
}

void record_equate_on_tape(PassState& state, std::string_view name, const Expr& value) {
    if (reads_only_absolute_names(state, value)) {
        return;
    }
    EvalContext context = make_location_context(state, 0);
    std::optional<SymbolTerms> terms = split_symbol_terms(context, value);
    // An expression that does not split into one or two signed terms and a constant has no form
    // the tape can hold, so it is left out.
    if (!terms) {
        return;
    }
    auto [kind, index] = journal_section(state.model.sections);
    if (kind == journal_offset_block) {
        return;
    }
    auto endpoint = [&](const SymbolTerm& term, bool& follows_layout) {
        TapeEquateTerm out;
        out.coefficient = term.sign;
        // A term without a name is the location counter. It is recorded as section, address and
        // tape entry, so the layout can tell which entries lie before it; in `len equ *-start`
        // this is the `*`, while `start` is kept by name.
        if (!term.name) {
            out.kind = static_cast<std::int16_t>(kind);
            out.named_index = index;
            out.value = context.pc;
            out.entry = tape_entry_boundary(state.layout.tape);
            follows_layout = true;
            return out;
        }
        out.kind = tape_term_name;
        out.name = term.kind == term_local ? qualify_local_name(state, *term.name)
                                           : std::string(*term.name);
        const Symbol* symbol = lookup_symbol(state.model.symbols, out.name);
        // Once set, the flag stays set, so one moving term is enough for the whole equate. An
        // undefined name counts as moving.
        follows_layout = follows_layout || symbol == nullptr || !symbol->section.is_absolute();
        return out;
    };
    bool follows_layout = false;
    TapeEquateTerm first = endpoint(terms->first, follows_layout);
    std::optional<TapeEquateTerm> second;
    if (terms->second) {
        second = endpoint(*terms->second, follows_layout);
    }
    // Terms that all proved absolute can still get this far, as the quick test above gives up on
    // node kinds it does not know; they are dropped here.
    if (follows_layout) {
        record_tape_equate(state.layout.tape, name, std::move(first), std::move(second),
                           terms->constant);
    }
}

void record_deferred_reservation(PassState& state, std::uint32_t element_size, std::int64_t count,
                                 const Expr& count_expression,
                                 std::vector<ReferenceRecord> recorded) {
    ReservationRecord record;
    record.count = count;
    record.tape_entry = tape_entry_boundary(state.layout.tape);
    record.element_size = element_size;
    state.layout.reserve_records.push_back(record);
    // An even element size gives an even number of bytes for any count. With an odd one, counts of
    // 3 and 4 single bytes leave the following addresses at different parity.
    if (element_size % 2 != 0) {
        state.journal.odd_reservation_deferred = true;
    }
    JournalContext context = capture_journal_context(state, std::move(recorded));
    record_string_references(state, count_expression, context);
    // The entry refers to its record by index, so the record has to be appended first; size() - 1
    // is then the one just added.
    state.journal.entries.emplace_back(DeferredReservation{
        state.layout.reserve_records.size() - 1, clone_expr(count_expression), std::move(context)});
}

} // namespace asm_core
