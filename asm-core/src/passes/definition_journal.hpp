#pragma once

// The definition journal of pass 1: every label and symbol definition with
// a snapshot of its result (kept in a list of their own, see
// `JournalSnapshot`), every INCDIR, and, for the definitions whose
// value pass 1 could not settle, the expression with a record of the place
// it was written (its journal context). Definition replay runs the journal
// again once the layout is known; REPT blocks whose count waited for a
// later definition leave their counts here for the check after pass 2.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "asm-core/src/model/eval_context.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/pass_records.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/passes/execution_path.hpp"
#include "asm-core/src/util/chunked_list.hpp"

namespace asm_core {

struct PassState;

// Section kinds of a journal context: 0 text, 1 data, 2 bss, 3 named,
// 4 an OFFSET block.
inline constexpr std::uint16_t journal_offset_block = 4;

// The text a string symbol held when a journaled expression named it, by
// the source span of the reference.
struct StringRecord {
    ExprSpan span;
    StringValue value;
};

// What a journaled statement's place shares with the statements around it:
// file, section, include directories and the file sizes known. One record
// serves every context captured while these stay the same, so a journal
// entry per executed definition costs no copies of them. The scope is not
// part of it: it changes at every global label, and a place per label cost
// more than the entries it served.
struct JournalPlace {
    std::string file_name;
    std::uint16_t section_kind = 0;
    std::uint16_t named_index = 0;
    std::uint16_t section_id = 0;  // the evaluation context's section number
    // The include directories in force and the file sizes known there, for
    // the file-size queries of a replayed expression.
    std::shared_ptr<const std::vector<std::string>> include_paths;
    std::shared_ptr<const FileSizeMap> file_sizes;
};

// What the expression of a journaled statement read in pass 1: the values
// of its names and queries, by source span, and the texts of the string
// symbols it named (later SETSTRs must not change what a replayed
// expression reads). Most definitions read neither, so a context keeps them
// out of line.
struct JournalReads {
    std::vector<ReferenceRecord> recorded;
    std::vector<StringRecord> strings;
};

// Where a journaled statement stood in pass 1. One per journal entry, and a
// large program journals one per equate: 72 bytes, the reads out of line.
struct JournalContext {
    std::shared_ptr<const JournalPlace> place;
    // The global scope, a view of the journal's copy (see
    // `journal_scope_text`).
    std::string_view scope;
    std::uint32_t section_pc = 0;  // the location counter (base included)
    std::uint32_t abscount = 0;
    std::uint32_t tape_position = 0;  // the tape's entry count
    std::uint32_t numeric_count = 0;  // numeric labels defined before it
    // The statement's address in the relaxed layout; set by the layout
    // passes before every replay after the first.
    std::optional<std::uint32_t> relaxed_pc;
    // Null when the expression read nothing; shared by the copies of the
    // context, and copied before one of them adds to it.
    std::shared_ptr<JournalReads> reads;

    std::span<const ReferenceRecord> recorded() const noexcept {
        return reads ? std::span<const ReferenceRecord>(reads->recorded)
                     : std::span<const ReferenceRecord>();
    }
    std::span<const StringRecord> strings() const noexcept {
        return reads ? std::span<const StringRecord>(reads->strings)
                     : std::span<const StringRecord>();
    }
};

// The reads of `context` for adding to: its own, made when it has none.
JournalReads& writable_journal_reads(JournalContext& context);

struct DeferredDefinition {
    JournalContext context;
    std::string name;
    Expr value;
    bool value_unknown = false;
};

// A symbol as a label or a symbol-setting directive of pass 1 left it, for
// replay to put back before the entries journaled after it. Pass 1 writes
// one per label, so it is packed: the name views the symbol table's own
// copy, which stays for the life of the table, and the flags and the
// presence of the optional parts share one word.
struct JournalSnapshot {
    std::string_view name;
    std::uint32_t position = 0;  // the number of entries journaled before it
    std::int32_t value = 0;
    std::int32_t def_start = 0;
    std::int32_t def_end = 0;
    std::int32_t reversed_mask = 0;
    std::uint32_t size = 0;
    std::uint32_t section_index = 0;
    SymSectionKind section_kind = SymSectionKind::Absolute;
    std::uint16_t flags = 0;
};

// The packed form of `snapshot` for the symbol table key `name`, and back.
JournalSnapshot pack_journal_snapshot(std::string_view name, std::uint32_t position,
                                      const SymbolSnapshot& snapshot);
SymbolSnapshot unpack_journal_snapshot(const JournalSnapshot& packed);

struct IncludeDirEntry {
    std::string directory;
};

struct DeferredReservation {
    std::size_t record = 0;  // index into reserve_records
    Expr count;
    JournalContext context;
};

// The execution paths of a REPT that the count test after pass 2 reads:
// those of the conditions and loops open around it and its own. Shared by
// the journal entry and the count record of every replay round.
struct ReptPaths {
    std::vector<PathId> open_paths;
    PathId path = empty_path;
};

struct ReptRecordEntry {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    Expr count;
    std::shared_ptr<const ReptPaths> paths;
    std::optional<std::int64_t> pass1_count;
    JournalContext context;
};

// A REPT whose body holds only definitions. The statement belongs to the
// program's statement tree or to a statement list the pass keeps
// (`ExecutionControl::kept_statements`); either outlives the journal.
struct DeferredReptEntry {
    bool count_unknown = false;
    const Statement* statement = nullptr;
    std::string_view text;
    std::string file_name;
    JournalContext context;
};

using JournalEntry = std::variant<DeferredDefinition, IncludeDirEntry, DeferredReservation,
                                  ReptRecordEntry, DeferredReptEntry>;

// A definition whose value is a number written out (`k equ 5`, `n set 0`).
// Replay can only ever give it that number, whatever the place, scope or
// layout, so it needs no context and no copy of its expression: it is kept
// in a list of its own, 24 bytes instead of an entry's 144, and a large
// program journals tens of thousands of them. The name is the symbol
// table's record of it, which the table keeps for the whole run once made
// (a name taken out keeps its record), and which the definition has
// anyway. `position` places it among the entries and the other constants,
// as a snapshot's does.
struct JournalConstant {
    std::uint32_t record = 0;  // FlatNameMap reference in the symbol table
    std::uint32_t position = 0;  // the entries and constants journaled before it
    std::int64_t value = 0;
    ExprSpan span;  // of the number, the span a replayed definition records
};
static_assert(sizeof(JournalConstant) == 24);

// The name a constant defines: the symbol table's own copy.
inline std::string_view journal_constant_name(const SymbolTable& symbols,
                                              const JournalConstant& constant) noexcept {
    return symbols.symbols.record(constant.record).name();
}

// A deferred REPT count as the last replay left it, tested after pass 2.
struct ReptCountRecord {
    std::optional<std::int64_t> pass1_count;
    ExprValue replayed;
    std::shared_ptr<const ReptPaths> paths;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// One entry per executed definition in pass 1: kept in chunks, so that a
// long journal is never moved as it grows.
using JournalEntries = ChunkedList<JournalEntry>;

// Every scope a context was captured under, in the order the scope changed:
// contexts view the copies, which never move and outlive them. The copies
// lie side by side in blocks; a large program changes scope at nearly every
// global label, and a string apiece took 32 bytes and more for a name of a
// few.
class JournalScopes {
public:
    // A lasting copy of `scope`: the last one when the scope has not changed
    // since.
    std::string_view keep(std::string_view scope);
    void clear() noexcept;

private:
    static constexpr std::size_t block_bytes = std::size_t{16} << 10;

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t room_ = 0;  // of the last block
    std::size_t used_ = 0;
    std::string_view last_;
};

struct DefinitionJournal {
    JournalEntries entries;
    // The definitions of numbers written out, apart from the entries; each
    // one's `position` places it among them.
    ChunkedList<JournalConstant, 10> constants;
    // Set once the layout has placed the entries' contexts: a constant,
    // which has none, reads as placed from then on.
    bool contexts_placed = false;
    // The symbol snapshots in the order they were taken; each one's
    // `position` places it among the entries.
    ChunkedList<JournalSnapshot, 10> snapshots;
    // Set once replay has dropped the snapshots no replay can read; the
    // names of those kept live in `snapshot_names` from then on.
    bool snapshots_trimmed = false;
    // Set for a pass 1 that runs only instructions, labels and section
    // switches (pass 1 run while the source is parsed): it journals no
    // definition, so no replay restores a label and labels journal no
    // snapshot. `label_snapshots_left_out` records that one was left out,
    // for the check that the pass kept to that (`label_snapshots_missing`).
    bool labels_without_snapshots = false;
    bool label_snapshots_left_out = false;
    // Set for pass 1 run while the source is parsed, which may be run again
    // from the start: labels recorded on the tape journal no snapshot
    // whatever the pass defines, as a label's snapshot is read only where a
    // journaled definition names the label too, which few sources hold.
    // `label_snapshots_put_off` records that one was left out; replay looks
    // for a journaled name among the tape's labels (`trim_journal_snapshots`)
    // and, finding one, has the attempt made again on the ordinary road.
    bool label_snapshots_on_demand = false;
    bool label_snapshots_put_off = false;
    NameSet snapshot_names;
    // Set while pass 1 runs the body of a journaled REPT: its definitions
    // are redone by replay, so they are not journaled one by one.
    bool deferring = false;
    bool unknown_count_in_deferral = false;
    std::vector<ReptCountRecord> deferred_repeats;
    // Set once the pass journaled the count record of a REPT whose count is
    // a number written out: the count test can never fail for one, so later
    // ones are not journaled (the first stands for them, and whether replay
    // runs stays as it was).
    bool literal_count_recorded = false;
    // A deferred DS or DCB of an odd element size was recorded this pass:
    // the parity of the addresses after it follows the layout.
    bool odd_reservation_deferred = false;
    // The place of the last context captured, shared by the contexts
    // captured while it stays the same.
    std::shared_ptr<const JournalPlace> place_snapshot;
    JournalScopes scopes;
};

// A view of the journal's copy of `scope` for a context: the last copy when
// the scope has not changed since, a new one otherwise.
std::string_view journal_scope_text(DefinitionJournal& journal, std::string_view scope);

// The journal context of the statement running now, with the values
// recorded while its expression was evaluated.
JournalContext capture_journal_context(PassState& state,
                                       std::vector<ReferenceRecord> recorded = {});

// Adds to `context` the texts of the string symbols that `expression`
// names ('.'-local names under the current scope).
void record_string_references(const PassState& state, const Expr& expression,
                              JournalContext& context);

// The byte at 1-based `position` of the text recorded for `span`; none when
// no text is recorded there.
std::optional<std::int64_t> recorded_string_byte(const JournalContext& context, ExprSpan span,
                                                 std::int64_t position);

// Whether pass 1 writes journal entries now (pass 1, not deferring).
bool journaling(const PassState& state, bool pass2);

// The entries and constants journaled so far: the position of what is
// journaled next.
std::uint32_t journal_position(const DefinitionJournal& journal) noexcept;

// Writers, each a no-op unless `journaling` holds.
void journal_symbol_snapshot(PassState& state, bool pass2, std::string_view name);
// The same for an entry the caller already holds.
void journal_symbol_snapshot(PassState& state, bool pass2, SymbolEntry entry);
// The snapshot of a label just defined: left out while the journal takes
// labels without snapshots, or takes them on demand and the label stands on
// the tape (outside an OFFSET block).
void journal_label_snapshot(PassState& state, bool pass2, SymbolEntry entry);
// Whether a label snapshot was left out of a journal that holds a
// definition a replay could restore a label before (a definition, a
// constant or a deferred REPT): the pass must then be run again with them.
bool label_snapshots_missing(const DefinitionJournal& journal);
void journal_include_directory(PassState& state, bool pass2, std::string directory);
void journal_deferred_definition(PassState& state, std::string name, const Expr& value,
                                 bool value_unknown, std::vector<ReferenceRecord> recorded);

// Hands an equate built from labels or the location counter to the layout
// tape, so that relayout rounds re-derive it. Pass 1 only.
void record_equate_on_tape(PassState& state, std::string_view name, const Expr& value);

// A DS or DCB count that depends on the layout: appends its reservation
// record and journal entry. Pass 1 only.
void record_deferred_reservation(PassState& state, std::uint32_t element_size, std::int64_t count,
                                 const Expr& count_expression,
                                 std::vector<ReferenceRecord> recorded);

} // namespace asm_core
