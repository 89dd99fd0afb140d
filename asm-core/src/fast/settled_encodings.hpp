#pragma once

// Instructions whose bytes pass 1 already makes final.
//
// An instruction whose operands are registers, register lists, register
// addressing forms and immediates or displacements written as numbers
// reads no symbol, no location and no size that relaxation picks: what the
// final pass makes of it (bytes and messages) depends only on the
// statement, the settings in force and the section it lands in. Pass 1
// encodes such an instruction of a top-level statement as the final pass
// would, holding its messages aside. When there are none and it did
// nothing but append bytes to the text section, the bytes are kept and the
// final pass emits them again instead of encoding the statement once more;
// otherwise the attempt is undone and the statement takes its ordinary
// pass-1 steps.
//
// An immediate or a displacement may also be the bare name of a constant
// equate (an EQU of a number written out) defined before the line: pass 1
// encodes it with the symbol's value and notes which symbol it read. The
// final pass takes such a line's kept bytes only while the symbol still
// has that value there, and notes the reference the encoding would have
// noted; otherwise it encodes the line again (or, its operands given back,
// the assembly starts again with nothing given back).
//
// The final pass takes kept bytes only for the same statement, in the text
// section, under the settings pass 1 encoded it with.
//
// When the caller allows it (the first run of an assembly that makes no
// listing, reorders nothing and takes the typed final pass), pass 1 also
// gives back the operands of a statement whose bytes it kept: nothing
// reads them again when the final pass emits those bytes. Should a later
// step need them after all (the final pass refuses the bytes, or the
// passes run again), it says so, and the caller assembles the source again
// from the start with nothing given back: the first attempt then leaves no
// trace.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "asm-core/src/fast/settled_key.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/reloc_slot.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/chunked_list.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

struct PassState;
struct PendingRuns;
struct SectionState;
struct Statement;
struct InstructionStatement;

// What an encoding may change in the sections, so that an attempt can be
// undone; and what must stay as it is for its bytes to be kept.
struct SectionMarks {
    std::size_t bytes = 0;
    std::size_t reserved = 0;
    std::size_t relocs = 0;
    std::size_t counted_relocs = 0;
    std::size_t extra_offsets = 0;
    std::size_t long_offsets = 0;
    std::size_t raw_reloc_offsets = 0;
    std::size_t name_arena = 0;
    std::uint32_t pending = 0;
    std::uint32_t alignment = 0;
    std::uint32_t capture_state = 0;
    std::uint32_t capture_pc = 0;
    std::uint32_t bss_nonzero_bytes = 0;
    // Only read while a capture is open.
    std::optional<std::array<RelocSlot, 2>> captured_slots;
    std::array<std::optional<std::uint32_t>, builtin_section_count> first_content_name{};
    bool overflowed = false;
    bool section_touched = false;
    bool section_advanced = false;
    bool address_wrapped = false;
};

// Marks taken before a watched run.
struct SettledListWatch {
    SectionMarks sections;
    std::size_t records = 0;
    std::uint64_t suppressed = 0;
    std::uint64_t overflow = 0;
    std::uint64_t steps = 0;
    std::uint64_t executed = 0;
    std::uint64_t counter = 0;
    // Pass 1: what the tape and the decisions held before the run.
    std::size_t entries = 0;
    std::optional<TapeEntry> last_entry;
    std::size_t slots = 0;
    std::size_t requests = 0;
    std::size_t destinations = 0;
    std::size_t labels = 0;
    std::size_t equates = 0;
    std::size_t section_switches = 0;
    std::size_t resized = 0;
    std::size_t decisions = 0;
    std::uint32_t boundary = 0;
    std::uint32_t location = 0;
    std::uint64_t final_lines = 0;
};

SectionMarks mark_sections(const SectionState& sections);

// The settings in force from a top-level statement on, as pass 1 kept
// bytes under them.
struct SettledSettings {
    std::uint32_t first_statement = 0;
    PassSettings options;
    std::uint8_t eval_flags = 0;
    Dialect dialect = Dialect::Vasm;
};

// The kept bytes, one entry per kept instruction in statement order, in
// chunks of one size: an entry is written in place, nothing the stream
// holds is ever copied to a larger buffer, and no room is spare but the
// end of the last chunk.
//
// An entry is a head byte and the bytes. A head below 0x80 holds the
// distance in statements from the entry before (from -1 for the first),
// 1 to 4, less one, in bits 5 and 6, and the byte count in words, 1 to 31,
// in bits 0 to 4; a head from 0x80 on holds the count in words in bits 0
// to 6 and is followed by the distance as a LEB128 number. Nearly every
// entry takes one byte besides its bytes. No head is 0: a 0 ends a chunk
// that the next entry did not fit in.
class SettledStream {
public:
    // It owns its chunks: moved with the record that holds it, never
    // copied, so that the record is known to be move-only (a container of
    // such records moves them as it grows).
    SettledStream() = default;
    SettledStream(SettledStream&&) noexcept = default;
    SettledStream& operator=(SettledStream&&) noexcept = default;
    SettledStream(const SettledStream&) = delete;
    SettledStream& operator=(const SettledStream&) = delete;

    static constexpr std::size_t chunk_bytes = std::size_t{1} << 16;
    // The longest entry: the long head, the distance between two 32-bit
    // statement indexes and 127 words.
    static constexpr std::size_t entry_limit = 1 + 5 + 254;

    // Where the next entry, of at most entry_limit bytes, is written; then
    // commit() takes its size.
    std::uint8_t* room() {
        if (chunks_.empty() || chunk_bytes - used_ < entry_limit) {
            start_chunk();
        }
        return chunks_.back().get() + used_;
    }
    void commit(std::size_t size) noexcept { used_ += size; }

    std::size_t chunk_count() const noexcept { return chunks_.size(); }
    const std::uint8_t* chunk(std::size_t at) const noexcept { return chunks_[at].get(); }
    // Where the entries of chunk `at` end (at the latest: a 0 head may end
    // them before).
    std::size_t chunk_end(std::size_t at) const noexcept {
        return at + 1 == chunks_.size() ? used_ : chunk_bytes;
    }
    // Gives every chunk back.
    void clear() noexcept;

private:
    void start_chunk();

    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::size_t used_ = 0;
};

// Statements that pass 1, run while the source was parsed, took out of the
// list once it had kept their bytes and given their operands back: nothing
// but those bytes is left of them for the final pass, which emits the bytes
// of the `count` statements before the statement now at `position`.
struct DroppedRun {
    std::uint32_t position = 0;
    std::uint32_t count = 0;
    // What running them costs, as each would be charged one by one.
    std::uint64_t steps = 0;
};

// A branch to a label (BRA, BSR, Bcc, or a JSR or JMP the size
// optimisations turn into one) that pass 1 took out of the list with a
// dropped run: the final pass writes it from this record as it writes such
// a branch in a run of kept bytes. The dropped statements without kept
// bytes are these, in order.
struct DroppedBranch {
    // The label's record in the symbol table (its lasting reference), found
    // when the branch was taken out: the final pass reads the label without
    // looking its name up again.
    std::uint32_t target = 0;
    std::uint8_t cc = 0;  // the condition, as the branch encoder numbers them
    bool jump : 1 = false;       // a JSR or JMP
    bool word_size : 1 = false;  // .W written
};
static_assert(sizeof(DroppedBranch) == 8);

// The one label of a statement that pass 1 took out of the list with a
// dropped run: the final pass binds it from this record before the
// statement's bytes, as a run of kept bytes binds a statement's labels. Its
// name stands in the source text at the label's first token, where the
// statement starts too; the statement reports under the file found there.
struct DroppedLabel {
    // The statement's index, as the kept bytes count them.
    std::uint32_t statement = 0;
    // Where the label's token starts, and the length of its name.
    std::uint32_t start = 0;
    std::uint16_t name_size = 0;
    // What the token holds past the name (its end is start + name_size +
    // this).
    std::uint8_t tail = 0;
    bool local : 1 = false;     // a local label, qualified by the scope
    bool exported : 1 = false;  // written "name::"
    bool alone : 1 = false;     // the whole statement: a label alone on its line
};
static_assert(sizeof(DroppedLabel) == 12);

// An EQU of a name to a number written out, with no label, that pass 1
// took out of the list with a dropped run: the final pass makes the
// statement again from this record and the source text, where its name
// starts it, and runs it in its place.
struct DroppedEquate {
    // The statement's index, as the kept bytes count them.
    std::uint32_t statement = 0;
    // Where the statement and its name start, and the name's length.
    std::uint32_t start = 0;
    std::uint8_t name_size = 0;
    // From the name's end to the number, the number's length, and from
    // there to the statement's end.
    std::uint8_t value_gap = 0;
    std::uint8_t value_size = 0;
    std::uint8_t end_gap = 0;
    // The number (an equate of a number beyond 32 bits stays in the list).
    std::int32_t value = 0;
};
static_assert(sizeof(DroppedEquate) == 16);

// A DC of one name, with no label, that pass 1 took out of the list with a
// dropped run: the final pass makes the statement again from this record
// and the source text, and runs it in its place.
struct DroppedData {
    // The statement's index, as the kept bytes count them.
    std::uint32_t statement = 0;
    // Where the statement starts.
    std::uint32_t start = 0;
    // The name's length, from the statement's start to the name, and from
    // the name's end to the statement's end.
    std::uint16_t name_size = 0;
    std::uint8_t name_gap = 0;
    std::uint8_t end_gap = 0;
    // The written size, as the size numbers count it; none_written for
    // none.
    std::uint8_t size = 0;
    static constexpr std::uint8_t none_written = 0xFF;
};
static_assert(sizeof(DroppedData) == 16);

// A macro call that pass 1 took out of the list with a dropped run. Its
// expansion ran as a list of settled instructions (settled_lists.hpp) and
// did nothing else: its bytes are kept as the call's own entry, and the
// final pass does from this record what the call would do besides them:
// it counts the expansion, as the invocation counter and the decisions
// read it, and charges its text and its statements.
struct DroppedCall {
    // The statement's index, as the kept bytes count them.
    std::uint32_t statement = 0;
    // The expansion text's length, charged to the pass's budget for them,
    // and the expansion's statements, each counted as executed (a call of
    // a longer text or more statements stays in the list).
    std::uint16_t text_size = 0;
    std::uint16_t statements = 0;
};
static_assert(sizeof(DroppedCall) == 8);

// A top-level REPT of a count written out that pass 1 took out of the list
// with a dropped run. Each iteration ran its body as a list of settled
// instructions (settled_lists.hpp) and did nothing else: the bytes of all
// of them are kept as the REPT's own entry, and the final pass does from
// this record what the REPT would do besides them: it counts the
// iterations, as the invocation counter reads them, and the body's
// statements, each counted as executed.
struct DroppedRepeat {
    // The statement's index, as the kept bytes count them.
    std::uint32_t statement = 0;
    // The count, and the statements of the body (a REPT of more stays in
    // the list).
    std::uint16_t iterations = 0;
    std::uint16_t statements = 0;
};
static_assert(sizeof(DroppedRepeat) == 8);

// Pass 1: a call whose expansion did nothing but keep bytes (see
// DroppedCall), or a REPT whose iterations did (see DroppedRepeat: its
// `iterations` then, the body's statements as the call's `statements`, and
// no text), with the steps it spent, its own and its expansion's or its
// iterations', for the dropped run it may join.
struct SettledCall {
    DroppedCall call;
    std::uint16_t iterations = 0;  // none for a call
    std::uint64_t steps = 0;
};

// The key of a top-level instruction statement, made without reading
// names before the statement ahead of it runs.
struct PreparedLine {
    const Statement* statement = nullptr;
    SettledKey key;
    // Whether the line is settled by that key. When it is not, the key
    // says whether it passed over a name, which settles it perhaps.
    bool settled = false;
};

struct SettledEncodings {
    SettledStream stream;
    // A new row wherever the settings differ from the row before.
    std::vector<SettledSettings> settings;
    // The messages of a pass-1 attempt, held aside.
    Diagnostics held = default_diagnostics();
    // Pass 1: the top-level statement being executed, and the index of the
    // last kept entry (none before the first).
    const Statement* running = nullptr;
    std::int64_t last_kept = -1;
    // The final pass: the chunk being read (its entries, where they end at
    // the latest, and the number of the chunk after it), the entry read
    // next (where its bytes start there and their count) and the statement
    // it belongs to, and the settings row in force.
    const std::uint8_t* read_data = nullptr;
    std::size_t read_end = 0;
    std::size_t read_chunk = 0;
    std::size_t read_at = 0;
    std::size_t read_count = 0;
    std::int64_t read_statement = -1;
    std::size_t settings_at = 0;
    // The settings row found to hold for the state, while only statements
    // whose bytes were kept (pass 1) or emitted again (the final pass) have
    // run since: they change no setting. Any other statement may.
    std::size_t confirmed_row = no_settled_row;
    // Set by the statement that kept or emitted its bytes.
    bool settled_running = false;
    // The statements whose operands pass 1 may give back (empty: none may),
    // one bit per statement that gave them back, and their number.
    std::span<Statement> releasable;
    std::vector<std::uint64_t> released;
    std::size_t released_count = 0;
    // Set when a step needed operands that were given back, and the runs
    // made so far where the next one must read them (pass_shortcuts.hpp):
    // handed on with the restart, or taken over by the run that goes on.
    bool released_needed = false;
    std::shared_ptr<PendingRuns> runs;
    // The statements taken out of the list, in list order, and how many of
    // them stand before the statements now run: a statement's index, as the
    // kept bytes and the given-back marks count them, is its place in the
    // list plus this shift.
    // Both grow in chunks: a copy to a larger array would stand beside the
    // old one at the end of pass 1, where the peak is.
    ChunkedList<DroppedRun, 12> dropped;
    std::int64_t index_shift = 0;
    // The branches among the dropped statements, in list order, and the
    // next one the final pass writes.
    ChunkedList<DroppedBranch, 12> dropped_branches;
    std::size_t next_dropped_branch = 0;
    // The labels of the dropped statements, in list order, and the next
    // one the final pass binds.
    ChunkedList<DroppedLabel, 12> dropped_labels;
    std::size_t next_dropped_label = 0;
    // The equates among the dropped statements, in list order, and the
    // next one the final pass runs.
    ChunkedList<DroppedEquate, 12> dropped_equates;
    std::size_t next_dropped_equate = 0;
    // The same for the DC statements among them.
    ChunkedList<DroppedData, 12> dropped_data;
    std::size_t next_dropped_data = 0;
    // And for the macro calls among them.
    ChunkedList<DroppedCall, 13> dropped_calls;
    std::size_t next_dropped_call = 0;
    // And for the REPT statements among them.
    ChunkedList<DroppedRepeat, 13> dropped_repeats;
    std::size_t next_dropped_repeat = 0;
    // Pass 1: whether calls are watched for the dropped runs (the caller
    // takes statements out of the list), and the calls of the statements
    // run since the caller last took some out, in order.
    bool watch_calls = false;
    std::vector<SettledCall> settled_calls;
    // Pass 1: the expansion of a watched macro call (see
    // watch_call_expansion), awaited from the call's start until the
    // expansion starts, then watched until it ends where it is made of
    // settled words, against the marks taken when it started.
    enum class CallExpansion : std::uint8_t { none, awaited, watched };
    CallExpansion call_expansion = CallExpansion::none;
    SettledListWatch call_expansion_marks;
    // Pass 1: the top-level branches and jumps of the statements run since
    // the caller last took some out, in order, whose label was defined
    // already but near or beyond a word displacement's reach where they
    // ran. The final pass could write none of them from a record: they
    // keep their statements.
    std::vector<const Statement*> far_branches;
    // Pass 1: the lines of expansions and REPT bodies whose bytes were made
    // as the final pass makes them, without a message there
    // (settle_expanded_instruction), so far. Pass 1 reports less than the
    // final pass: only these lines' bytes are known to be final.
    std::uint64_t final_expanded_lines = 0;
    // Pass 1: the keys of the top-level statement running and of the one
    // after it, each made before the statement ahead of it ran (see
    // prepare_settled_line).
    std::array<PreparedLine, 2> prepared;
    // Pass 1: one bit per record of the symbol table, by its reference
    // there, set while the symbol's definition in force is an EQU of a
    // number written out (see note_equate_definition).
    std::vector<std::uint64_t> constant_equates;
    // The symbols kept lines read, in statement order, and the first one
    // the final pass has not passed yet.
    ChunkedList<SettledName, 10> names;
    std::size_t names_at = 0;

    static constexpr std::size_t no_settled_row = static_cast<std::size_t>(-1);
};

// Makes the shortcuts' record of a state that has none yet.
void make_settled_record(PassState& state);

// The shortcuts' record of `state`, made where it has none yet; a state
// read only and without one reads an empty record.
inline SettledEncodings& settled_of(PassState& state) {
    if (state.shortcuts.settled == nullptr) [[unlikely]] {
        make_settled_record(state);
    }
    return *state.shortcuts.settled;
}
const SettledEncodings& empty_settled_record();
inline const SettledEncodings& settled_of(const PassState& state) {
    return state.shortcuts.settled != nullptr ? *state.shortcuts.settled : empty_settled_record();
}

// Whether pass 1 gave back the operands of the statement at `index`.
inline bool released_at(const SettledEncodings& settled, std::int64_t index) noexcept {
    const auto at = static_cast<std::uint64_t>(index);
    return index >= 0 && at / 64 < settled.released.size() &&
           ((settled.released[at / 64] >> (at % 64)) & 1) != 0;
}

// Whether the state encodes as it did under `row`.
bool settings_hold(const PassState& state, const SettledSettings& row);

// Whether every operand of the line is settled: registers, register lists,
// register addressing forms, and displacements and immediates written as
// numbers. Such a line reads no symbol and no location.
bool has_settled_operands(const InstructionStatement& line);

// After each top-level statement of pass 1 and of the final pass: a
// statement that did not keep or emit settled bytes voids the settings
// confirmation.
inline void end_settled_statement(SettledEncodings& settled) {
    if (!settled.settled_running) {
        settled.confirmed_row = SettledEncodings::no_settled_row;
    }
    settled.settled_running = false;
}

// Pass 1, after an EQU, SET or '=' defined `name`: `constant` when it is an
// EQU whose value is a number written out, which no layout and no place
// can change.
void note_equate_definition(PassState& state, std::string_view name, bool constant);

// Empties the record before pass 1.
void begin_settled_recording(SettledEncodings& settled);

// Pass 1, before the top-level statement ahead of `next` runs: the key of
// `next`, an instruction whose operands are in its record, is made now and
// settle_instruction_in_pass1 finds it at hand. What a key reads of a line
// without names is the statement's own: it holds until the list moves,
// after which forget_prepared_lines must be called.
void prepare_settled_line(PassState& state, const Statement& next);

inline void forget_prepared_lines(SettledEncodings& settled) noexcept {
    for (PreparedLine& line : settled.prepared) {
        line.statement = nullptr;
    }
}

// Pass 1, for the top-level instruction statement `statement` read as
// `line`: true when it was encoded in its final form and its bytes kept;
// false (nothing changed) when it takes its ordinary steps instead.
bool settle_instruction_in_pass1(PassState& state, const Statement& statement,
                                 const InstructionStatement& line, const Diagnostics& sink);

// Pass 1: what a top-level statement that may be a macro call, or a REPT,
// is watched against (see settle_call_in_pass1).
struct SettledCallWatch {
    SectionMarks sections;
    std::size_t records = 0;
    std::uint64_t suppressed = 0;
    std::uint64_t overflow = 0;
    std::size_t decisions = 0;
    std::size_t unique_ids = 0;
    std::uint64_t steps = 0;
    std::uint64_t executed = 0;
    std::uint64_t expansion_bytes = 0;
    std::uint64_t settled_lists = 0;
    std::uint32_t invocations = 0;
    bool had_error = false;
};

// Pass 1, before the top-level instruction or REPT statement `statement`
// runs: the watch, where calls are watched and the state lets a call's
// expansion or a REPT's iterations be a dropped run's bytes; none
// otherwise. A REPT is watched only where it has no label, a count written
// out of 2 to 65535 and a body of labelless instructions.
std::optional<SettledCallWatch> watch_settled_call(const PassState& state,
                                                   const Statement& statement,
                                                   const Diagnostics& sink);

// Pass 1, after it ran: when it was a macro call whose expansion ran as one
// settled list and did nothing else but count the expansion (no message, no
// other statement, nothing but bytes appended to the text section), its
// bytes are kept as its entry and the call noted in `settled_calls`. The
// same for a REPT each of whose iterations ran as one settled list and did
// nothing else but count the iteration.
void settle_call_in_pass1(PassState& state, const Statement& statement,
                          const SettledCallWatch& watch, const Diagnostics& sink);

// Before the final pass: the reading starts at the first entry.
void begin_settled_reading(SettledEncodings& settled);

// When pass 1 is done: its marks of constant equates go back before the
// layout allocates its arrays.
void release_pass1_marks(SettledEncodings& settled);

// The final pass: appends to `bytes` the bytes pass 1 kept for the
// statements from index `first` on, as next_settled_bytes would give them
// one by one, up to `end` or the first statement that kept none, emitting
// them into the text section whenever `bytes` holds `stretch` bytes or more
// (the rest stays in `bytes`). Returns the index after the last statement
// taken (`first` when that one kept none), or -1, with some of them perhaps
// emitted, when an entry cannot be emitted.
std::int64_t take_settled_stretch(PassState& state, std::int64_t first, std::int64_t end,
                                  std::vector<std::uint8_t>& bytes, std::size_t stretch);

// The final pass, for a top-level instruction statement that the typed
// entries would encode (no register alias, synonym or macro of its name):
// true when the bytes pass 1 kept for it were emitted.
bool emit_settled_instruction(PassState& state, const Statement& statement);

// The final pass: whether pass 1 kept bytes for `statement`, whatever the
// settings now. The reading moves on to its entry, as next_settled_bytes
// does. Operands are given back only for such a statement.
bool has_settled_entry(PassState& state, const Statement& statement);

// The bytes pass 1 kept for the statement at `index` of the statement list,
// when it kept some, the text section is current, the settings it kept
// them under hold and every symbol it read for them has the value it had
// then; empty otherwise. Taking them notes the references to those
// symbols, as encoding the line would. The reading moves on to that entry: the
// indexes asked for never go down. Nothing is emitted.
std::span<const std::uint8_t> next_settled_bytes(PassState& state, std::int64_t index);

// Whether the settings of the state let pass 1 give back operands: the
// final pass takes the typed path, reorders nothing and records no
// listing rows, so kept bytes stand for the operands there.
bool operands_may_be_given_back(const PassState& state);

// Whether pass 1 gave back the operands of `statement`.
bool operands_given_back(const PassState& state, const Statement& statement);

// After the final pass: the record's memory is returned.
void release_settled_encodings(SettledEncodings& settled);

// The indexes of the statements with kept bytes, in order.
std::vector<std::uint32_t> settled_statements(const SettledEncodings& settled);

}  // namespace asm_core
