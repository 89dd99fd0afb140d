#include "asm-core/src/layout/layout_tape.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/util/shortcuts.hpp"
#include "host/src/page_mapping.hpp"

namespace asm_core {

namespace {

[[noreturn]] void tape_fault(const std::string& text) {
    fmt::print(stderr, "internal error: {}\n", text);
    std::abort();
}

// Three snapshots per recorded statement: the list is sized once and
// written in place rather than grown pair by pair.
void snapshot_section_positions(const SectionState& sections, SectionPositions& out) {
    const std::size_t size = 2 * (3 + sections.named_sections.size());
    if (out.size() != size) {
        out.resize(size);
    }
    std::uint32_t* at = out.data();
    auto put = [&at](const Section& section) {
        std::uint32_t pc = section_pc(section);
        at[0] = pc;
        at[1] = pc + section.base;
        at += 2;
    };
    put(sections.text);
    put(sections.data);
    put(sections.bss);
    for (const NamedSection& named : sections.named_sections) {
        put(named.section);
    }
}

// The section of a (PC, location) pair of a snapshot.
const Section& section_of_pair(const SectionState& sections, std::size_t pair) {
    switch (pair) {
    case 0: return sections.text;
    case 1: return sections.data;
    case 2: return sections.bss;
    default: return sections.named_sections[pair - 3].section;
    }
}

// The section delta of a (PC, location) pair that moved.
SectionDelta delta_of_pair(std::size_t pair, std::uint32_t old_location, std::uint32_t old_pc,
                           std::uint32_t new_pc) {
    SectionDelta delta;
    if (pair < 3) {
        delta.section_kind = sym_section_kind_of(builtin_sections[pair]);
    } else {
        delta.section_kind = SymSectionKind::Named;
        delta.named_index = static_cast<std::uint16_t>(pair - 3);
    }
    delta.location = old_location;
    delta.old_pc = old_pc;
    delta.delta = new_pc - old_pc;
    return delta;
}

// Calls `moved` with the delta of every section that moved since
// `snapshot`, in section order. With `Advance` the snapshot then holds the
// present positions: the same as taking a fresh snapshot, comparing and
// keeping it, without writing one aside. A section the snapshot does not
// know yet (named since) moved from 0. The built-in sections are read
// directly: most statements move one of them and no other.
template <bool Advance, typename Moved>
void visit_section_moves(const SectionState& sections, SectionPositions& snapshot,
                         Moved&& moved) {
    const std::size_t pairs = 3 + sections.named_sections.size();
    if (Advance && snapshot.size() != 2 * pairs) {
        // The pairs added read as zero, as unknown ones do.
        snapshot.resize(2 * pairs);
    }
    const std::size_t known = std::min(snapshot.size() / 2, pairs);
    std::uint32_t* at = snapshot.data();
    const auto visit = [&](std::size_t pair, const Section& section) {
        const std::uint32_t new_pc = section_pc(section);
        if (new_pc != at[2 * pair]) {
            moved(delta_of_pair(pair, at[2 * pair + 1], at[2 * pair], new_pc));
        }
        if constexpr (Advance) {
            at[2 * pair] = new_pc;
            at[2 * pair + 1] = new_pc + section.base;
        }
    };
    if (known >= 3) {
        visit(0, sections.text);
        visit(1, sections.data);
        visit(2, sections.bss);
        for (std::size_t pair = 3; pair < known; ++pair) {
            visit(pair, sections.named_sections[pair - 3].section);
        }
    } else {
        for (std::size_t pair = 0; pair < known; ++pair) {
            visit(pair, section_of_pair(sections, pair));
        }
    }
    for (std::size_t pair = known; pair < pairs; ++pair) {
        const std::uint32_t new_pc = section_pc(section_of_pair(sections, pair));
        if (new_pc != 0) {
            moved(delta_of_pair(pair, 0, 0, new_pc));
        }
    }
}

// The moves of every section since `snapshot` into `deltas` (cleared first,
// so that the tape's one list is reused), without advancing the snapshot.
void section_deltas_since(const SectionState& sections, SectionPositions& snapshot,
                          std::vector<SectionDelta>& deltas) {
    deltas.clear();
    visit_section_moves<false>(sections, snapshot,
                               [&deltas](const SectionDelta& delta) { deltas.push_back(delta); });
}

bool same_section(SymSectionKind kind_a, std::uint16_t index_a, SymSectionKind kind_b,
                  std::uint16_t index_b) {
    return kind_a == kind_b && (kind_a != SymSectionKind::Named || index_a == index_b);
}

void push_destination(LayoutTape& tape, const TapeDestination& destination) {
    if (tape.destinations.size() >= tape_destination_limit) {
        tape_fault("layout tape destination count beyond what an entry can name");
    }
    tape.destinations.push_back(destination);
}

std::uint32_t search_or_create_destination(LayoutTape& tape, SymSectionKind kind,
                                           std::uint16_t index, std::int32_t base) {
    for (std::size_t i = tape.destinations.size(); i > 0; --i) {
        const TapeDestination& destination = tape.destinations[i - 1];
        if (same_section(destination.section_kind, destination.named_index, kind, index)) {
            return static_cast<std::uint32_t>(i - 1);
        }
    }
    push_destination(tape, {kind, index, base, static_cast<std::uint32_t>(tape.entries.size()), 1});
    return static_cast<std::uint32_t>(tape.destinations.size() - 1);
}

// Nearly every entry goes to the latest destination: it is tested before
// the search.
inline std::uint32_t find_or_create_destination(LayoutTape& tape, SymSectionKind kind,
                                                std::uint16_t index, std::int32_t base) {
    if (!tape.destinations.empty()) {
        const TapeDestination& last = tape.destinations.back();
        if (same_section(last.section_kind, last.named_index, kind, index)) {
            return static_cast<std::uint32_t>(tape.destinations.size() - 1);
        }
    }
    return search_or_create_destination(tape, kind, index, base);
}

struct EntryRequest {
    std::uint8_t statement_class = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    SymSectionKind section_kind = SymSectionKind::Text;
    std::uint16_t named_index = 0;
    std::uint32_t location = 0;
    std::uint32_t size = 0;
    const RelocSlot* slot = nullptr;
    std::uint32_t end_target = 0;
    TapeAlignmentRequest alignment;
};

// Whether `size` plain instruction bytes at `location` of `destination`
// continue the last entry's bytes there, with nothing between them.
inline bool continues_last(const TapeEntry& last, std::uint32_t destination,
                           std::uint32_t location, std::uint32_t size) {
    return last.destination == destination && last.statement_class == tape_class_instruction &&
           last.has_request == 0 && last.size > 0 &&
           static_cast<std::uint32_t>(last.location) + static_cast<std::uint32_t>(last.size) ==
               location &&
           size <= 0x4000'0000u && static_cast<std::uint32_t>(last.size) <= 0x4000'0000u - size;
}

// Instruction bytes with nothing of their own (no slot, no request) that
// continue the last entry's instruction bytes in its destination, with no
// record naming the count between them, extend that entry: no reader can
// tell the two apart. Neither part moves in the layout, an index names the
// start of the run only, and a position inside it is bound to the run with
// its offset.
// The run test itself, for `size` plain instruction bytes (at least one) at
// `location` of `destination`.
inline bool extend_run(LayoutTape& tape, std::uint32_t destination, std::uint32_t location,
                       std::uint32_t size) {
    if (tape.entries.size() <= tape.boundary) {
        return false;
    }
    TapeEntry& last = tape.entries.back();
    if (last.side != tape_no_slot || !continues_last(last, destination, location, size)) {
        return false;
    }
    last.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(last.size) + size);
    return true;
}

// The same bytes after an entry with a slot and no request join it as the
// item's tail: they move with the entry's end as the item grows, and a
// position among them is bound to that end. The entry takes them when it
// holds a tail already, or holds the item alone, at the size of the rung
// pass 1 wrote (so that the tail is what lies past that size).
bool extend_item_tail(LayoutTape& tape, std::uint32_t destination, std::uint32_t location,
                      std::uint32_t size) {
    if (tape.entries.size() <= tape.boundary) {
        return false;
    }
    TapeEntry& last = tape.entries.back();
    if (last.side == tape_no_slot || !continues_last(last, destination, location, size)) {
        return false;
    }
    if (last.item_tail == 0) {
        const TapeSlot& slot = tape.slots[last.side];
        if (slot.rule == nullptr ||
            static_cast<std::uint32_t>(last.size) != rung_size(*slot.rule, slot.pass1_rung())) {
            return false;
        }
        last.item_tail = 1;
    }
    last.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(last.size) + size);
    return true;
}

inline bool extend_last_entry(LayoutTape& tape, const EntryRequest& request,
                              std::uint32_t destination) {
    if (request.statement_class != tape_class_instruction || request.slot != nullptr ||
        request.alignment.modulus != 0 || request.end_target != 0 || request.size == 0) {
        return false;
    }
    return extend_run(tape, destination, request.location, request.size) ||
           extend_item_tail(tape, destination, request.location, request.size);
}

// The entries' room is held in system pages, each faulted on its own as the
// entries fill it, so that the room past the last entry costs nothing. A
// fault is dear, though, and most of the room filled is filled whole: where
// the entries recorded so far, for the part of the source run so far, say
// that they will fill the next large page of the room and more, that page
// is offered as a large page before the entries reach it (half a large page
// before). The large page the entries end in stays in system pages.
void settle_entry_pages(LayoutTape& tape) {
    constexpr std::size_t page = host::large_page_bytes;
    const std::size_t room = tape.entries.capacity() * sizeof(TapeEntry);
    if (tape.entries.data() != tape.pages_room) {
        tape.pages_room = tape.entries.data();
        // The first large page is touched at once; a room smaller than a
        // large page shares the allocator's pages.
        tape.pages_settled = room < page ? SIZE_MAX : page;
    }
    const std::size_t filled = tape.entries.size() * sizeof(TapeEntry);
    while (filled + page / 2 > tape.pages_settled) {
        const std::size_t next = tape.pages_settled;
        if (next + page <= room && tape.progress.ran != 0 && tape.progress.total != 0 &&
            shortcut_enabled(Shortcut::LargePages)) {
            const double reach = static_cast<double>(filled) *
                                 static_cast<double>(tape.progress.total) /
                                 static_cast<double>(tape.progress.ran);
            // An eighth of a large page to spare: an estimate that the fill
            // ends just past the page is not taken on trust.
            if (reach >= static_cast<double>(next + page + page / 8)) {
                host::offer_large_pages(reinterpret_cast<unsigned char*>(tape.entries.data()) + next,
                                        page);
            }
        }
        tape.pages_settled = next + page;
    }
}

void push_tape_entry(LayoutTape& tape, const EntryRequest& request) {
    const std::uint32_t destination = find_or_create_destination(
        tape, request.section_kind, request.named_index, static_cast<std::int32_t>(request.location));
    if (extend_last_entry(tape, request, destination)) {
        return;
    }
    TapeEntry entry;
    // Most entries carry no request: a fresh entry without one is left alone.
    if (request.alignment.modulus != 0 || request.end_target != 0) {
        set_tape_entry_request(
            tape, entry, {request.alignment.modulus, request.alignment.extra, request.end_target});
    }
    if (request.slot != nullptr) {
        set_tape_entry_slot(tape, entry, *request.slot, {request.start, request.end});
    }
    entry.location = static_cast<std::int32_t>(request.location);
    entry.destination = destination;
    entry.size = static_cast<std::int32_t>(request.size);
    entry.statement_class = request.statement_class;
    // The pass reserves one entry per parsed statement and an eighth more;
    // macro and repeat bodies can run past that. Growing by half instead of
    // doubling keeps the unused room at the end of the pass smaller.
    if (tape.entries.size() == tape.entries.capacity()) {
        tape.entries.reserve(tape.entries.size() + tape.entries.size() / 2 + 16);
    }
    back_next_stretch(tape.entries);
    tape.entries.push_back(entry);
    if (tape.entries.size() * sizeof(TapeEntry) + host::large_page_bytes / 2 > tape.pages_settled ||
        tape.entries.data() != tape.pages_room) [[unlikely]] {
        settle_entry_pages(tape);
    }
}

// The entry of a statement that moved only the section of `delta`, by the
// bytes it appended there, with the captured slot when it has a target in
// that section (as the entries of every section's move take it).
void push_moved_section_entry(LayoutTape& tape, std::uint8_t statement_class, std::uint32_t start,
                              std::uint32_t end, const SectionDelta& delta,
                              const RelocSlot* slot = nullptr) {
    EntryRequest request;
    request.statement_class = statement_class;
    request.start = start;
    request.end = end;
    request.section_kind = delta.section_kind;
    request.named_index = delta.named_index;
    request.location = delta.location;
    request.size = delta.delta;
    if (slot != nullptr && slot->target_kind != slot_target_none &&
        same_section(slot->section_kind, slot->named_index, delta.section_kind,
                     delta.named_index)) {
        request.slot = slot;
    }
    push_tape_entry(tape, request);
}

// One entry per changed section, in the order the moves are offered; the
// item goes to the entry of its own section. A pending alignment with no
// bytes in the current section still leaves a zero-size entry carrying it
// (`finish`).
class SectionDeltaEntries {
public:
    SectionDeltaEntries(LayoutTape& tape, const EntryRequest& request, const RelocSlot* slot)
        : tape_(tape), request_(request), slot_(slot) {}

    void operator()(const SectionDelta& delta) {
        EntryRequest one = request_;
        one.section_kind = delta.section_kind;
        one.named_index = delta.named_index;
        one.location = delta.location;
        one.size = delta.delta;
        one.slot = nullptr;
        if (slot_ != nullptr && slot_->target_kind != slot_target_none &&
            same_section(slot_->section_kind, slot_->named_index, delta.section_kind,
                         delta.named_index)) {
            one.slot = slot_;
        }
        if (same_section(delta.section_kind, delta.named_index, request_.section_kind,
                         request_.named_index)) {
            current_changed_ = true;
        }
        push_tape_entry(tape_, one);
    }

    void finish() {
        if (request_.alignment.modulus != 0 && !current_changed_) {
            EntryRequest marker = request_;
            marker.size = 0;
            marker.slot = nullptr;
            marker.end_target = 0;
            push_tape_entry(tape_, marker);
        }
    }

private:
    LayoutTape& tape_;
    const EntryRequest& request_;
    const RelocSlot* slot_;
    bool current_changed_ = false;
};

// A dense number per section the tape's destinations name (the
// equivalence of dest_key_of, without its limit), and each destination's.
struct SectionSlots {
    explicit SectionSlots(const LayoutTape& tape) {
        of.reserve(tape.destinations.size());
        std::uint32_t largest = 0;
        for (const TapeDestination& destination : tape.destinations) {
            const std::uint32_t key =
                is_builtin_kind(destination.section_kind)
                    ? section_kind_number(destination.section_kind)
                    : static_cast<std::uint32_t>(builtin_section_count) + destination.named_index;
            of.push_back(key);
            largest = std::max(largest, key);
        }
        count = tape.destinations.empty() ? 0 : largest + 1;
    }

    std::vector<std::uint32_t> of;  // per destination
    std::uint32_t count = 0;
};

std::uint32_t snapshot_index(const LayoutTape& tape) {
    if (tape.depth == 0 || tape.depth > tape.snapshots.size()) {
        tape_fault("layout tape nesting depth outside its snapshot stack");
    }
    return static_cast<std::uint32_t>(tape.depth - 1);
}

std::pair<SymSectionKind, std::uint16_t> current_section_key(const SectionState& sections) {
    return {current_section_kind(sections),
            static_cast<std::uint16_t>(sections.current_named.value_or(0))};
}

// The snapshot pair of the current section.
std::size_t current_pair(const SectionState& sections) {
    if (sections.current_named) {
        return 3 + *sections.current_named;
    }
    return builtin_index(sections.current_builtin);
}

std::uint32_t take_end_target(SectionState& sections) {
    std::uint32_t target = sections.org_target.value_or(0);
    sections.org_target.reset();
    return target;
}

} // namespace

namespace {

// Whether the narrow fields of a kept slot hold everything but the fields
// that stand whole.
bool fits_narrow(const RelocSlot& slot, TapeSourceSpan source) noexcept {
    constexpr RelocSlot plain{};
    return slot.numeric_label == plain.numeric_label && slot.multiplier == plain.multiplier &&
           slot.offset == plain.offset && slot.divisor == plain.divisor &&
           slot.second == plain.second && slot.third == plain.third &&
           (slot.first.present != 0 || slot.first == plain.first) &&
           slot.first.start <= TapeSlot::name_start_mask && slot.first.length <= UINT8_MAX &&
           source.end >= source.start && source.end - source.start <= UINT8_MAX &&
           slot.span_start >= source.start && slot.span_start - source.start <= UINT8_MAX &&
           slot.span_end >= slot.span_start && slot.span_end - slot.span_start <= UINT8_MAX &&
           section_kind_number(slot.section_kind) <= TapeSlot::section_mask &&
           slot.named_index <= UINT8_MAX && slot.pin_eligible <= 1 &&
           slot.target_destination <= UINT8_MAX;
}

std::uint8_t nibbles(std::uint32_t low, std::uint32_t high) noexcept {
    return static_cast<std::uint8_t>(low | high << 4);
}

// The narrow fields of a kept record hold these values whole: a wider one
// stops the run rather than being cut.
[[gnu::always_inline]] inline void check_kept_widths(const RelocSlot& slot) {
    if ((slot.initial_rung | slot.pass1_rung | slot.floor | slot.ceiling |
         slot.absolute_target_rung | slot.pc_offset) > 15 ||
        slot.target_kind < slot_target_none || slot.target_kind > slot_target_position ||
        slot.reference_kind > slot_reference_none) {
        tape_fault("layout tape slot field beyond its kept width");
    }
}

// The kept record of a slot; `wide_index` names the slot's wide copy when
// there is one.
TapeSlot keep_slot(const RelocSlot& slot, TapeSourceSpan source,
                   std::optional<std::uint32_t> wide_index) {
    check_kept_widths(slot);
    TapeSlot kept;
    kept.constant = slot.constant;
    kept.addend = slot.addend;
    kept.target_entry = slot.target_entry;
    kept.rule = slot.rule;
    kept.target_kind = slot.target_kind;
    kept.rungs = nibbles(slot.initial_rung, slot.pass1_rung);
    kept.bounds = nibbles(slot.floor, slot.ceiling);
    kept.absolute_pc = nibbles(slot.absolute_target_rung, slot.pc_offset);
    kept.flags = static_cast<std::uint8_t>(
        slot.value_item | slot.force_last_rung << 1 | slot.zero_ok << 2 |
        slot.absolute_short_allowed << 3 | slot.constant_address << 4 | slot.product << 5 |
        slot.absolute_veto << 6 | slot.pc_relative_veto << 7);
    std::uint32_t marks = slot.reference_kind;
    if (slot.long_escape != 0) {
        marks |= TapeSlot::mark_long_escape;
    }
    if (slot.first.present != 0) {
        marks |= TapeSlot::mark_first;
    }
    if (wide_index) {
        kept.marks = static_cast<std::uint8_t>(marks | TapeSlot::mark_wide);
        kept.first_name = *wide_index;
        return kept;
    }
    marks |= (slot.pin_eligible != 0 ? TapeSlot::mark_pin : 0u) |
             std::uint32_t{section_kind_number(slot.section_kind)} << TapeSlot::section_shift;
    kept.marks = static_cast<std::uint8_t>(marks);
    kept.named_index = static_cast<std::uint8_t>(slot.named_index);
    kept.narrow_destination = static_cast<std::uint8_t>(slot.target_destination);
    kept.first_name = slot.first.start | slot.first.length << TapeSlot::name_length_shift;
    kept.source_start = source.start;
    kept.source_length = static_cast<std::uint8_t>(source.end - source.start);
    kept.span_offset = static_cast<std::uint8_t>(slot.span_start - source.start);
    kept.span_length = static_cast<std::uint8_t>(slot.span_end - slot.span_start);
    return kept;
}

TapeSourceSpan kept_source(const LayoutTape& tape, const TapeSlot& kept) noexcept {
    if (kept.wide()) {
        return tape.wide_slots[kept.wide_index()].source;
    }
    return {kept.source_start, kept.source_start + kept.source_length};
}

// Keeps the slot at `index` (the end of the list: a new one) with the span.
void store_slot(LayoutTape& tape, std::uint32_t index, const RelocSlot& slot,
                TapeSourceSpan source) {
    std::optional<std::uint32_t> wide_index;
    if (index < tape.slots.size() && tape.slots[index].wide()) {
        // A slot that was wide already reuses its copy, and stays wide
        // though it fits a narrow record now: the copy is not left behind.
        wide_index = tape.slots[index].wide_index();
        tape.wide_slots[*wide_index] = {slot, source};
    } else if (!fits_narrow(slot, source)) {
        wide_index = static_cast<std::uint32_t>(tape.wide_slots.size());
        tape.wide_slots.push_back({slot, source});
    }
    const TapeSlot kept = keep_slot(slot, source, wide_index);
    if (index < tape.slots.size()) {
        tape.slots[index] = kept;
    } else {
        tape.slots.emplace_back(kept);
    }
}

void set_slot(LayoutTape& tape, TapeEntry& entry, const RelocSlot& slot,
              std::optional<TapeSourceSpan> source) {
    std::uint32_t& index =
        entry.has_request != 0 ? tape.requests[entry.side].slot_index : entry.side;
    if (slot.target_kind == slot_target_none) {
        // Without its item the entry's bytes are a plain run.
        index = tape_no_slot;
        entry.item_tail = 0;
    } else if (index != tape_no_slot) {
        store_slot(tape, index, slot, source.value_or(kept_source(tape, tape.slots[index])));
    } else {
        index = static_cast<std::uint32_t>(tape.slots.size());
        store_slot(tape, index, slot, source.value_or(TapeSourceSpan{}));
    }
}

} // namespace

RelocSlot tape_entry_slot(const LayoutTape& tape, const TapeEntry& entry) noexcept {
    const std::uint32_t index = tape_entry_slot_index(tape, entry);
    if (index == tape_no_slot) {
        return tape_no_item_slot;
    }
    return tape_slot_at(tape, tape.slots[index]);
}

RelocSlot tape_slot_at(const LayoutTape& tape, const TapeSlot& kept) noexcept {
    if (kept.wide()) {
        return tape.wide_slots[kept.wide_index()].slot;
    }
    RelocSlot slot;
    slot.span_start = kept.source_start + kept.span_offset;
    slot.span_end = slot.span_start + kept.span_length;
    slot.constant = kept.constant;
    slot.addend = kept.addend;
    if (kept.first_present()) {
        slot.first.present = 1;
        slot.first.start = kept.first_start();
        slot.first.length = kept.first_length();
    }
    slot.target_destination = kept.narrow_destination;
    slot.target_entry = kept.target_entry;
    slot.section_kind = kept.section_kind();
    slot.named_index = kept.named_index;
    slot.rule = kept.rule;
    slot.reference_kind = kept.reference_kind();
    slot.initial_rung = static_cast<std::uint8_t>(kept.initial_rung());
    slot.pass1_rung = static_cast<std::uint8_t>(kept.pass1_rung());
    slot.floor = static_cast<std::uint8_t>(kept.floor());
    slot.ceiling = static_cast<std::uint8_t>(kept.ceiling());
    slot.absolute_target_rung = static_cast<std::uint8_t>(kept.absolute_target_rung());
    slot.target_kind = kept.target_kind;
    slot.pc_offset = static_cast<std::uint8_t>(kept.pc_offset());
    slot.pin_eligible = (kept.marks & TapeSlot::mark_pin) != 0 ? 1 : 0;
    slot.long_escape = kept.long_escape() ? 1 : 0;
    const std::uint8_t flags = kept.flags;
    slot.value_item = flags & 1u;
    slot.force_last_rung = (flags >> 1) & 1u;
    slot.zero_ok = (flags >> 2) & 1u;
    slot.absolute_short_allowed = (flags >> 3) & 1u;
    slot.constant_address = (flags >> 4) & 1u;
    slot.product = (flags >> 5) & 1u;
    slot.absolute_veto = (flags >> 6) & 1u;
    slot.pc_relative_veto = (flags >> 7) & 1u;
    return slot;
}

void set_tape_entry_slot(LayoutTape& tape, TapeEntry& entry, const RelocSlot& slot) {
    set_slot(tape, entry, slot, std::nullopt);
}

void set_tape_entry_slot(LayoutTape& tape, TapeEntry& entry, const RelocSlot& slot,
                         TapeSourceSpan source) {
    set_slot(tape, entry, slot, source);
}

void rewrite_tape_slot(LayoutTape& tape, std::uint32_t index, const RelocSlot& slot) {
    store_slot(tape, index, slot, kept_source(tape, tape.slots[index]));
}

void rebind_tape_slot(LayoutTape& tape, std::uint32_t index, const RelocSlot& slot) {
    TapeSlot& kept = tape.slots[index];
    // A target destination past the narrow byte takes a whole copy.
    if (kept.wide() || slot.target_destination > UINT8_MAX) {
        rewrite_tape_slot(tape, index, slot);
        return;
    }
    check_kept_widths(slot);
    kept.constant = slot.constant;
    kept.addend = slot.addend;
    kept.target_entry = slot.target_entry;
    kept.narrow_destination = static_cast<std::uint8_t>(slot.target_destination);
    kept.target_kind = slot.target_kind;
    kept.rungs = nibbles(slot.initial_rung, kept.pass1_rung());
    kept.bounds = nibbles(slot.floor, slot.ceiling);
    kept.absolute_pc = nibbles(slot.absolute_target_rung, kept.pc_offset());
    assert(tape_slot_at(tape, kept) == slot);
}

void replace_tape_entry_slot(LayoutTape& tape, const TapeEntry& entry, const RelocSlot& slot) {
    const std::uint32_t index = tape_entry_slot_index(tape, entry);
    if (index == tape_no_slot) {
        tape_fault("layout tape slot replaced on an entry without one");
    }
    rewrite_tape_slot(tape, index, slot);
}

TapeSourceSpan tape_entry_source(const LayoutTape& tape, const TapeEntry& entry) noexcept {
    const std::uint32_t index = tape_entry_slot_index(tape, entry);
    return index == tape_no_slot ? TapeSourceSpan{} : kept_source(tape, tape.slots[index]);
}

std::uint32_t tape_entry_tail_of_item(const LayoutTape& tape, std::uint32_t index) noexcept {
    const TapeEntry& entry = tape.entries[index];
    // The tail was taken on only where the entry held the item at its pass-1
    // rung's size, and the entry is never resized.
    const TapeSlot& slot = tape_entry_kept_slot(tape, entry);
    return static_cast<std::uint32_t>(tape_entry_recorded_size(tape, index)) -
           rung_size(*slot.rule, slot.pass1_rung());
}

std::int32_t recorded_size_of_resized(const LayoutTape& tape, std::uint32_t index) noexcept {
    const auto found = std::lower_bound(
        tape.resized.begin(), tape.resized.end(), index,
        [](const TapeResize& resize, std::uint32_t entry) { return resize.entry < entry; });
    return found != tape.resized.end() && found->entry == index ? found->recorded_size
                                                                : tape.entries[index].size;
}

bool resize_tape_entries(LayoutTape& tape, std::span<const TapeEntrySize> sizes) {
    // Entries rewritten for the first time, with the size pass 1 recorded;
    // merged into the sorted list once, so many reservations stay linear.
    std::vector<TapeResize> first;
    bool changed = false;
    for (const TapeEntrySize& wanted : sizes) {
        TapeEntry& entry = tape.entries[wanted.entry];
        if (entry.size == wanted.size) {
            continue;
        }
        first.push_back({wanted.entry, tape_entry_recorded_size(tape, wanted.entry)});
        entry.size = wanted.size;
        changed = true;
    }
    if (first.empty()) {
        return changed;
    }
    // An entry named twice keeps the size it had before the first rewrite.
    const auto by_entry = [](const TapeResize& a, const TapeResize& b) { return a.entry < b.entry; };
    const auto same_entry = [](const TapeResize& a, const TapeResize& b) {
        return a.entry == b.entry;
    };
    std::stable_sort(first.begin(), first.end(), by_entry);
    first.erase(std::unique(first.begin(), first.end(), same_entry), first.end());
    const auto known = [&](const TapeResize& resize) {
        return std::binary_search(tape.resized.begin(), tape.resized.end(), resize, by_entry);
    };
    first.erase(std::remove_if(first.begin(), first.end(), known), first.end());
    const auto middle = static_cast<std::ptrdiff_t>(tape.resized.size());
    tape.resized.insert(tape.resized.end(), first.begin(), first.end());
    std::inplace_merge(tape.resized.begin(), tape.resized.begin() + middle, tape.resized.end(),
                       by_entry);
    return changed;
}

void set_tape_entry_request(LayoutTape& tape, TapeEntry& entry, const TapeLayoutRequest& request) {
    // Padding after no alignment is no request: only a modulus or an end
    // address makes the entry follow the layout.
    if (request.align == 0 && request.end_target == 0) {
        if (entry.has_request != 0) {
            entry.side = tape.requests[entry.side].slot_index;
            entry.has_request = 0;
        }
    } else if (entry.has_request != 0) {
        tape.requests[entry.side].request = request;
    } else {
        tape.requests.push_back({request, entry.side});
        entry.side = static_cast<std::uint32_t>(tape.requests.size() - 1);
        entry.has_request = 1;
    }
}

void clear_layout_tape(LayoutTape& tape) {
    tape.entries.clear();
    tape.resized.clear();
    tape.slots.clear();
    tape.wide_slots.clear();
    tape.requests.clear();
    tape.destinations.clear();
    tape.labels.clear();
    tape.section_switches.clear();
    tape.equates.clear();
    tape.latest_equate.clear();
    tape.names.clear();
    tape.live_labels = 0;
    tape.depth = 0;
    tape.boundary = 0;
    tape.snapshot_owed = false;
}

void release_tape_labels(LayoutTape& tape) {
    TapeLabels().swap(tape.labels);
    std::string().swap(tape.names);
    std::vector<TapeEquate>().swap(tape.equates);
    NameMap<std::uint32_t>().swap(tape.latest_equate);
    std::vector<SectionPositions>().swap(tape.snapshots);
    std::vector<SectionDelta>().swap(tape.delta_scratch);
    tape.live_labels = 0;
}

DestKey tape_entry_key(const LayoutTape& tape, const TapeEntry& entry) {
    const TapeDestination& destination = tape_entry_destination(tape, entry);
    return dest_key_of(destination.section_kind, destination.named_index);
}

DestKey dest_key_of(SymSectionKind section_kind, std::uint16_t named_index) {
    if (is_builtin_kind(section_kind)) {
        return static_cast<DestKey>(section_kind_number(section_kind));
    }
    if (named_index >= 252) {
        tape_fault(fmt::format("dest_key: Extra({}) is outside the u8 key space "
                               "(get_or_create_extra's cap is broken)",
                               named_index));
    }
    return static_cast<DestKey>(3 + named_index);
}

std::uint8_t tape_statement_class(std::uint8_t kind) noexcept {
    // A DC writes its items at the size they were written at, whatever the
    // layout: its bytes join a run of plain instruction bytes as theirs
    // do, so that a run of data lines between two labels takes one entry
    // rather than one a line.
    if (kind == 63 || kind == 71 || kind == 2) {
        return tape_class_instruction;
    }
    if ((kind >= 2 && kind <= 6) || (kind >= 15 && kind <= 22) || kind == 66 || kind == 69 ||
        kind == 70) {
        return tape_class_data;
    }
    return tape_class_other;
}

void begin_tape_statement(LayoutTape& tape, const SectionState& sections) {
    if (tape.depth == 0) {
        tape_fault("layout tape statement begun at depth 0");
    }
    std::uint64_t d = tape.depth - 1;
    if (d == tape.snapshots.size()) {
        tape.snapshots.emplace_back();
    } else if (d > tape.snapshots.size()) {
        tape_fault("layout tape nesting depth outside its snapshot stack");
    }
    snapshot_section_positions(sections, tape.snapshots[d]);
}

namespace {

// The entry a prologue records at the current section's location; takes the
// section's pending end target.
EntryRequest prologue_request(SectionState& sections, std::uint32_t start, std::uint32_t end) {
    EntryRequest request;
    request.statement_class = tape_class_prologue;
    request.start = start;
    request.end = end;
    auto [kind, index] = current_section_key(sections);
    request.section_kind = kind;
    request.named_index = index;
    request.location = current_location(sections);
    request.end_target = take_end_target(sections);
    return request;
}

} // namespace

void record_statement_prologue(LayoutTape& tape, SectionState& sections, std::uint32_t start,
                               std::uint32_t end) {
    std::uint32_t d = snapshot_index(tape);
    EntryRequest request = prologue_request(sections, start, end);
    // Pushing entries moves no section: the moves are pushed as they are
    // found.
    SectionDeltaEntries entries(tape, request, nullptr);
    visit_section_moves<true>(sections, tape.snapshots[d], entries);
    entries.finish();
}

TapeCurrentPosition tape_current_position(const SectionState& sections) {
    const Section& section = current_section(sections);
    const std::uint32_t pc = section_pc(section);
    return {pc, pc + section.base};
}

namespace {

// The prologue's move of the current section since `before`, if any.
void record_prologue_move(LayoutTape& tape, SectionState& sections, std::uint32_t start,
                          std::uint32_t end, TapeCurrentPosition before) {
    const std::uint32_t pc = section_offset(sections);
    if (pc == before.pc) {
        // Nothing to record; a pending end target is used up all the same.
        sections.org_target.reset();
        return;
    }
    EntryRequest request = prologue_request(sections, start, end);
    SectionDeltaEntries entries(tape, request, nullptr);
    entries(delta_of_pair(current_pair(sections), before.location, before.pc, pc));
}

} // namespace

void record_current_prologue(LayoutTape& tape, SectionState& sections, std::uint32_t start,
                             std::uint32_t end, TapeCurrentPosition before) {
    // The positions after the prologue, as the full comparison leaves them.
    begin_tape_statement(tape, sections);
    record_prologue_move(tape, sections, start, end, before);
}

TapeCurrentPosition record_prologue_owing_snapshot(LayoutTape& tape, SectionState& sections,
                                                   std::uint32_t start, std::uint32_t end,
                                                   TapeCurrentPosition before) {
    if (tape.depth == 0) {
        tape_fault("layout tape statement begun at depth 0");
    }
    tape.snapshot_owed = true;
    // Most prologues move nothing: the body starts where the statement did.
    if (section_offset(sections) == before.pc) {
        sections.org_target.reset();
        return before;
    }
    record_prologue_move(tape, sections, start, end, before);
    return tape_current_position(sections);
}

void take_owed_snapshot_at(LayoutTape& tape, const SectionState& sections,
                           TapeCurrentPosition body_start) {
    tape.snapshot_owed = false;
    begin_tape_statement(tape, sections);
    SectionPositions& snapshot = tape.snapshots[snapshot_index(tape)];
    const std::size_t current = current_pair(sections);
    snapshot[2 * current] = body_start.pc;
    snapshot[2 * current + 1] = body_start.location;
}

void take_owed_snapshot(LayoutTape& tape, const SectionState& sections) {
    if (tape.snapshot_owed) {
        tape.snapshot_owed = false;
        begin_tape_statement(tape, sections);
    }
}

namespace {

// The body of a statement without an item, a request or an end target
// that moved the current section alone, or nothing: most statements. Its
// entry is recorded without offering every section's move; false (nothing
// recorded) when the statement needs that walk.
bool record_current_body(LayoutTape& tape, const SectionState& sections,
                         const SectionPositions& snapshot, std::uint8_t statement_class,
                         std::uint32_t start, std::uint32_t end) {
    const std::size_t pairs = 3 + sections.named_sections.size();
    if (snapshot.size() != 2 * pairs) {
        return false;
    }
    const std::size_t current = current_pair(sections);
    const std::uint32_t* at = snapshot.data();
    const auto still = [&](std::size_t pair, const Section& section) {
        return pair == current || section_pc(section) == at[2 * pair];
    };
    if (!still(0, sections.text) || !still(1, sections.data) || !still(2, sections.bss)) {
        return false;
    }
    for (std::size_t pair = 3; pair < pairs; ++pair) {
        if (!still(pair, sections.named_sections[pair - 3].section)) {
            return false;
        }
    }
    const std::uint32_t old_pc = at[2 * current];
    const std::uint32_t new_pc = section_pc(section_of_pair(sections, current));
    if (new_pc == old_pc) {
        return true;
    }
    push_moved_section_entry(tape, statement_class, start, end,
                             delta_of_pair(current, at[2 * current + 1], old_pc, new_pc));
    return true;
}

} // namespace

void record_statement_body(LayoutTape& tape, SectionState& sections, std::uint8_t statement_class,
                           std::uint32_t start, std::uint32_t end, bool force,
                           TapeAlignmentRequest alignment) {
    std::uint32_t d = snapshot_index(tape);
    std::uint32_t capture = sections.capture_state;
    if (capture == 0 && !force && alignment.modulus == 0 && !sections.org_target &&
        record_current_body(tape, sections, tape.snapshots[d], statement_class, start, end)) {
        return;
    }
    sections.capture_state = 0;
    auto [kind, index] = current_section_key(sections);
    EntryRequest request;
    request.statement_class = statement_class;
    request.start = start;
    request.end = end;
    request.section_kind = kind;
    request.named_index = index;
    request.location = current_location(sections);
    request.end_target = take_end_target(sections);
    request.alignment = alignment;
    if (capture == 2) {
        std::vector<SectionDelta>& deltas = tape.delta_scratch;
        section_deltas_since(sections, tape.snapshots[d], deltas);
        const RelocSlot& first = sections.captured_slots[0];
        bool first_pushed = false;
        for (const SectionDelta& delta : deltas) {
            EntryRequest one = request;
            one.section_kind = delta.section_kind;
            one.named_index = delta.named_index;
            one.location = delta.location;
            if (same_section(first.section_kind, first.named_index, delta.section_kind,
                             delta.named_index)) {
                std::uint32_t first_size = sections.capture_pc - delta.old_pc;
                one.size = first_size;
                one.slot = &first;
                if (first_pushed) {
                    one.end_target = 0;
                    one.alignment = {};
                }
                push_tape_entry(tape, one);
                first_pushed = true;
                EntryRequest second = one;
                second.location = delta.location + first_size;
                second.size = delta.delta - first_size;
                second.slot = &sections.captured_slots[1];
                second.end_target = 0;
                second.alignment = {};
                push_tape_entry(tape, second);
            } else {
                one.size = delta.delta;
                one.slot = nullptr;
                one.end_target = 0;
                one.alignment = {};
                push_tape_entry(tape, one);
            }
        }
        return;
    }
    const RelocSlot* slot = capture == 1 ? &sections.captured_slots[0] : nullptr;
    // A statement whose entry the layout may size again (a reservation)
    // keeps an entry of its own, which no later bytes extend.
    if (force) {
        tape_entry_boundary(tape);
    }
    std::size_t before = tape.entries.size();
    SectionDeltaEntries entries(tape, request, slot);
    visit_section_moves<false>(sections, tape.snapshots[d], entries);
    entries.finish();
    if (force && tape.entries.size() == before) {
        EntryRequest empty = request;
        empty.size = 0;
        empty.end_target = 0;
        empty.alignment = {};
        push_tape_entry(tape, empty);
    }
    if (force) {
        tape_entry_boundary(tape);
    }
}

bool record_appended_body(LayoutTape& tape, SectionState& sections, std::uint32_t start,
                          std::uint32_t end, TapeCurrentPosition body_start) {
    // Two captured slots split the entry where the first one's bytes end.
    if (sections.capture_state > 1 || sections.org_target) {
        return false;
    }
    tape.snapshot_owed = false;
    // One captured slot (a branch or jump) goes with the entry, and the
    // capture is consumed whether or not the line moved anything.
    const RelocSlot* slot = sections.capture_state == 1 ? &sections.captured_slots[0] : nullptr;
    sections.capture_state = 0;
    const std::size_t current = current_pair(sections);
    const std::uint32_t new_pc = section_pc(section_of_pair(sections, current));
    if (new_pc == body_start.pc) {
        return true;
    }
    const SectionDelta delta = delta_of_pair(current, body_start.location, body_start.pc, new_pc);
    // Most lines are plain bytes after the last entry's run, in the latest
    // destination: that entry grows without a request being made for it.
    if (slot == nullptr && !tape.destinations.empty()) {
        const TapeDestination& latest = tape.destinations.back();
        if (same_section(latest.section_kind, latest.named_index, delta.section_kind,
                         delta.named_index) &&
            extend_run(tape, static_cast<std::uint32_t>(tape.destinations.size() - 1),
                       delta.location, delta.delta)) {
            return true;
        }
    }
    push_moved_section_entry(tape, tape_class_instruction, start, end, delta, slot);
    return true;
}

void record_tape_label(LayoutTape& tape, std::string_view name, SymSectionKind section_kind,
                       std::uint16_t named_index, std::int32_t value) {
    TapeLabel label;
    label.destination = find_or_create_destination(tape, section_kind, named_index, value);
    label.name_start = static_cast<std::uint32_t>(tape.names.size());
    label.name_length = static_cast<std::uint32_t>(name.size());
    tape.names.append(name);
    label.entry = tape_entry_boundary(tape);
    label.value = value;
    if (tape.live_labels < tape.labels.size()) {
        tape.labels[tape.live_labels] = label;
    } else if (tape.live_labels == tape.labels.size()) {
        // Room for a label per entry the pass reserved, of which only the
        // pages the labels reach are held: the list grows in place instead
        // of being copied at each doubling (past it, it grows as before).
        if (tape.labels.capacity() == 0) {
            tape.labels.reserve(tape.entries.capacity());
        }
        back_next_stretch(tape.labels);
        tape.labels.push_back(label);
    } else {
        tape_fault("layout tape label count beyond its label list");
    }
    ++tape.live_labels;
}

void record_tape_equate(LayoutTape& tape, std::string_view name, TapeEquateTerm first,
                        std::optional<TapeEquateTerm> second, std::int32_t offset) {
    if (first.kind == tape_term_name) {
        if (auto found = tape.latest_equate.find(first.name); found != tape.latest_equate.end()) {
            const TapeEquate& alias = tape.equates[found->second];
            if (alias.alias && alias.first.kind != tape_term_name && !alias.second &&
                alias.offset == 0) {
                std::int32_t coefficient = first.coefficient;
                first = alias.first;
                first.coefficient = coefficient;
            }
        }
    }
    TapeEquate equate;
    equate.name = std::string(name);
    if (first.kind != tape_term_name) {
        equate.destination =
            find_or_create_destination(tape, static_cast<SymSectionKind>(first.kind),
                                       first.named_index, static_cast<std::int32_t>(first.value));
    }
    equate.alias = !second && first.coefficient == 1;
    equate.first = std::move(first);
    equate.second = std::move(second);
    equate.offset = offset;
    auto [latest, added] = tape.latest_equate.try_emplace(equate.name, 0);
    if (!added && tape.equates[latest->second] == equate) {
        return;
    }
    latest->second = static_cast<std::uint32_t>(tape.equates.size());
    tape.equates.push_back(std::move(equate));
}

bool anchor_slot_at_equate(const LayoutTape& tape, RelocSlot& slot, std::string_view name,
                           std::int64_t name_value, std::int64_t target) {
    if (tape.latest_equate.empty()) {
        return false;
    }
    auto found = tape.latest_equate.find(name);
    if (found == tape.latest_equate.end()) {
        return false;
    }
    const TapeEquate& equate = tape.equates[found->second];
    if (!equate.alias || equate.second || equate.first.kind == tape_term_name ||
        equate.first.kind != static_cast<std::int16_t>(slot.section_kind) ||
        (slot.section_kind == SymSectionKind::Named &&
         equate.first.named_index != slot.named_index)) {
        return false;
    }
    // The record stands for the value in force only while they agree: a
    // later SET to a number leaves the name's last record behind.
    const std::uint32_t location = equate.first.value;
    if (location + static_cast<std::uint32_t>(equate.offset) !=
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(name_value))) {
        return false;
    }
    slot.constant = static_cast<std::int32_t>(location);
    slot.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(slot.addend) +
                                            static_cast<std::uint32_t>(
                                                static_cast<std::uint64_t>(target)) -
                                            location);
    return true;
}

void forget_tape_labels(LayoutTape& tape, const NameSet& names) {
    if (names.empty()) {
        return;
    }
    const std::size_t live = std::min<std::size_t>(tape.live_labels, tape.labels.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < live; ++i) {
        if (!names.contains(tape_label_name(tape, tape.labels[i]))) {
            tape.labels[kept++] = tape.labels[i];
        }
    }
    tape.labels.erase(tape.labels.begin() + static_cast<std::ptrdiff_t>(kept),
                      tape.labels.begin() + static_cast<std::ptrdiff_t>(live));
    tape.live_labels = kept;
}

void push_section_event(LayoutTape& tape, SymSectionKind section_kind, std::uint16_t named_index,
                        std::int32_t base, std::uint8_t absolute) {
    push_destination(tape, {section_kind, named_index, base, tape_entry_boundary(tape), absolute});
}

std::string_view tape_label_name(const LayoutTape& tape, const TapeLabel& label) {
    if (label.name_start > tape.names.size() ||
        label.name_length > tape.names.size() - label.name_start) {
        tape_fault("layout tape name span outside its arena");
    }
    return std::string_view(tape.names).substr(label.name_start, label.name_length);
}

TapeLabelSection tape_label_section(const LayoutTape& tape, const TapeLabel& label) {
    if (label.destination >= tape.destinations.size()) {
        tape_fault("layout tape label destination out of range");
    }
    const TapeDestination& destination = tape.destinations[label.destination];
    return {destination.section_kind, destination.named_index};
}

std::optional<std::string> check_tape_consistency(const LayoutTape& tape,
                                                  const SectionState& sections) {
    std::size_t named_count = sections.named_sections.size();
    std::vector<std::uint64_t> sums(3 + named_count, 0);
    for (const TapeEntry& entry : tape.entries) {
        if (entry.destination >= tape.destinations.size()) {
            tape_fault("layout tape entry destination out of range");
        }
        const TapeDestination& destination = tape_entry_destination(tape, entry);
        const SymSectionKind kind = destination.section_kind;
        if (!is_builtin_kind(kind) && destination.named_index >= named_count) {
            continue;
        }
        std::size_t key = is_builtin_kind(kind) ? section_kind_number(kind)
                                                : builtin_section_count + destination.named_index;
        sums[key] += static_cast<std::uint32_t>(entry.size);
    }
    static constexpr std::string_view builtin_names[builtin_section_count] = {"text", "data",
                                                                              "bss"};
    for (const BuiltinSection selector : builtin_sections) {
        const std::size_t at = builtin_index(selector);
        std::uint32_t pc = section_pc(builtin_section(sections, selector));
        if (pc != sums[at]) {
            return fmt::format("{} section holds {} bytes but its items sum to {}",
                               builtin_names[at], pc, sums[at]);
        }
    }
    for (std::size_t n = 0; n < named_count; ++n) {
        std::uint32_t pc = section_pc(sections.named_sections[n].section);
        if (pc != sums[3 + n]) {
            return fmt::format("extra section '{}' holds {} bytes but its items sum to {}",
                               sections.named_sections[n].name, pc, sums[3 + n]);
        }
    }
    std::vector<std::uint32_t> running(tape.destinations.size(), 0);
    std::size_t live = static_cast<std::size_t>(
        std::min<std::uint64_t>(tape.live_labels, tape.labels.size()));
    auto check_label = [&](const TapeLabel& label) -> std::optional<std::string> {
        if (label.destination >= tape.destinations.size()) {
            tape_fault("layout tape label destination out of range");
        }
        std::uint32_t address = running[label.destination] +
                                static_cast<std::uint32_t>(tape.destinations[label.destination].base);
        if (address != static_cast<std::uint32_t>(label.value)) {
            return fmt::format("label '{}' resolves to {:#x} on the tape but the symbol table "
                               "holds {:#x}",
                               tape_label_name(tape, label), address,
                               static_cast<std::uint32_t>(label.value));
        }
        return std::nullopt;
    };
    std::size_t next_label = 0;
    for (std::size_t i = 0; i < tape.entries.size(); ++i) {
        // Labels are recorded in entry order, so one forward cursor visits
        // each once.
        while (next_label < live && tape.labels[next_label].entry <= i) {
            if (auto message = check_label(tape.labels[next_label])) {
                return message;
            }
            ++next_label;
        }
        const TapeEntry& entry = tape.entries[i];
        if (entry.destination >= tape.destinations.size()) {
            tape_fault("layout tape entry destination out of range");
        }
        running[entry.destination] += static_cast<std::uint32_t>(entry.size);
    }
    for (; next_label < live; ++next_label) {
        if (auto message = check_label(tape.labels[next_label])) {
            return message;
        }
    }
    return std::nullopt;
}

std::vector<std::uint32_t> entry_sizes_for_rungs(const LayoutTape& tape,
                                                 const TapeRungs& rungs) {
    return entry_sizes_and_bases(tape, rungs).sizes;
}

TapeLayoutSizes entry_sizes_and_bases(const LayoutTape& tape,
                                      const TapeRungs& rungs) {
    std::size_t destination_count = tape.destinations.size();
    TapeLayoutSizes layout;
    std::vector<std::uint32_t>& running = layout.totals;
    std::vector<std::uint32_t>& recorded = layout.recorded;
    running.assign(destination_count, 0);
    recorded.assign(destination_count, 0);
    // Per section: the bytes its chunks grew so far (relaxed minus
    // recorded, over all of them) and the latest chunk that took an entry.
    // Entries go to the latest chunk of their section, so the chunks before
    // an entry's own moved it by that sum less its own chunk's growth; a
    // chunk reached again after a later one falls back to adding them up.
    // Without a chunk that moves with earlier ones the sums are never read.
    const SectionSlots section_slots(tape);
    std::vector<std::uint32_t> section_growth(section_slots.count, 0);
    std::vector<std::uint32_t> latest_chunk(section_slots.count, 0);
    const bool chunks_move = std::any_of(
        tape.destinations.begin(), tape.destinations.end(),
        [](const TapeDestination& destination) { return destination.absolute == 0; });
    std::vector<std::uint32_t>& sizes = layout.sizes;
    sizes.reserve(tape.entries.size());
    RecordedSizeWalk recorded_sizes(tape);
    KeptSlotWalk kept_slots(tape);
    for (std::size_t i = 0; i < tape.entries.size(); ++i) {
        const TapeEntry& entry = tape.entries[i];
        std::uint32_t d = entry.destination;
        if (d >= destination_count) {
            tape_fault("layout tape entry destination out of range");
        }
        std::uint32_t size = static_cast<std::uint32_t>(entry.size);
        const TapeSlot& slot = kept_slots.at(entry);
        if (slot.target_kind != slot_target_none && slot.rule != nullptr) {
            std::uint32_t rung = i < rungs.size() ? rungs[i] : 0;
            // At the rung pass 1 wrote, the size is the one it recorded
            // (at least 0), with no lookup of the two rung sizes.
            size = static_cast<std::uint32_t>(
                rung == slot.pass1_rung()
                    ? std::max(entry.size, 0)
                    : entry_size_at_rung(*slot.rule, entry.size, slot.pass1_rung(), rung));
        }
        if (tape_entry_has_request(entry)) {
            const TapeLayoutRequest& request = tape_entry_request(tape, entry);
            const TapeDestination& destination = tape.destinations[d];
            std::uint32_t address = static_cast<std::uint32_t>(destination.base);
            if (destination.absolute == 0) {
                if (latest_chunk[section_slots.of[d]] <= d) {
                    address += section_growth[section_slots.of[d]] - (running[d] - recorded[d]);
                } else {
                    DestKey key = dest_key_of(destination.section_kind, destination.named_index);
                    for (std::uint32_t earlier = 0; earlier < d; ++earlier) {
                        const TapeDestination& other = tape.destinations[earlier];
                        if (dest_key_of(other.section_kind, other.named_index) == key) {
                            address += running[earlier] - recorded[earlier];
                        }
                    }
                }
            }
            address += running[d];
            if (request.end_target != 0) {
                size = request.end_target - address;
            } else {
                std::uint32_t rest = address % request.align;
                size = (rest == 0 ? 0 : request.align - rest) + request.align_extra;
            }
        }
        const auto recorded_size =
            static_cast<std::uint32_t>(recorded_sizes.at(static_cast<std::uint32_t>(i), entry));
        running[d] += size;
        recorded[d] += recorded_size;
        if (chunks_move) {
            const std::uint32_t section = section_slots.of[d];
            section_growth[section] += size - recorded_size;
            latest_chunk[section] = std::max(latest_chunk[section], d);
        }
        sizes.push_back(size);
    }
    layout.bases = destination_bases_of_totals(tape, running, recorded);
    return layout;
}

std::vector<std::int32_t> destination_bases(const LayoutTape& tape,
                                            const std::vector<std::uint32_t>& sizes) {
    std::size_t destination_count = tape.destinations.size();
    std::vector<std::uint32_t> relaxed(destination_count, 0);
    std::vector<std::uint32_t> recorded(destination_count, 0);
    RecordedSizeWalk recorded_sizes(tape);
    for (std::size_t i = 0; i < tape.entries.size(); ++i) {
        const TapeEntry& entry = tape.entries[i];
        if (entry.destination >= destination_count) {
            tape_fault("layout tape entry destination out of range");
        }
        relaxed[entry.destination] +=
            i < sizes.size() ? sizes[i] : static_cast<std::uint32_t>(entry.size);
        recorded[entry.destination] += static_cast<std::uint32_t>(
            recorded_sizes.at(static_cast<std::uint32_t>(i), entry));
    }
    return destination_bases_of_totals(tape, relaxed, recorded);
}

std::vector<std::int32_t> destination_bases_of_totals(const LayoutTape& tape,
                                                      std::span<const std::uint32_t> relaxed,
                                                      std::span<const std::uint32_t> recorded) {
    const std::size_t destination_count = tape.destinations.size();
    // A chunk moves by the growth of the chunks of its section before it:
    // one running sum per section over the chunks in order.
    const SectionSlots section_slots(tape);
    std::vector<std::uint32_t> section_growth(section_slots.count, 0);
    std::vector<std::int32_t> bases;
    bases.reserve(destination_count);
    for (std::size_t d = 0; d < destination_count; ++d) {
        const TapeDestination& destination = tape.destinations[d];
        std::uint32_t base = static_cast<std::uint32_t>(destination.base);
        std::uint32_t& growth = section_growth[section_slots.of[d]];
        if (destination.absolute == 0) {
            base += growth;
        }
        growth += relaxed[d] - recorded[d];
        bases.push_back(static_cast<std::int32_t>(base));
    }
    return bases;
}

DestKey current_dest_key(const SectionState& sections) {
    auto [kind, index] = current_section_key(sections);
    return dest_key_of(kind, index);
}

const WordBranchRecord* find_word_branch_record(std::span<const WordBranchRecord> records,
                                                DestKey key, std::uint32_t offset) {
    auto position = [](const WordBranchRecord& record) {
        return std::pair{record.key, record.offset};
    };
    auto found = std::ranges::lower_bound(records, std::pair{key, offset}, {}, position);
    if (found == records.end() || found->key != key || found->offset != offset) {
        return nullptr;
    }
    return &*found;
}

std::vector<WordBranchRecord> word_branch_list(const LayoutTape& tape,
                                               const TapeRungs& rungs) {
    return word_branch_list(tape, rungs, entry_sizes_for_rungs(tape, rungs));
}

std::vector<WordBranchRecord> word_branch_list(const LayoutTape& tape,
                                               const TapeRungs& rungs,
                                               const std::vector<std::uint32_t>& sizes) {
    std::vector<std::uint32_t> offsets(256, 0);
    std::vector<WordBranchRecord> list;
    KeptSlotWalk kept_slots(tape);
    for (std::size_t i = 0; i < tape.entries.size(); ++i) {
        const TapeEntry& entry = tape.entries[i];
        DestKey key = tape_entry_key(tape, entry);
        const TapeSlot& slot = kept_slots.at(entry);
        bool qualifies = false;
        if (i < rungs.size() && rungs[i] == 1 && slot.rule != nullptr) {
            SizingRuleId id = slot.rule->id;
            bool branch_rule = id == SizingRuleId::JsrToBsr || id == SizingRuleId::JmpToBranch ||
                               id == SizingRuleId::Branch68000 ||
                               id == SizingRuleId::Branch68020;
            qualifies = branch_rule &&
                        (slot.target_kind == slot_target_constant ||
                         (slot.target_kind == slot_target_position &&
                          (!slot.zero_ok() || id == SizingRuleId::JsrToBsr ||
                           slot.long_escape())));
        }
        if (qualifies) {
            const RelocSlot full = tape_entry_slot(tape, entry);
            list.push_back({key, offsets[key], full.span_start, full.span_end});
        }
        offsets[key] += sizes[i];
    }
    std::stable_sort(list.begin(), list.end(), [](const WordBranchRecord& a,
                                                  const WordBranchRecord& b) {
        return a.key != b.key ? a.key < b.key : a.offset < b.offset;
    });
    return list;
}

} // namespace asm_core
