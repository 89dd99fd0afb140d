#pragma once

// Layout tapes built by hand for the relaxation, binding and sizing-law
// tests: destinations, entries laid out one after another, labels, and the
// arena the slots' names point into.

#include <cstdint>
#include <string>
#include <string_view>

#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/model/sizing_rules.hpp"

namespace asm_core::tape_testing {

struct CraftedTape {
    LayoutTape tape;
    std::string names;  // the slots' name arena

    std::uint32_t add_destination(SymSectionKind section_kind, std::int32_t base,
                                  bool absolute = false, std::uint16_t named_index = 0) {
        TapeDestination destination;
        destination.section_kind = section_kind;
        destination.named_index = named_index;
        destination.base = base;
        destination.first_entry = static_cast<std::uint32_t>(tape.entries.size());
        destination.absolute = absolute ? 1 : 0;
        tape.destinations.push_back(destination);
        return static_cast<std::uint32_t>(tape.destinations.size() - 1);
    }

    // The address the next entry of the destination starts at.
    std::int32_t end_of(std::uint32_t destination) const {
        std::int32_t end = tape.destinations[destination].base;
        for (const TapeEntry& entry : tape.entries) {
            if (entry.destination == destination) {
                end += entry.size;
            }
        }
        return end;
    }

    std::uint32_t add_entry(std::uint32_t destination, std::int32_t size,
                            const RelocSlot& slot = RelocSlot{}) {
        TapeEntry entry;
        const TapeDestination& owner = tape.destinations[destination];
        entry.destination = destination;
        entry.location = end_of(destination);
        entry.size = size;
        RelocSlot owned = slot;
        owned.section_kind = owner.section_kind;
        owned.named_index = owner.named_index;
        const std::uint32_t source_start = 100 + static_cast<std::uint32_t>(tape.entries.size()) * 10;
        const std::uint32_t source_end = source_start + 5;
        if (slot.target_kind != slot_target_none && owned.span_end == 0) {
            owned.span_start = source_start;
            owned.span_end = source_end;
        }
        set_tape_entry_slot(tape, entry, owned, {source_start, source_end});
        tape.entries.push_back(entry);
        return static_cast<std::uint32_t>(tape.entries.size() - 1);
    }

    std::uint32_t add_alignment(std::uint32_t destination, std::uint32_t modulus) {
        std::uint32_t at = static_cast<std::uint32_t>(end_of(destination));
        std::uint32_t rest = at % modulus;
        std::uint32_t e = add_entry(destination, static_cast<std::int32_t>(rest == 0 ? 0 : modulus - rest));
        set_tape_entry_request(tape, tape.entries[e], {modulus, 0, 0});
        return e;
    }

    std::uint32_t add_end_target(std::uint32_t destination, std::uint32_t end) {
        std::uint32_t e = add_entry(destination, static_cast<std::int32_t>(end) - end_of(destination));
        set_tape_entry_request(tape, tape.entries[e], {0, 0, end});
        return e;
    }

    // A label at the start of the next entry of the destination.
    void add_label(std::string_view name, std::uint32_t destination) {
        record_tape_label(tape, name, tape.destinations[destination].section_kind,
                          tape.destinations[destination].named_index, end_of(destination));
        tape.labels[tape.live_labels - 1].destination = destination;
    }

    NameRange name(std::string_view text) {
        NameRange range{1, static_cast<std::uint32_t>(names.size()),
                        static_cast<std::uint32_t>(text.size())};
        names.append(text);
        return range;
    }
};

// A branch item at `rung` that targets an entry of a destination.
inline RelocSlot branch_to(std::uint32_t destination, std::int32_t entry, std::uint32_t rung = 0,
                           SizingRuleId rule = SizingRuleId::Branch68000,
                           std::uint32_t floor = 0, std::uint32_t ceiling = 1) {
    RelocSlot slot;
    slot.rule = &sizing_rule(rule);
    slot.initial_rung = rung;
    slot.pass1_rung = rung;
    slot.floor = floor;
    slot.ceiling = ceiling;
    slot.absolute_target_rung = 1;
    slot.target_kind = slot_target_position;
    slot.target_destination = destination;
    slot.target_entry = entry;
    slot.pc_offset = 2;
    return slot;
}

// A bounded item with a constant target: the ADDQ/LEA/ADDA ladder, which
// may take any of its three rungs.
inline RelocSlot quick_item() {
    RelocSlot slot;
    slot.rule = &sizing_rule(SizingRuleId::AddaImmLea);
    slot.target_kind = slot_target_constant;
    slot.ceiling = 2;
    return slot;
}

// The same slot before binding: a named target.
inline RelocSlot branch_named(NameRange name, std::uint32_t rung = 0,
                              SizingRuleId rule = SizingRuleId::Branch68000) {
    RelocSlot slot = branch_to(0, -1, rung, rule);
    slot.target_kind = slot_target_constant;
    slot.target_destination = 0;
    slot.first = name;
    return slot;
}

} // namespace asm_core::tape_testing
