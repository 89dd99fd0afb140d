#include "asm-core/src/layout/pass2_checks.hpp"

#include <algorithm>

#include "asm-core/src/model/builtin_section.hpp"
#include "asm-core/src/model/sizing_rules.hpp"

namespace asm_core {

std::vector<EmittedItemCheck> emitted_item_checks(const LayoutTape& tape,
                                                  const TapeRungs& rungs,
                                                  const std::vector<std::uint32_t>& sizes) {
    // At most one per kept slot: reserved so, the list is not grown (and
    // copied) while the tape stands beside it.
    std::vector<EmittedItemCheck> items;
    items.reserve(tape.slots.size());
    std::uint32_t offsets[builtin_section_count] = {0, 0, 0};
    KeptSlotWalk kept_slots(tape);
    for (std::size_t e = 0; e < tape.entries.size(); ++e) {
        const TapeEntry& entry = tape.entries[e];
        const SymSectionKind kind = tape_entry_destination(tape, entry).section_kind;
        if (!is_builtin_kind(kind)) {
            continue;
        }
        const std::uint32_t offset = offsets[section_kind_number(kind)];
        offsets[section_kind_number(kind)] += sizes[e];
        const TapeSlot& slot = kept_slots.at(entry);
        // The item's own bytes: its tail is read by no check.
        const std::uint32_t item_size =
            sizes[e] - tape_entry_tail(tape, static_cast<std::uint32_t>(e));
        if (kind == SymSectionKind::Bss || slot.rule == nullptr ||
            slot.target_kind == slot_target_none || item_size == 0) {
            continue;
        }
        // A rung without bounds accepts every displacement: its bytes need
        // not be read back.
        const std::uint32_t rung = e < rungs.size() ? rungs[e] : 0;
        const SizingRule& rule = *slot.rule;
        if (rung >= rule.rung_count() || !rule.rungs[rung].bounded) {
            continue;
        }
        const TapeSourceSpan source = tape_entry_source(tape, entry);
        items.push_back({offset, item_size, source.start, source.end, kind,
                         static_cast<std::uint8_t>(rung), slot.rule});
    }
    return items;
}

void EmittedItemList::push_wide(const EmittedItemCheck& item) {
    Kept kept;
    kept.offset = item.offset;
    kept.source_start = static_cast<std::uint32_t>(wide_.size());
    kept.marks = wide_mark;
    kept.rule = item.rule;
    wide_.push_back(item);
    kept_.push_back(kept);
}

} // namespace asm_core
