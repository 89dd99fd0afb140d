#pragma once

// The layout tape: pass 1's record of where every statement put its bytes.
// Each recorded statement writes one entry per section whose position it
// moved, with the bytes it added, the alignment or end-address request
// behind them and the sizing slot the encoders captured (both kept in side
// lists: most entries have neither). Labels are recorded beside the
// entries. After pass 1 the tape checks itself against
// the sections and answers the layout queries of relaxation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/reloc_slot.hpp"
#include "asm-core/src/util/chunked_list.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm-core/src/util/small_page_allocator.hpp"

namespace asm_core {

struct SectionState;

// The key of a section on the tape: 0 text, 1 data, 2 bss, 3 + n for named
// section n.
using DestKey = std::uint8_t;

// Statement classes of an entry: 0 instructions, 1 data and space
// directives, 2 other statements, 3 the prologue (ORG move and the even
// alignment before code) of a statement.
inline constexpr std::uint8_t tape_class_instruction = 0;
inline constexpr std::uint8_t tape_class_data = 1;
inline constexpr std::uint8_t tape_class_other = 2;
inline constexpr std::uint8_t tape_class_prologue = 3;

// The slot index of an entry without a relaxation item.
inline constexpr std::uint32_t tape_no_slot = 0xFFFF'FFFFu;
// Destinations a tape holds at most: an entry keeps the index in 28 bits.
inline constexpr std::uint32_t tape_destination_limit = 1u << 28;

// The alignment or end-address request behind an entry's bytes. Few
// entries carry one, so requests live in a side list of the tape.
struct TapeLayoutRequest {
    std::uint32_t align = 0;        // alignment modulus, 0 = none
    std::uint32_t align_extra = 0;  // bytes after the padding
    std::uint32_t end_target = 0;   // address the entry must end at, 0 = none

    friend bool operator==(const TapeLayoutRequest&, const TapeLayoutRequest&) = default;
};

// The statement span of an entry with an item, kept in its slot: the span
// is only reported for items.
struct TapeSourceSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    friend bool operator==(const TapeSourceSpan&, const TapeSourceSpan&) = default;
};

// The tape's record of a slot: 32 bytes, where the encoders' RelocSlot takes
// 80, as a million-line program keeps a few hundred thousand. The fields
// relaxation reads stand in it whole (rung indexes and the PC offset are
// below 16: a nibble each), but for the target destination, which is read
// through tape_slot_target_destination; the name and the spans are
// narrowed (the name's start and length share a word). A slot the narrow
// fields cannot hold (a second or third name, a product or quotient, a
// numeric label, a long name or span, a name past 16 MiB of names, a
// target destination or named section past 255) is also kept whole in the
// tape's wide list, which its record names. The small fields are packed by
// hand, a byte per write, and read through accessors.
struct TapeSlot {
    std::int32_t constant = 0;
    std::int32_t addend = 0;
    std::int32_t target_entry = -1;
    // The first name's start in its low 24 bits and its length in the high
    // 8; of a wide slot: its index into the wide list.
    std::uint32_t first_name = 0;
    std::uint32_t source_start = 0;
    SlotRule rule;
    std::int8_t target_kind = slot_target_none;
    std::uint8_t rungs = 0;        // initial | pass 1 << 4
    std::uint8_t bounds = 0;       // floor | ceiling << 4
    std::uint8_t absolute_pc = 0;  // absolute-target rung | PC offset << 4
    std::uint8_t flags = 0;        // the RelocSlot flag bits, in their order, from bit 0
    // Reference kind (2 bits), pin eligibility, first name present, wide,
    // section kind (2 bits), long escape.
    std::uint8_t marks = slot_reference_none;
    std::uint8_t named_index = 0;
    std::uint8_t narrow_destination = 0;  // the target destination of a narrow slot
    std::uint8_t source_length = 0;
    std::uint8_t span_offset = 0;  // the slot span's start less the source's
    std::uint8_t span_length = 0;

    static constexpr std::uint8_t flag_value_item = 1u << 0;
    static constexpr std::uint8_t flag_force_last_rung = 1u << 1;
    static constexpr std::uint8_t flag_zero_ok = 1u << 2;
    static constexpr std::uint8_t flag_absolute_short_allowed = 1u << 3;
    static constexpr std::uint8_t flag_constant_address = 1u << 4;
    static constexpr std::uint8_t flag_product = 1u << 5;
    static constexpr std::uint8_t flag_absolute_veto = 1u << 6;
    static constexpr std::uint8_t flag_pc_relative_veto = 1u << 7;
    static constexpr std::uint8_t mark_pin = 1u << 2;
    static constexpr std::uint8_t mark_first = 1u << 3;
    static constexpr std::uint8_t mark_wide = 1u << 4;
    static constexpr unsigned section_shift = 5;
    static constexpr std::uint8_t section_mask = 3u;  // Text to Named: two bits
    static constexpr std::uint8_t mark_long_escape = 1u << 7;
    static constexpr unsigned name_length_shift = 24;
    static constexpr std::uint32_t name_start_mask = (1u << name_length_shift) - 1;

    std::uint32_t initial_rung() const noexcept { return rungs & 15u; }
    std::uint32_t pass1_rung() const noexcept { return rungs >> 4; }
    std::uint32_t floor() const noexcept { return bounds & 15u; }
    std::uint32_t ceiling() const noexcept { return bounds >> 4; }
    std::uint32_t absolute_target_rung() const noexcept { return absolute_pc & 15u; }
    std::uint32_t pc_offset() const noexcept { return absolute_pc >> 4; }
    std::uint8_t reference_kind() const noexcept { return marks & 3u; }
    SymSectionKind section_kind() const noexcept {
        return static_cast<SymSectionKind>((marks >> section_shift) & section_mask);
    }
    bool first_present() const noexcept { return (marks & mark_first) != 0; }
    bool wide() const noexcept { return (marks & mark_wide) != 0; }
    bool value_item() const noexcept { return (flags & flag_value_item) != 0; }
    bool zero_ok() const noexcept { return (flags & flag_zero_ok) != 0; }
    bool long_escape() const noexcept { return (marks & mark_long_escape) != 0; }
    bool constant_address() const noexcept { return (flags & flag_constant_address) != 0; }
    // Of a narrow slot: the first name's range in the name arena.
    std::uint32_t first_start() const noexcept { return first_name & name_start_mask; }
    std::uint32_t first_length() const noexcept { return first_name >> name_length_shift; }
    // Of a wide slot: its index into the wide list.
    std::uint32_t wide_index() const noexcept { return first_name; }
};
static_assert(sizeof(TapeSlot) == 32);

// A slot the narrow record cannot hold, whole, with its statement span.
struct TapeWideSlot {
    RelocSlot slot;
    TapeSourceSpan source;
};

// A request with the slot index of its entry: an entry with a request
// keeps its slot index here, so that one side index serves both.
struct TapeRequestRecord {
    TapeLayoutRequest request;
    std::uint32_t slot_index = tape_no_slot;
};

// One entry per section a statement part moved, except that instruction
// bytes without a slot or request which continue the last entry's bytes in
// its destination extend that entry: a program's plain lines between its
// labels and branches make one entry, and the plain lines after a branch
// or jump join the branch's entry as its tail. An entry is 16 bytes. Its
// section is its destination's. Whether a label or equate was defined
// before the entry is answered by the entry's index (labels record the
// entry count at their definition). The slot and the request are read
// through the accessors below; the size pass 1 recorded through
// tape_entry_recorded_size; the item's own bytes, without the tail,
// through tape_entry_tail.
struct TapeEntry {
    std::int32_t location = 0;  // address of the first byte in pass 1
    std::int32_t size = 0;      // rewritten only through resize_tape_entries
    std::uint32_t destination : 28 = 0;
    // The entry's slot stands for its first bytes only: pass 1 wrote the
    // item at the size of its pass-1 rung, and plain instruction bytes
    // follow it. Only an entry with a slot and no request has one.
    std::uint32_t item_tail : 1 = 0;
    std::uint32_t statement_class : 2 = 0;
    std::uint32_t has_request : 1 = 0;  // side indexes LayoutTape::requests
    // Into LayoutTape::slots (tape_no_slot: none), or into requests.
    std::uint32_t side = tape_no_slot;
};
static_assert(sizeof(TapeEntry) == 16);

// The size pass 1 recorded for an entry whose size the layout rewrote (a
// reservation sized again once its count was known). Few entries have one,
// so the entries do not all carry a second size.
struct TapeResize {
    std::uint32_t entry = 0;
    std::int32_t recorded_size = 0;

    friend bool operator==(const TapeResize&, const TapeResize&) = default;
};

struct TapeDestination {
    SymSectionKind section_kind = SymSectionKind::Text;  // a built-in one or Named
    std::uint16_t named_index = 0;
    std::int32_t base = 0;
    std::uint32_t first_entry = 0;
    std::uint8_t absolute = 1;
};

// 20 bytes, one per label of the program. The label's section is its
// destination's (tape_label_section).
struct TapeLabel {
    std::uint32_t name_start = 0;
    std::uint32_t name_length = 0;
    std::uint32_t destination = 0;
    std::uint32_t entry = 0;  // the label stands at the start of this entry
    std::int32_t value = 0;
};
static_assert(sizeof(TapeLabel) == 20);

// A switch into a section, searched from the end for the last switch into
// a section.
struct TapeSectionSwitch {
    SymSectionKind section_kind = SymSectionKind::Text;  // a built-in one or Named
    std::uint16_t named_index = 0;
    std::uint32_t location = 0;
    std::uint32_t entry_count = 0;
    std::uint8_t flag = 0;  // 0 when appended
};

// One endpoint of an equate that follows the layout: a position on the tape
// (a section kind with its location and the entry count there) or a name.
inline constexpr std::int16_t tape_term_name = -1;
struct TapeEquateTerm {
    std::int16_t kind = tape_term_name;  // section kind of a position
    std::uint16_t named_index = 0;
    std::uint32_t value = 0;  // the position's pass-1 location
    std::uint32_t entry = 0;  // entries recorded before the position
    std::int32_t coefficient = 1;
    std::string name;

    friend bool operator==(const TapeEquateTerm&, const TapeEquateTerm&) = default;
};

// An equate the relayout rounds re-derive:
// offset + first coefficient x first term + second coefficient x second.
struct TapeEquate {
    std::string name;
    TapeEquateTerm first;
    std::optional<TapeEquateTerm> second;
    std::uint32_t destination = 0;  // of a position first term
    // The binder may follow an alias (one term, coefficient 1) to its term.
    bool alias = false;
    std::int32_t offset = 0;

    friend bool operator==(const TapeEquate&, const TapeEquate&) = default;
};

// The rung relaxation chose for each entry, an index below 16: a byte each,
// as the list stands beside the tape from relaxation until pass 2.
using TapeRungs = std::vector<std::uint8_t>;

// (PC, location) pairs of text, data, bss, then every named section.
using SectionPositions = std::vector<std::uint32_t>;

// How far one section's PC moved over a statement.
struct SectionDelta {
    SymSectionKind section_kind = SymSectionKind::Text;
    std::uint16_t named_index = 0;
    std::uint32_t location = 0;  // address before
    std::uint32_t old_pc = 0;
    std::uint32_t delta = 0;  // PC after minus PC before
};

// Pass 1 reserves room for about one entry per line, and fills a part of it
// that only the source decides.
using TapeEntries = std::vector<TapeEntry, SmallPageAllocator<TapeEntry>>;

using TapeLabels = std::vector<TapeLabel, SmallPageAllocator<TapeLabel>>;

// How far pass 1 has run through the statements it was given (`total`, one
// per line): the entries recorded so far then tell how far they will reach.
struct TapeFillProgress {
    std::size_t ran = 0;
    std::size_t total = 0;  // 0: unknown
};

struct LayoutTape {
    TapeEntries entries;
    TapeFillProgress progress;
    // The large page of the entries' room that starts here is the next whose
    // kind of pages is settled (see `settle_entry_pages`); `pages_room` is
    // the room that was for.
    std::size_t pages_settled = 0;
    const void* pages_room = nullptr;
    std::vector<TapeResize> resized;  // by entry index, one per rewritten entry
    // The slots with a target, in entry order. In chunks of 1,024: the list
    // grows without moving what it holds or keeping room for twice its
    // size, and a large chunk wastes none of an allocation size class, as a
    // deque's 480-byte blocks of these records do.
    ChunkedList<TapeSlot, 10> slots;
    std::vector<TapeWideSlot> wide_slots;  // named by the wide records of slots
    std::vector<TapeRequestRecord> requests;
    std::vector<TapeDestination> destinations;
    // The first live_labels are current. Reserved for a label per entry
    // the pass reserved, filled as far as the source decides.
    TapeLabels labels;
    std::vector<TapeSectionSwitch> section_switches;
    std::vector<TapeEquate> equates;
    NameMap<std::uint32_t> latest_equate;  // name to its last equate record
    std::string names;
    std::vector<SectionPositions> snapshots;  // one per statement nesting depth
    std::vector<SectionDelta> delta_scratch;  // the moves of the statement being recorded
    std::uint64_t live_labels = 0;
    std::uint64_t depth = 0;
    // The entry count a record last named (tape_entry_boundary): the entry
    // before it is not extended.
    std::uint32_t boundary = 0;
    // Set while the instruction statement being recorded has not taken its
    // snapshot (record_prologue_owing_snapshot).
    bool snapshot_owed = false;
};

// The entry count here, for a record that names the position by it (a
// label, a numeric label, an equate term, a section switch, a reservation,
// a journal context): the next entry starts here rather than extending the
// one before, so that the count stays a boundary between entries.
inline std::uint32_t tape_entry_boundary(LayoutTape& tape) noexcept {
    tape.boundary = static_cast<std::uint32_t>(tape.entries.size());
    return tape.boundary;
}

// A branch whose word form pass 2 must keep.
struct WordBranchRecord {
    DestKey key = 0;
    std::uint32_t offset = 0;
    std::uint32_t span_start = 0;
    std::uint32_t span_end = 0;

    friend bool operator==(const WordBranchRecord&, const WordBranchRecord&) = default;
};

// The record at this section key and offset in a list sorted by both, or
// null (a binary search).
const WordBranchRecord* find_word_branch_record(std::span<const WordBranchRecord> records,
                                                DestKey key, std::uint32_t offset);

// Every slot reader asks for the target kind first, so an entry without an
// item reads as this slot.
inline constexpr RelocSlot tape_no_item_slot{};
inline constexpr TapeSlot tape_no_kept_slot{};

// The entry's index into LayoutTape::slots; tape_no_slot when it has none.
inline std::uint32_t tape_entry_slot_index(const LayoutTape& tape,
                                           const TapeEntry& entry) noexcept {
    return entry.has_request != 0 ? tape.requests[entry.side].slot_index : entry.side;
}
// The entry's slot as the tape keeps it, for the readers of the fields that
// stand in it whole; tape_no_kept_slot when it has none.
inline const TapeSlot& tape_entry_kept_slot(const LayoutTape& tape,
                                            const TapeEntry& entry) noexcept {
    const std::uint32_t index = tape_entry_slot_index(tape, entry);
    return index == tape_no_slot ? tape_no_kept_slot : tape.slots[index];
}
// The destination of the slot's target: the narrow record holds it in a
// byte, a wide slot in its whole copy.
inline std::uint32_t tape_slot_target_destination(const LayoutTape& tape,
                                                  const TapeSlot& kept) noexcept {
    return kept.wide() ? tape.wide_slots[kept.wide_index()].slot.target_destination
                       : kept.narrow_destination;
}
// The entry's slot with every field as the encoders recorded it (and the
// binder changed it); tape_no_item_slot when it has none.
RelocSlot tape_entry_slot(const LayoutTape& tape, const TapeEntry& entry) noexcept;
// Gives the entry the slot; a slot without a target leaves it with none. An
// entry that had a slot keeps its statement span.
void set_tape_entry_slot(LayoutTape& tape, TapeEntry& entry, const RelocSlot& slot);
// The same with the statement span of the slot.
void set_tape_entry_slot(LayoutTape& tape, TapeEntry& entry, const RelocSlot& slot,
                         TapeSourceSpan source);
// Changes the slot of an entry that has one (a slot without a target
// included), keeping its statement span.
void replace_tape_entry_slot(LayoutTape& tape, const TapeEntry& entry, const RelocSlot& slot);
// For a reader that rewrites every slot (the binder): the slot a kept record
// holds, with every field; and the slot given back by its index into
// LayoutTape::slots (a slot without a target included), keeping its
// statement span, without the entry's lookups.
RelocSlot tape_slot_at(const LayoutTape& tape, const TapeSlot& kept) noexcept;
void rewrite_tape_slot(LayoutTape& tape, std::uint32_t index, const RelocSlot& slot);
// The binder's rewrite: `slot` is the one tape_slot_at gave for `index` with
// only its target, constant, addend and rungs changed, and (of a slot kept
// whole) its names. A narrow record takes those fields in place, without
// being packed again.
void rebind_tape_slot(LayoutTape& tape, std::uint32_t index, const RelocSlot& slot);

// The statement span of an entry with an item; an empty span otherwise.
TapeSourceSpan tape_entry_source(const LayoutTape& tape, const TapeEntry& entry) noexcept;

inline constexpr TapeLayoutRequest tape_no_layout_request{};

// Whether the entry's bytes follow an alignment or end-address request.
inline bool tape_entry_has_request(const TapeEntry& entry) noexcept {
    return entry.has_request != 0;
}
// The entry's request; all zero when it has none.
inline const TapeLayoutRequest& tape_entry_request(const LayoutTape& tape,
                                                   const TapeEntry& entry) noexcept {
    return entry.has_request == 0 ? tape_no_layout_request : tape.requests[entry.side].request;
}
// Gives the entry the request; an all-zero request leaves it with none.
void set_tape_entry_request(LayoutTape& tape, TapeEntry& entry, const TapeLayoutRequest& request);

// The size pass 1 recorded for entry `index`.
std::int32_t recorded_size_of_resized(const LayoutTape& tape, std::uint32_t index) noexcept;
inline std::int32_t tape_entry_recorded_size(const LayoutTape& tape, std::uint32_t index) noexcept {
    return tape.resized.empty() ? tape.entries[index].size : recorded_size_of_resized(tape, index);
}

// The plain bytes after the item of entry `index`, which do not change
// with its rung (0 for an entry without an item tail): what the entry's
// size holds past the item's own bytes, at every rung. The second form
// serves an entry with one.
std::uint32_t tape_entry_tail_of_item(const LayoutTape& tape, std::uint32_t index) noexcept;
inline std::uint32_t tape_entry_tail(const LayoutTape& tape, std::uint32_t index) noexcept {
    return tape.entries[index].item_tail == 0 ? 0 : tape_entry_tail_of_item(tape, index);
}

// The recorded sizes for a walk over the entries in increasing index: one
// comparison per entry, and a step along the resized list at each of its
// entries, instead of a search per entry.
class RecordedSizeWalk {
public:
    explicit RecordedSizeWalk(const LayoutTape& tape) noexcept
        : next_(tape.resized.data()), end_(tape.resized.data() + tape.resized.size()) {
        settle(0);
    }

    // Entry `index` (at least the index asked for before).
    std::int32_t at(std::uint32_t index, const TapeEntry& entry) noexcept {
        if (index < next_entry_) {
            return entry.size;
        }
        settle(index);
        return next_ != end_ && next_->entry == index ? next_->recorded_size : entry.size;
    }

private:
    void settle(std::uint32_t index) noexcept {
        while (next_ != end_ && next_->entry < index) {
            ++next_;
        }
        next_entry_ = next_ != end_ ? next_->entry : UINT32_MAX;
    }

    const TapeResize* next_;
    const TapeResize* end_;
    std::uint32_t next_entry_ = UINT32_MAX;  // the entry of `next_`; none: past every index
};

// The kept slots for a walk over the entries in increasing index.
class KeptSlotWalk {
public:
    explicit KeptSlotWalk(const LayoutTape& tape) noexcept : tape_(tape) {}

    // The slot of `entry`; tape_no_kept_slot when it has none.
    const TapeSlot& at(const TapeEntry& entry) const noexcept {
        return tape_entry_kept_slot(tape_, entry);
    }

private:
    const LayoutTape& tape_;
};

struct TapeEntrySize {
    std::uint32_t entry = 0;
    std::int32_t size = 0;
};
// Gives the entries their new sizes (indexes below the entry count), keeping
// the size pass 1 recorded for each entry rewritten the first time. Returns
// whether any size changed.
bool resize_tape_entries(LayoutTape& tape, std::span<const TapeEntrySize> sizes);

// Empties the recorded lists before a run of pass 1; the snapshot buffers
// are kept.
void clear_layout_tape(LayoutTape& tape);
// Once the layout is final: gives back the memory of the labels, their
// names, the equates and the snapshot buffers, which nothing reads after
// the last relayout round. The entries, slots and requests stay for the
// proofs taken from them.
void release_tape_labels(LayoutTape& tape);

DestKey dest_key_of(SymSectionKind section_kind, std::uint16_t named_index);
// The section an entry was recorded in is its destination's.
inline const TapeDestination& tape_entry_destination(const LayoutTape& tape,
                                                     const TapeEntry& entry) noexcept {
    return tape.destinations[entry.destination];
}
DestKey tape_entry_key(const LayoutTape& tape, const TapeEntry& entry);
// The key of the section that receives output now.
DestKey current_dest_key(const SectionState& sections);

// The class of a statement kind's entries (the prologue class is the
// tape's own).
std::uint8_t tape_statement_class(std::uint8_t statement_kind) noexcept;

// Recording of one statement: the caller raises depth, begins, runs the
// prologue, records it, runs the statement, records the body, lowers depth.
// The alignment request is what the statement left pending; it is consumed.
struct TapeAlignmentRequest {
    std::uint32_t modulus = 0;  // 0 = none
    std::uint32_t extra = 0;
};
void begin_tape_statement(LayoutTape& tape, const SectionState& sections);
void record_statement_prologue(LayoutTape& tape, SectionState& sections, std::uint32_t start,
                               std::uint32_t end);

// The same steps for a statement whose prologue can move the current section
// only (any but ORG): the caller keeps the current section's position
// before the prologue instead of beginning, and the prologue is recorded
// from it.
struct TapeCurrentPosition {
    std::uint32_t pc = 0;
    std::uint32_t location = 0;
};
TapeCurrentPosition tape_current_position(const SectionState& sections);
void record_current_prologue(LayoutTape& tape, SectionState& sections, std::uint32_t start,
                             std::uint32_t end, TapeCurrentPosition before);
void record_statement_body(LayoutTape& tape, SectionState& sections, std::uint8_t statement_class,
                           std::uint32_t start, std::uint32_t end, bool force,
                           TapeAlignmentRequest alignment);

// An instruction statement, whose bytes pass 1 may keep, takes its snapshot
// only when its body turns out to need one: its prologue is recorded as
// record_current_prologue records it, with the snapshot owed. The body
// takes it (take_owed_snapshot) before any step that may move a section
// other than by appending the kept bytes; a line whose bytes were kept
// takes none and is recorded by record_appended_body. Returns the current
// section's position after the prologue, where the body starts.
TapeCurrentPosition record_prologue_owing_snapshot(LayoutTape& tape, SectionState& sections,
                                                   std::uint32_t start, std::uint32_t end,
                                                   TapeCurrentPosition before);
void take_owed_snapshot(LayoutTape& tape, const SectionState& sections);

// The body of an instruction statement that still owes its snapshot, having
// only appended bytes to the current section (from `body_start`) and taken
// one slot at most: its entry is recorded from that position alone, as
// record_statement_body records it after finding every other section where
// it was, and true. False (nothing recorded) when the statement needs that
// record after all (two slots are captured or an end target waits).
bool record_appended_body(LayoutTape& tape, SectionState& sections, std::uint32_t start,
                          std::uint32_t end, TapeCurrentPosition body_start);
// For such a statement that needs record_statement_body: the snapshot as
// it was owed, with the current section where it stood at `body_start` (no
// other section has moved since).
void take_owed_snapshot_at(LayoutTape& tape, const SectionState& sections,
                           TapeCurrentPosition body_start);

void record_tape_label(LayoutTape& tape, std::string_view name, SymSectionKind section_kind,
                       std::uint16_t named_index, std::int32_t value);
// A new chunk of a section (ORG).
void push_section_event(LayoutTape& tape, SymSectionKind section_kind, std::uint16_t named_index,
                        std::int32_t base, std::uint8_t absolute);

// Records an equate that follows labels or the location counter. A name
// first term that names an earlier plain alias of a position takes that
// position instead. A record equal to the name's last one is not repeated.
void record_tape_equate(LayoutTape& tape, std::string_view name, TapeEquateTerm first,
                        std::optional<TapeEquateTerm> second, std::int32_t offset);
// A nameless slot whose known target `target` was written as `name` (whose
// value is `name_value`) plus a constant, where the name is an equate of
// the location counter plus a constant (`name equ *-2`) in force and made in
// the slot's section: the slot is anchored at the location the equate read
// `*` at, with the rest as its addend, and true. Its target then keeps its
// distance to the place the equate was made, which the layout moves like
// any other, rather than to whatever entry the address fell in (the middle
// of an item that may grow, or before the start of the section). False,
// with the slot untouched, otherwise.
bool anchor_slot_at_equate(const LayoutTape& tape, RelocSlot& slot, std::string_view name,
                           std::int64_t name_value, std::int64_t target);
// Removes every label record of those names, keeping the order of the
// others.
void forget_tape_labels(LayoutTape& tape, const NameSet& names);

std::string_view tape_label_name(const LayoutTape& tape, const TapeLabel& label);
// The section the label was defined in: its destination's. The named index
// means something for a named section only.
struct TapeLabelSection {
    SymSectionKind section_kind = SymSectionKind::Text;
    std::uint16_t named_index = 0;
};
TapeLabelSection tape_label_section(const LayoutTape& tape, const TapeLabel& label);

// After pass 1: none, or what disagrees between the tape and the sections.
std::optional<std::string> check_tape_consistency(const LayoutTape& tape,
                                                  const SectionState& sections);

// Layout queries. An entry past the end of the rung list counts as rung 0.
std::vector<std::uint32_t> entry_sizes_for_rungs(const LayoutTape& tape,
                                                 const TapeRungs& rungs);
std::vector<std::int32_t> destination_bases(const LayoutTape& tape,
                                            const std::vector<std::uint32_t>& sizes);
// The entry sizes of `rungs` with the destination bases they give, from one
// walk over the entries, and the sums behind the bases: a caller that knows
// how much each destination grew since finds the new bases without a walk.
struct TapeLayoutSizes {
    std::vector<std::uint32_t> sizes;     // per entry
    std::vector<std::int32_t> bases;      // per destination
    std::vector<std::uint32_t> totals;    // per destination: its entry sizes summed
    std::vector<std::uint32_t> recorded;  // per destination: the sizes pass 1 recorded, summed
};
TapeLayoutSizes entry_sizes_and_bases(const LayoutTape& tape,
                                      const TapeRungs& rungs);
// The bases of destinations whose entries now sum to `totals` and summed to
// `recorded` in pass 1 (32-bit wrapping sums).
std::vector<std::int32_t> destination_bases_of_totals(const LayoutTape& tape,
                                                      std::span<const std::uint32_t> totals,
                                                      std::span<const std::uint32_t> recorded);
// Also called the size decisions of a relaxed layout. `sizes` are the
// entry sizes of `rungs`, where the caller holds them already.
std::vector<WordBranchRecord> word_branch_list(const LayoutTape& tape,
                                               const TapeRungs& rungs);
std::vector<WordBranchRecord> word_branch_list(const LayoutTape& tape,
                                               const TapeRungs& rungs,
                                               const std::vector<std::uint32_t>& sizes);

} // namespace asm_core
