#include "asm-core/src/layout/sizing_law.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "asm-core/src/layout/relaxation.hpp"
#include "asm-core/src/model/builtin_section.hpp"
#include "asm-core/src/model/sizing_rules.hpp"

namespace asm_core {

namespace {

// The layout the law reads: the location of every entry, as its offset
// within its destination (4 bytes each, where a 64-bit location would take
// 8 beside the tape), and the requests that can move later entries.
struct LawLayout {
    const LayoutTape& tape;
    const std::vector<std::uint32_t>& given_sizes;  // per entry, possibly short
    std::vector<std::uint32_t> offsets;        // per entry, within its destination
    // Per entry, only when a destination's offsets leave 32 bits (an entry
    // of 2 GiB or more): the locations in full, and no offsets.
    std::vector<std::int64_t> wide_locations;
    std::vector<std::int32_t> bases;           // per destination
    std::vector<std::int64_t> totals;          // per destination
    std::vector<std::vector<std::uint32_t>> anchors;  // per destination: entries with a request

    std::int32_t size(std::size_t e) const {
        return e < given_sizes.size() ? static_cast<std::int32_t>(given_sizes[e])
                                      : tape.entries[e].size;
    }
    std::int64_t location(std::size_t e) const {
        if (!wide_locations.empty()) {
            return wide_locations[e];
        }
        return bases[tape.entries[e].destination] + static_cast<std::int64_t>(offsets[e]);
    }
};

LawLayout law_lay_out(const LayoutTape& tape, const std::vector<std::uint32_t>& sizes,
                      std::vector<std::int32_t> bases) {
    LawLayout layout{tape, sizes, {}, {}, {}, {}, {}};
    const std::size_t count = tape.entries.size();
    layout.bases = std::move(bases);
    layout.totals.assign(tape.destinations.size(), 0);
    layout.anchors.resize(tape.destinations.size());
    layout.offsets.resize(count);
    bool wide = false;
    for (std::size_t e = 0; e < count; ++e) {
        const TapeEntry& entry = tape.entries[e];
        std::uint32_t d = entry.destination;
        const std::int64_t offset = layout.totals[d];
        wide = wide || offset < 0 || offset > std::int64_t{UINT32_MAX};
        layout.offsets[e] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(offset));
        layout.totals[d] += layout.size(e);
        if (tape_entry_has_request(entry)) {
            layout.anchors[d].push_back(static_cast<std::uint32_t>(e));
        }
    }
    if (wide) {
        std::vector<std::uint32_t>().swap(layout.offsets);
        std::vector<std::int64_t> running(tape.destinations.size(), 0);
        layout.wide_locations.resize(count);
        for (std::size_t e = 0; e < count; ++e) {
            std::uint32_t d = tape.entries[e].destination;
            layout.wide_locations[e] = layout.bases[d] + running[d];
            running[d] += layout.size(e);
        }
    }
    return layout;
}

// Carries a shift through the anchors of destination d between two entry
// indexes (exclusive); false once an end target cancelled it.
bool law_carry_shift(const LayoutTape& tape, const LawLayout& layout, std::uint32_t d,
                 std::uint32_t after, std::uint32_t before, std::int64_t& shift) {
    const auto& anchors = layout.anchors[d];
    auto it = std::upper_bound(anchors.begin(), anchors.end(), after);
    if (after == UINT32_MAX) {
        it = anchors.begin();
    }
    for (; it != anchors.end() && *it < before; ++it) {
        const TapeLayoutRequest& anchor = tape_entry_request(tape, tape.entries[*it]);
        if (anchor.end_target != 0) {
            shift = 0;
            return false;
        }
        std::int64_t address = layout.location(*it) + shift;
        auto rest = static_cast<std::uint32_t>(static_cast<std::uint64_t>(address)) % anchor.align;
        std::int64_t padding = (rest == 0 ? 0 : anchor.align - rest) + anchor.align_extra;
        shift += padding - layout.size(*it);
    }
    return true;
}

std::string law_rule_label(const RelocSlot& slot) {
    return std::string(slot.rule->name);
}

// A violation of the item of entry `e`, reported at its slot's span.
SizingLawViolation law_violation(const LayoutTape& tape, std::uint32_t e, std::string message) {
    const RelocSlot slot = tape_entry_slot(tape, tape.entries[e]);
    return SizingLawViolation{std::move(message), slot.span_start, slot.span_end};
}

// The law at the item of entry `e`, whose kept slot `slot` has a rule and a
// target; a violation, or none.
std::optional<SizingLawViolation> law_at_item(const LayoutTape& tape, const LawLayout& layout,
                                              const TapeRungs& rungs, std::uint32_t e,
                                              const TapeEntry& entry, const TapeSlot& slot) {
    std::int64_t target = 0;
    std::uint32_t target_destination = entry.destination;
    std::uint32_t target_index = static_cast<std::uint32_t>(tape.entries.size());
    if (slot.target_kind == slot_target_constant) {
        if (!is_constant_displacement_item(slot)) {
            return std::nullopt;
        }
        target = slot.constant;
    } else if (slot.target_kind == slot_target_position) {
        target_destination = tape_slot_target_destination(tape, slot);
        if (target_destination >= tape.destinations.size()) {
            return std::nullopt;
        }
        if (slot.target_entry < 0) {
            target = layout.bases[target_destination] + layout.totals[target_destination];
        } else {
            target_index = static_cast<std::uint32_t>(slot.target_entry);
            if (target_index >= tape.entries.size()) {
                return std::nullopt;
            }
            target = layout.location(target_index);
        }
    } else {
        return std::nullopt;
    }
    const SizingRule& rule = *slot.rule;
    const std::int64_t location = layout.location(e);
    const std::int64_t n = target + slot.addend - location - slot.pc_offset();
    if (auto bounded = last_bounded_rung(rule)) {
        const SizingRung& rung = rule.rungs[*bounded];
        if (n < rung.min || n > rung.max) {
            return std::nullopt;
        }
    }
    const std::uint32_t r = e < rungs.size() ? rungs[e] : 0;
    const bool zero_ok = slot.zero_ok();
    const bool long_escape = slot.long_escape();
    auto recorded_at = static_cast<std::uint32_t>(entry.location);
    // What pass 1 emitted of the item, without the tail after it: read for
    // a violation's message only.
    const auto item_bytes = [&] {
        return static_cast<std::uint32_t>(tape_entry_recorded_size(tape, e)) -
               tape_entry_tail(tape, e);
    };
    if (!rung_accepts(rule, r, n, zero_ok, long_escape)) {
        return law_violation(
            tape, e,
            fmt::format("item {} ({}, floor {}, ceil {}) is at rung {} which does not accept "
                        "its displacement {} (emitted {} bytes at {:#x})",
                        e, law_rule_label(tape_entry_slot(tape, entry)), slot.floor(),
                        slot.ceiling(), r, n, item_bytes(), recorded_at));
    }
    if (r <= slot.floor() || slot.target_kind != slot_target_position) {
        return std::nullopt;
    }
    std::int64_t lowered = n;
    // A target at the item's own entry is a label before it, which stays
    // where it is (a branch into its own bytes, `l: bra l+1`).
    if (target >= location && target_index != e) {
        std::int64_t shift = -static_cast<std::int64_t>(rung_size(rule, r)) +
                             static_cast<std::int64_t>(rung_size(rule, r - 1));
        if (target_destination == entry.destination) {
            law_carry_shift(tape, layout, entry.destination, e, target_index, shift);
            lowered = n + shift;
        } else if (tape.destinations[target_destination].absolute == 0 &&
                   target_destination > entry.destination) {
            const TapeDestination& own = tape.destinations[entry.destination];
            const DestKey key = dest_key_of(own.section_kind, own.named_index);
            bool live = law_carry_shift(tape, layout, entry.destination, e, UINT32_MAX, shift);
            for (std::uint32_t d = entry.destination + 1; live && d <= target_destination;
                 ++d) {
                const TapeDestination& later = tape.destinations[d];
                if (dest_key_of(later.section_kind, later.named_index) != key) {
                    continue;
                }
                std::uint32_t before = d == target_destination ? target_index : UINT32_MAX;
                live = law_carry_shift(tape, layout, d, UINT32_MAX, before, shift);
            }
            lowered = n + shift;
        }
    }
    if (rung_accepts(rule, r - 1, lowered, zero_ok, long_escape)) {
        return law_violation(
            tape, e,
            fmt::format("item {} ({}, floor {}, ceil {}) is at rung {} but rung {} accepts its "
                        "displacement {} at the lowered layout \u2014 the layout is not locally "
                        "minimal (emitted {} bytes at {:#x})",
                        e, law_rule_label(tape_entry_slot(tape, entry)), slot.floor(),
                        slot.ceiling(), r, r - 1, lowered, item_bytes(),
                        recorded_at));
    }
    return std::nullopt;
}

} // namespace

std::optional<SizingLawViolation> check_sizing_law(const LayoutTape& tape,
                                                   const TapeRungs& rungs,
                                                   const std::vector<std::uint32_t>& sizes) {
    return check_sizing_law(tape, rungs, sizes, destination_bases(tape, sizes));
}

std::optional<SizingLawViolation> check_sizing_law(const LayoutTape& tape,
                                                   const TapeRungs& rungs,
                                                   const std::vector<std::uint32_t>& sizes,
                                                   std::vector<std::int32_t> bases) {
    const LawLayout layout = law_lay_out(tape, sizes, std::move(bases));
    KeptSlotWalk kept_slots(tape);
    for (std::uint32_t e = 0; e < tape.entries.size(); ++e) {
        const TapeEntry& entry = tape.entries[e];
        const TapeSlot& slot = kept_slots.at(entry);
        if (slot.target_kind == slot_target_none || slot.rule == nullptr) {
            continue;
        }
        if (auto violation = law_at_item(tape, layout, rungs, e, entry, slot)) {
            return violation;
        }
    }
    return std::nullopt;
}

LayoutProofs take_layout_proofs(const LayoutTape& tape, const TapeRungs& rungs,
                                const std::vector<std::uint32_t>& sizes,
                                std::vector<std::int32_t> bases, bool with_law) {
    LayoutProofs proofs;
    // The law's own layout is the largest list here: it goes first, and
    // is gone before the others are made.
    if (with_law) {
        proofs.sizing_law = check_sizing_law(tape, rungs, sizes, std::move(bases));
    }
    // At most one per kept slot each: reserved so, the lists are not grown
    // (and copied) while the tape stands beside them. A large list's room
    // is mapped from the system, which gives it pages only as they are
    // written (the word branches give back the rest once the tape goes).
    proofs.emitted_items.reserve(tape.slots.size());
    proofs.word_branches.reserve(tape.slots.size());
    // Each entry's offset within its section: the builtin sections' keys
    // are their kinds, so one running sum per key serves both lists.
    std::array<std::uint32_t, 256> offsets{};
    KeptSlotWalk kept_slots(tape);
    for (std::uint32_t e = 0; e < tape.entries.size(); ++e) {
        const TapeEntry& entry = tape.entries[e];
        const TapeDestination& destination = tape_entry_destination(tape, entry);
        const SymSectionKind kind = destination.section_kind;
        const DestKey key = is_builtin_kind(kind) ? static_cast<DestKey>(section_kind_number(kind))
                                                  : dest_key_of(kind, destination.named_index);
        const std::uint32_t offset = offsets[key];
        const std::uint32_t size = sizes[e];
        offsets[key] += size;
        const TapeSlot& slot = kept_slots.at(entry);
        if (slot.target_kind == slot_target_none || slot.rule == nullptr) {
            continue;
        }
        const SizingRule& rule = *slot.rule;
        const std::uint32_t rung = e < rungs.size() ? rungs[e] : 0;
        if (rung == 1 && e < rungs.size()) {
            const SizingRuleId id = rule.id;
            const bool branch_rule = id == SizingRuleId::JsrToBsr ||
                                     id == SizingRuleId::JmpToBranch ||
                                     id == SizingRuleId::Branch68000 ||
                                     id == SizingRuleId::Branch68020;
            // A branch that may be a NOP keeps no record, unless its short
            // form is refused for -1 ($FF announcing a long displacement):
            // at the word form the same target may lie +1 away, which the
            // short form would take.
            if (branch_rule && (slot.target_kind == slot_target_constant ||
                                (slot.target_kind == slot_target_position &&
                                 (!slot.zero_ok() || id == SizingRuleId::JsrToBsr ||
                                  slot.long_escape())))) {
                const RelocSlot full = tape_entry_slot(tape, entry);
                proofs.word_branches.push_back({key, offset, full.span_start, full.span_end});
            }
        }
        // Bss holds no bytes to read back, and a rung without bounds
        // accepts every displacement.
        // The item's own bytes: its tail is read by no check.
        const std::uint32_t item_size = size - tape_entry_tail(tape, e);
        if ((kind == SymSectionKind::Text || kind == SymSectionKind::Data) && item_size != 0 &&
            rung < rule.rung_count() && rule.rungs[rung].bounded) {
            const TapeSourceSpan source = tape_entry_source(tape, entry);
            proofs.emitted_items.push_back({offset, item_size, source.start, source.end, kind,
                                            static_cast<std::uint8_t>(rung), slot.rule});
        }
    }
    // The records of one section come in offset order: only a program that
    // goes back to a section has any to sort, and the sort's buffer would
    // stand at this peak.
    const auto before = [](const WordBranchRecord& a, const WordBranchRecord& b) {
        return a.key != b.key ? a.key < b.key : a.offset < b.offset;
    };
    if (!std::is_sorted(proofs.word_branches.begin(), proofs.word_branches.end(), before)) {
        std::stable_sort(proofs.word_branches.begin(), proofs.word_branches.end(), before);
    }
    return proofs;
}

void report_sizing_law(const SizingLawViolation& violation, std::string_view file,
                       Diagnostics& sink) {
    report(sink, ReportLevel::Error, WarningCategory::Internal,
           {file, violation.span_start, violation.span_end},
           fmt::format("internal: the relaxed layout violates the sizing law ({}); a "
                       "span-dependent sizing rule is inconsistent in "
                       "BRANCH-RELAXATION.md 5.2 (if this was not triggered by a "
                       "local change, please report the input)",
                       violation.message));
}

} // namespace asm_core
