#include "asm-core/src/layout/target_binding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ranges>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/model/sym_section.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

bool same_numeric_label(const NumericLabelRecord& a, const NumericLabelRecord& b) noexcept {
    if (a.section_kind != b.section_kind || a.number != b.number || a.value != b.value) {
        return false;
    }
    if (a.section_kind == SymSectionKind::Named && a.named_index != b.named_index) {
        return false;
    }
    return a.section_kind != SymSectionKind::External || a.section_word == b.section_word;
}

namespace {

[[noreturn]] void binding_fault(const char* text) {
    fmt::print(stderr, "internal error: {}\n", text);
    std::abort();
}

struct BoundPosition {
    std::uint32_t destination = 0;
    std::int32_t entry = -1;
    // Into a run of plain instruction bytes the tape keeps as one entry; of
    // a place in an item's tail, the distance back from the entry's end
    // (wrapping).
    std::uint32_t offset = 0;
};

// 20 bytes, one per label of the tape, copied at the same index: the name
// is read from the tape's own label, the section from its destination's.
struct LabelCopy {
    std::uint32_t entry = 0;  // entries recorded before the label
    std::uint32_t destination = 0;
    std::int32_t confirmed_entry = -1;  // -1 when the recorded entry is not at the label
    std::int32_t value = 0;
    std::uint32_t next_same_name = 0;  // the next copy of the name, or no_label
};
static_assert(sizeof(LabelCopy) == 20);

// The copies of one name, linked through next_same_name in tape order.
struct LabelRun {
    std::uint32_t first = 0xFFFFFFFF;  // none: a free cell of the name table
    std::uint32_t last = 0xFFFFFFFF;
};

std::uint64_t binding_position_key(DestKey key, std::uint32_t address) {
    return static_cast<std::uint64_t>(key) << 32 | address;
}

bool binding_rule_is(const RelocSlot& slot, SizingRuleId id) {
    return slot.rule != nullptr && slot.rule->id == id;
}

bool is_pinnable_branch_rule(const RelocSlot& slot) {
    return binding_rule_is(slot, SizingRuleId::JmpToBranch) || binding_rule_is(slot, SizingRuleId::JsrToBsr) ||
           binding_rule_is(slot, SizingRuleId::Branch68000);
}

bool binding_in_section(SymSectionKind kind, std::uint16_t named_index, const RelocSlot& slot) {
    return kind == slot.section_kind &&
           (kind != SymSectionKind::Named || named_index == slot.named_index);
}

// Both absolute, or the same built-in section, named section or external.
bool binding_same_section(SymSection a, SymSection b) {
    return a == b;
}

// A weak symbol may be replaced when linking: its value is never folded.
const Symbol* unflagged_symbol(const Symbol* symbol) {
    return symbol != nullptr && !symbol->weak ? symbol : nullptr;
}

class Binder {
public:
    Binder(LayoutTape& tape, std::string_view names, const SymbolTable& symbols,
           std::span<const NumericLabelRecord> numeric_labels, bool gas, bool option_flag)
        : tape_(tape), names_(names), symbols_(symbols), numeric_labels_(numeric_labels),
          gas_(gas), option_flag_(option_flag) {
        build_tables();
        build_numeric_groups();
    }

    void bind_all() {
        for (std::uint32_t e = 0; e < tape_.entries.size(); ++e) {
            const std::uint32_t index = tape_entry_slot_index(tape_, tape_.entries[e]);
            if (index == tape_no_slot) {
                continue;
            }
            TapeSlot& kept = tape_.slots[index];
            if (kept.target_kind != slot_target_none && kept.rule != nullptr) {
                binding_entry_ = e;
                if (bind_in_place(e, kept)) {
                    continue;
                }
                RelocSlot slot = tape_slot_at(tape_, kept);
                bind_item(e, slot);
                rebind_tape_slot(tape_, index, slot);
            }
        }
    }

private:
    // The road of the common items, on the narrow record itself: a branch
    // to a plain address, or to a label of its own section that is neither
    // imported nor pinnable, outside the Gas dialect. It binds as bind_item
    // binds, where no floor rule applies, and returns true; false, with the
    // record untouched, leaves the item to bind_item.
    bool bind_in_place(std::uint32_t e, TapeSlot& kept) {
        if (kept.wide() || kept.reference_kind() != slot_reference_none || kept.value_item() ||
            kept.rule->id == SizingRuleId::MovemPostincSplit) {
            return false;
        }
        const SymSectionKind kind = kept.section_kind();
        const std::uint16_t named_index = kept.named_index;
        if (!kept.first_present()) {
            if (kept.constant_address()) {
                return true;  // a constant displacement: nothing to bind
            }
            const std::optional<BoundPosition> position = tape_position_at(
                dest_key_of(kind, named_index), static_cast<std::uint32_t>(kept.constant));
            return position && bind_kept_to(kept, *position);
        }
        if (gas_ || (kept.flags & TapeSlot::flag_pc_relative_veto) != 0 ||
            (kept.marks & TapeSlot::mark_pin) != 0) {
            return false;
        }
        NameRange range;
        range.present = 1;
        range.start = kept.first_start();
        range.length = kept.first_length();
        const std::string_view name = slot_name(range);
        if (is_symbol_imported(symbols_, name)) {
            return false;
        }
        const LabelRun* run = label_run(name);
        if (const LabelCopy* label = label_before(run, e)) {
            const TapeLabelSection section = section_of(*label);
            if (section.section_kind != kind ||
                (kind == SymSectionKind::Named && section.named_index != named_index) ||
                !bind_kept_to(kept, {label->destination, label->confirmed_entry})) {
                return false;
            }
            kept.constant = label->value;
            return true;
        }
        if (!tape_.latest_equate.empty() &&
            tape_.latest_equate.find(name) != tape_.latest_equate.end()) {
            return false;
        }
        const Symbol* symbol = lookup_symbol(symbols_, name);
        if (symbol == nullptr || symbol->section != section_of_kind(kind, named_index)) {
            return false;
        }
        const std::optional<BoundPosition> position = find_label_by_name(run, symbol->value);
        return position && bind_kept_to(kept, *position);
    }

    // bind_to on the narrow record: the initial rung (the low nibble of
    // `rungs`) comes down to the floor (the low nibble of `bounds`). False,
    // with the record untouched, for a target destination past its byte:
    // bind_item binds that one, and the slot is kept whole.
    static bool bind_kept_to(TapeSlot& kept, BoundPosition position) {
        if (position.destination > UINT8_MAX) {
            return false;
        }
        kept.rungs = static_cast<std::uint8_t>((kept.rungs & 0xF0u) | (kept.bounds & 0x0Fu));
        kept.target_kind = slot_target_position;
        kept.narrow_destination = static_cast<std::uint8_t>(position.destination);
        kept.target_entry = position.entry;
        kept.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(kept.addend) +
                                                position.offset);
        return true;
    }

    void build_tables() {
        std::vector<std::uint32_t> recorded(tape_.destinations.size(), 0);
        // The key of each destination, found once rather than per entry.
        std::vector<DestKey> keys;
        keys.reserve(tape_.destinations.size());
        for (const TapeDestination& destination : tape_.destinations) {
            keys.push_back(dest_key_of(destination.section_kind, destination.named_index));
        }
        if (keyed_by_tape_order(recorded)) {
            whole_tape_key_ = keys[0];
        } else {
            build_key_lists(keys, recorded);
        }
        for (std::uint32_t d = 0; d < tape_.destinations.size(); ++d) {
            const TapeDestination& destination = tape_.destinations[d];
            DestKey key = dest_key_of(destination.section_kind, destination.named_index);
            std::uint32_t end = static_cast<std::uint32_t>(destination.base) + recorded[d];
            destination_ends_.push_back({binding_position_key(key, end), d});
        }
        // Of destinations that end at one position, the last decides.
        std::stable_sort(destination_ends_.begin(), destination_ends_.end(),
                         [](const DestinationEnd& a, const DestinationEnd& b) {
                             return a.position < b.position;
                         });
        std::vector<DestinationEnd> last_of_each;
        last_of_each.reserve(destination_ends_.size());
        for (std::size_t i = 0; i < destination_ends_.size(); ++i) {
            if (i + 1 == destination_ends_.size() ||
                destination_ends_[i + 1].position != destination_ends_[i].position) {
                last_of_each.push_back(destination_ends_[i]);
            }
        }
        destination_ends_ = std::move(last_of_each);
        build_label_table();
    }

    // A tape of one destination whose entries stand in address order (no
    // ORG moves: every plain program) is its own key list, entry e its
    // e-th entry, and needs no list of 4 bytes per entry. True then, with
    // the destination's recorded size summed.
    bool keyed_by_tape_order(std::vector<std::uint32_t>& recorded) {
        const auto& entries = tape_.entries;
        if (tape_.destinations.size() != 1) {
            return false;
        }
        RecordedSizeWalk recorded_sizes(tape_);
        std::uint32_t sum = 0;
        for (std::uint32_t e = 0; e < entries.size(); ++e) {
            const TapeEntry& entry = entries[e];
            if (entry.destination != 0) {
                binding_fault("binding: tape entry destination out of range");
            }
            if (e != 0 && entry.location < entries[e - 1].location) {
                return false;
            }
            sum += static_cast<std::uint32_t>(recorded_sizes.at(e, entry));
        }
        recorded[0] = sum;
        whole_tape_ = true;
        return true;
    }

    void build_key_lists(const std::vector<DestKey>& keys, std::vector<std::uint32_t>& recorded) {
        const auto& entries = tape_.entries;
        // One list entry per tape entry: the lists are sized before they are
        // filled, so they hold no room for growth at the binding peak.
        std::array<std::uint32_t, 256> counts{};
        for (const TapeEntry& entry : entries) {
            if (entry.destination < keys.size()) {
                ++counts[keys[entry.destination]];
            }
        }
        for (std::size_t key = 0; key < counts.size(); ++key) {
            by_key_[key].reserve(counts[key]);
        }
        RecordedSizeWalk recorded_sizes(tape_);
        for (std::uint32_t e = 0; e < entries.size(); ++e) {
            const TapeEntry& entry = entries[e];
            if (entry.destination >= keys.size()) {
                binding_fault("binding: tape entry destination out of range");
            }
            by_key_[keys[entry.destination]].push_back(e);
            recorded[entry.destination] += static_cast<std::uint32_t>(recorded_sizes.at(e, entry));
        }
        // Without ORG moves a section's entries are recorded in address
        // order already; only a list that is not is sorted.
        const auto by_location = [&](std::uint32_t a, std::uint32_t b) {
            return entries[a].location < entries[b].location;
        };
        for (std::vector<std::uint32_t>& keyed : by_key_) {
            if (!std::is_sorted(keyed.begin(), keyed.end(), by_location)) {
                std::stable_sort(keyed.begin(), keyed.end(), by_location);
            }
        }
    }

    void build_label_table() {
        const auto& entries = tape_.entries;
        const std::size_t live = std::min<std::size_t>(tape_.live_labels, tape_.labels.size());
        labels_.reserve(live);
        // Open addressing at most half full: every name is placed once and
        // looked up by each item that names it, with no node per name.
        std::size_t cells = 16;
        while (cells < 2 * live) {
            cells *= 2;
        }
        label_cells_.assign(cells, LabelRun{});
        label_mask_ = cells - 1;
        for (std::size_t i = 0; i < live; ++i) {
            const TapeLabel& label = tape_.labels[i];
            LabelCopy copy;
            copy.entry = label.entry;
            copy.destination = label.destination;
            copy.value = label.value;
            // A label outside the destinations stops the run here.
            static_cast<void>(tape_label_section(tape_, label));
            if (label.entry < entries.size() &&
                entries[label.entry].destination == label.destination &&
                entries[label.entry].location == label.value) {
                copy.confirmed_entry = static_cast<std::int32_t>(label.entry);
            }
            copy.next_same_name = no_label;
            const auto index = static_cast<std::uint32_t>(labels_.size());
            LabelRun& cell = label_cell(tape_label_name(tape_, label));
            if (cell.first == no_label) {
                cell = {index, index};
            } else {
                labels_[cell.last].next_same_name = index;
                cell.last = index;
            }
            labels_.push_back(copy);
        }
    }

    std::string_view slot_name(const NameRange& range) const {
        if (range.start > names_.size() || range.length > names_.size() - range.start) {
            binding_fault("binding: name span outside its arena");
        }
        return names_.substr(range.start, range.length);
    }

    // Calls `search` with the entries of the key in location order: its
    // list, or the whole tape's indexes when the tape is its own list.
    template <typename Search>
    auto with_key_list(DestKey key, Search search) const {
        if (whole_tape_) {
            const auto count = key == whole_tape_key_
                                   ? static_cast<std::uint32_t>(tape_.entries.size())
                                   : std::uint32_t{0};
            return search(std::ranges::iota_view<std::uint32_t, std::uint32_t>(0, count));
        }
        return search(std::span<const std::uint32_t>(by_key_[key]));
    }

    // The position at `address`: the end of a destination there, else the
    // last tape entry (in tape order) that starts there, else a place inside
    // a run of plain instruction bytes (which the layout moves whole).
    std::optional<BoundPosition> tape_position_at(DestKey key, std::uint32_t address) const {
        const std::uint64_t position = binding_position_key(key, address);
        if (auto end = std::ranges::lower_bound(destination_ends_, position, {},
                                                &DestinationEnd::position);
            end != destination_ends_.end() && end->position == position) {
            return BoundPosition{end->destination, -1};
        }
        // The list is sorted by location and keeps tape order among equal
        // locations, so the last of the run is the latest entry.
        const auto& entries = tape_.entries;
        const auto location = static_cast<std::int32_t>(address);
        if (whole_tape_) {
            // The tape is its own list: the search starts at the item,
            // whose target most often lies a few entries away.
            if (key != whole_tape_key_) {
                return std::nullopt;
            }
            const std::uint32_t after = first_entry_after(location);
            if (after == 0) {
                return std::nullopt;
            }
            return position_in_entry(after - 1, address);
        }
        return with_key_list(key, [&](const auto& list) -> std::optional<BoundPosition> {
            auto after = std::ranges::upper_bound(
                list, location, {}, [&](std::uint32_t index) { return entries[index].location; });
            if (after == list.begin()) {
                return std::nullopt;
            }
            return position_in_entry(*(after - 1), address);
        });
    }

    // The position at `address` in entry `e`, the last in tape order that
    // starts at or below it: its start, or a place inside a run of plain
    // instruction bytes.
    std::optional<BoundPosition> position_in_entry(std::uint32_t e, std::uint32_t address) const {
        const TapeEntry& entry = tape_.entries[e];
        if (entry.location == static_cast<std::int32_t>(address)) {
            return BoundPosition{entry.destination, static_cast<std::int32_t>(e)};
        }
        const std::uint32_t offset = address - static_cast<std::uint32_t>(entry.location);
        if (entry.statement_class != tape_class_instruction || entry.has_request != 0 ||
            offset >= static_cast<std::uint32_t>(entry.size)) {
            return std::nullopt;
        }
        if (entry.side == tape_no_slot) {
            return BoundPosition{entry.destination, static_cast<std::int32_t>(e), offset};
        }
        // In an item's tail the bytes keep their distance to the entry's
        // end, where the next entry of its destination starts, whatever
        // size the item takes; inside the item nothing is bound.
        const std::uint32_t to_end = static_cast<std::uint32_t>(entry.size) - offset;
        if (to_end > tape_entry_tail(tape_, e)) {
            return std::nullopt;
        }
        return BoundPosition{entry.destination, entry_after(e), 0u - to_end};
    }

    // The next entry of entry e's destination (-1, its end, when e is its
    // last): most often the next entry of the tape, else found in a list
    // made once, at the first such question.
    std::int32_t entry_after(std::uint32_t e) const {
        const auto& entries = tape_.entries;
        if (e + 1 < entries.size() && entries[e + 1].destination == entries[e].destination) {
            return static_cast<std::int32_t>(e + 1);
        }
        if (next_in_destination_.empty()) {
            next_in_destination_.resize(entries.size());
            std::vector<std::int32_t> later(tape_.destinations.size(), -1);
            for (std::size_t i = entries.size(); i > 0; --i) {
                const std::uint32_t destination = entries[i - 1].destination;
                next_in_destination_[i - 1] = later[destination];
                later[destination] = static_cast<std::int32_t>(i - 1);
            }
        }
        return next_in_destination_[e];
    }

    // Of a tape in address order: the first entry that starts above
    // `location` (the entry count when none does), the same index an upper
    // bound over the whole tape finds. The search gallops out from the
    // entry being bound and halves the last step, so a nearby target costs
    // a few probes rather than a search of the whole tape.
    std::uint32_t first_entry_after(std::int32_t location) const {
        const auto& entries = tape_.entries;
        const auto count = static_cast<std::uint32_t>(entries.size());
        if (count == 0) {
            return 0;
        }
        const auto above = [&](std::uint32_t e) { return entries[e].location > location; };
        const std::uint32_t hint = std::min(binding_entry_, count - 1);
        std::uint32_t low = 0;  // the answer lies in [low, high]
        std::uint32_t high = count;
        if (above(hint)) {
            high = hint;
            for (std::uint32_t step = 1;; step *= 2) {
                if (high < step) {
                    break;
                }
                const std::uint32_t probe = high - step;
                if (!above(probe)) {
                    low = probe + 1;
                    break;
                }
                high = probe;
            }
        } else {
            low = hint + 1;
            for (std::uint32_t step = 1;; step *= 2) {
                if (count - low < step) {
                    break;
                }
                const std::uint32_t probe = low + step - 1;
                if (above(probe)) {
                    high = probe;
                    break;
                }
                low = probe + 1;
            }
        }
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (above(middle)) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    }

    // The numeric labels grouped by number and section, each group in
    // definition order, so that a reference searches its own group only.
    void build_numeric_groups() {
        const auto count = static_cast<std::uint32_t>(numeric_labels_.size());
        numeric_order_.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            numeric_order_[i] = i;
        }
        std::stable_sort(numeric_order_.begin(), numeric_order_.end(),
                         [this](std::uint32_t a, std::uint32_t b) {
                             return numeric_key(numeric_labels_[a]) <
                                    numeric_key(numeric_labels_[b]);
                         });
        for (std::uint32_t begin = 0; begin < count;) {
            const NumericKey key = numeric_key(numeric_labels_[numeric_order_[begin]]);
            std::uint32_t end = begin + 1;
            bool ascending = true;
            for (; end < count && numeric_key(numeric_labels_[numeric_order_[end]]) == key; ++end) {
                ascending = ascending && numeric_labels_[numeric_order_[end - 1]].value <=
                                             numeric_labels_[numeric_order_[end]].value;
            }
            numeric_groups_.push_back({key, begin, end, ascending});
            begin = end;
        }
    }

    // Number, section kind and named section (of a named section only).
    using NumericKey = std::tuple<std::int32_t, SymSectionKind, std::uint16_t>;
    static NumericKey numeric_key(const NumericLabelRecord& label) {
        return {label.number, label.section_kind,
                label.section_kind == SymSectionKind::Named ? label.named_index : std::uint16_t{0}};
    }

    // The numeric label a reference names: forward, the first of its group
    // defined past the reference; backward, the last defined at or before
    // it. A group whose values rise in definition order (every group
    // without ORG moves) is searched by value.
    const NumericLabelRecord* numeric_target(const RelocSlot& slot, std::uint32_t location) const {
        const NumericKey key{
            slot.numeric_label, slot.section_kind,
            slot.section_kind == SymSectionKind::Named ? slot.named_index : std::uint16_t{0}};
        auto group = std::lower_bound(
            numeric_groups_.begin(), numeric_groups_.end(), key,
            [](const NumericGroup& g, const NumericKey& value) { return g.key < value; });
        if (group == numeric_groups_.end() || group->key != key) {
            return nullptr;
        }
        const auto first = numeric_order_.begin() + group->begin;
        const auto last = numeric_order_.begin() + group->end;
        const bool forward = slot.reference_kind == slot_reference_forward;
        if (group->ascending) {
            auto after = std::upper_bound(first, last, location,
                                          [this](std::uint32_t value, std::uint32_t index) {
                                              return value < numeric_labels_[index].value;
                                          });
            if (forward) {
                return after == last ? nullptr : &numeric_labels_[*after];
            }
            return after == first ? nullptr : &numeric_labels_[*(after - 1)];
        }
        const NumericLabelRecord* found = nullptr;
        for (auto it = first; it != last; ++it) {
            const NumericLabelRecord& label = numeric_labels_[*it];
            if (forward) {
                if (label.value > location) {
                    return &label;
                }
            } else if (label.value <= location) {
                found = &label;
            }
        }
        return found;
    }

    // The section a copied label was defined in: its destination's, which
    // the table checked when it was built.
    TapeLabelSection section_of(const LabelCopy& label) const {
        const TapeDestination& destination = tape_.destinations[label.destination];
        return {destination.section_kind, destination.named_index};
    }
    bool in_section_of(const LabelCopy& label, const RelocSlot& slot) const {
        const TapeLabelSection section = section_of(label);
        return binding_in_section(section.section_kind, section.named_index, slot);
    }

    // The name of a cell in use: its first copy's, read from the tape.
    std::string_view cell_name(const LabelRun& cell) const {
        return tape_label_name(tape_, tape_.labels[cell.first]);
    }
    // The cell of the name: its own, or the free cell where it would go.
    LabelRun& label_cell(std::string_view name) {
        std::size_t at = NameHash{}(name) & label_mask_;
        while (label_cells_[at].first != no_label && cell_name(label_cells_[at]) != name) {
            at = (at + 1) & label_mask_;
        }
        return label_cells_[at];
    }
    // The copies of the name; null when it has none.
    const LabelRun* label_run(std::string_view name) const {
        std::size_t at = NameHash{}(name) & label_mask_;
        for (;; at = (at + 1) & label_mask_) {
            const LabelRun& cell = label_cells_[at];
            if (cell.first == no_label) {
                return nullptr;
            }
            if (cell_name(cell) == name) {
                return &cell;
            }
        }
    }

    // The first copied label of the name decides.
    std::optional<BoundPosition> find_label_by_name(const LabelRun* run,
                                                   std::int32_t value) const {
        if (run == nullptr) {
            return std::nullopt;
        }
        const LabelCopy& label = labels_[run->first];
        if (label.confirmed_entry < 0 || label.value != value) {
            return std::nullopt;
        }
        return BoundPosition{label.destination, label.confirmed_entry};
    }

    static constexpr std::uint32_t any_entry = 0xFFFFFFFF;
    static constexpr std::uint32_t no_label = 0xFFFFFFFF;

    // The latest label of the name recorded before tape entry `e`: labels
    // and entries are recorded in one order, so a label whose entry count
    // is at most e came first.
    const LabelCopy* label_before(const LabelRun* run, std::uint32_t e) const {
        if (run == nullptr) {
            return nullptr;
        }
        const LabelCopy* latest = nullptr;
        for (std::uint32_t index = run->first; index != no_label;
             index = labels_[index].next_same_name) {
            if (labels_[index].entry <= e) {
                latest = &labels_[index];
            }
        }
        return latest;
    }

    // An item bound to a position grows from its floor: pass 1 may have
    // emitted a larger form for a target it did not know yet, and relaxation
    // never shrinks an item.
    static void bind_to(RelocSlot& slot, BoundPosition position) {
        slot.initial_rung = slot.floor;
        slot.target_kind = slot_target_position;
        slot.target_destination = position.destination;
        slot.target_entry = position.entry;
        slot.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(slot.addend) +
                                                position.offset);
    }

    void bind_item(std::uint32_t e, RelocSlot& slot) {
        if (binding_rule_is(slot, SizingRuleId::MovemPostincSplit) && slot.first.present != 0) {
            bind_register_list(slot);
            return;
        }
        if (slot.value_item != 0 && slot.first.present != 0) {
            bind_value_item(slot);
            return;
        }
        if (slot.second.present != 0) {
            fold_difference(slot);
            return;
        }
        if (slot.third.present != 0 && !fold_sum(slot)) {
            return;
        }
        if (slot.first.present == 0) {
            bind_without_name(e, slot);
            return;
        }
        bind_named(e, slot);
    }

    void bind_register_list(RelocSlot& slot) {
        slot.initial_rung = slot.pass1_rung;
        const Symbol* symbol = unflagged_symbol(lookup_symbol(symbols_, slot_name(slot.first)));
        if (symbol == nullptr || !symbol->section.is_absolute()) {
            return;
        }
        auto v = static_cast<std::uint32_t>(slot.addend) + static_cast<std::uint32_t>(symbol->value);
        std::uint32_t mask = v & 0xFFFF;
        int bits = std::popcount(mask);
        if (mask != 0 && (v & 0xFF) == 0 && bits <= 2) {
            slot.initial_rung = bits == 1 ? 0 : 1;
        }
    }

    void bind_value_item(RelocSlot& slot) {
        const Symbol* first = unflagged_symbol(lookup_symbol(symbols_, slot_name(slot.first)));
        std::optional<std::int64_t> value;
        if (first != nullptr) {
            if (slot.second.present == 0 && slot.third.present == 0) {
                if (first->section.is_absolute()) {
                    std::int64_t factor = slot.product != 0 ? slot.multiplier : 1;
                    std::int64_t v = factor * first->value + slot.offset;
                    if (slot.divisor != 1 && slot.divisor != 0) {
                        v /= slot.divisor;
                    }
                    value = v;
                }
            } else if (slot.third.present != 0) {
                const Symbol* third = unflagged_symbol(lookup_symbol(symbols_, slot_name(slot.third)));
                if (third != nullptr && first->section.is_absolute() &&
                    third->section.is_absolute()) {
                    value = static_cast<std::int64_t>(first->value) + third->value;
                }
            } else {
                const Symbol* second = unflagged_symbol(lookup_symbol(symbols_, slot_name(slot.second)));
                if (second != nullptr && binding_same_section(first->section, second->section)) {
                    if (slot.product == 0) {
                        value = static_cast<std::int64_t>(first->value) - second->value;
                    } else if (first->section.is_absolute()) {
                        value = static_cast<std::int64_t>(slot.multiplier) * first->value *
                                second->value;
                    }
                }
            }
        }
        slot.initial_rung = slot.pass1_rung;
        if (!value) {
            return;
        }
        if (slot.force_last_rung != 0) {
            slot.initial_rung = slot.rule->last_rung();
            return;
        }
        RungSearch found = find_containing_range(*slot.rule, *value + slot.addend);
        if (found.found) {
            slot.initial_rung = found.index;
        }
    }

    void fold_difference(RelocSlot& slot) {
        const Symbol* first = unflagged_symbol(lookup_symbol(symbols_, slot_name(slot.first)));
        const Symbol* second = unflagged_symbol(lookup_symbol(symbols_, slot_name(slot.second)));
        if (slot.first.present == 0 || first == nullptr || second == nullptr ||
            !binding_same_section(first->section, second->section)) {
            return;
        }
        slot.constant = static_cast<std::int32_t>(static_cast<std::uint32_t>(first->value) +
                                                  static_cast<std::uint32_t>(slot.addend) -
                                                  static_cast<std::uint32_t>(second->value));
        slot.addend = 0;
        slot.first = {};
        slot.second = {};
    }

    // A sum of two names: folds what it can; true when the item goes on to
    // bind its (possibly new) first name.
    bool fold_sum(RelocSlot& slot) {
        const Symbol* first = slot.first.present != 0
                                  ? unflagged_symbol(lookup_symbol(symbols_, slot_name(slot.first)))
                                  : nullptr;
        const Symbol* third = unflagged_symbol(lookup_symbol(symbols_, slot_name(slot.third)));
        if (first == nullptr) {
            slot.initial_rung = slot.absolute_target_rung;
            return false;
        }
        if (!first->section.is_absolute()) {
            if (third != nullptr && third->section.is_absolute()) {
                slot.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(slot.addend) +
                                                        static_cast<std::uint32_t>(third->value));
                slot.third = {};
                return true;
            }
            slot.initial_rung = slot.absolute_target_rung;
            return false;
        }
        if (third != nullptr && third->section.is_absolute() && slot.absolute_veto == 0 &&
            slot.absolute_short_allowed != 0) {
            std::int64_t v = static_cast<std::int64_t>(first->value) + slot.addend + third->value;
            RungSearch found = find_containing_range(*slot.rule, v);
            slot.initial_rung = found.found ? found.index : slot.rule->last_rung();
            return false;
        }
        if (third != nullptr && !third->section.is_absolute()) {
            slot.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(slot.addend) +
                                                    static_cast<std::uint32_t>(first->value));
            slot.first = slot.third;
            slot.third = {};
            return true;
        }
        slot.initial_rung = slot.absolute_target_rung;
        return false;
    }

    void bind_without_name(std::uint32_t e, RelocSlot& slot) {
        const TapeEntry& entry = tape_.entries[e];
        DestKey key = dest_key_of(slot.section_kind, slot.named_index);
        auto location = static_cast<std::uint32_t>(entry.location);
        if (slot.reference_kind != slot_reference_none) {
            const NumericLabelRecord* found = numeric_target(slot, location);
            if (found == nullptr) {
                return;
            }
            slot.constant = static_cast<std::int32_t>(found->value);
            if (found->entry < tape_.entries.size()) {
                const TapeEntry& target = tape_.entries[found->entry];
                if (static_cast<std::uint32_t>(target.location) == found->value &&
                    tape_entry_key(tape_, target) == key) {
                    bind_to(slot, {target.destination, static_cast<std::int32_t>(found->entry)});
                    return;
                }
            }
            if (auto position = tape_position_at(key, found->value)) {
                bind_to(slot, *position);
            }
            return;
        }
        if (slot.constant_address != 0) {
            return;  // a constant displacement
        }
        auto address = static_cast<std::uint32_t>(slot.constant);
        if (auto position = tape_position_at(key, address)) {
            bind_to(slot, *position);
            return;
        }
        const auto& entries = tape_.entries;
        with_key_list(key, [&](const auto& list) {
            auto after = std::ranges::upper_bound(list, address, {}, [&](std::uint32_t index) {
                return static_cast<std::uint32_t>(entries[index].location);
            });
            while (after != list.begin()) {
                --after;
                const TapeEntry& candidate = entries[*after];
                if (candidate.size == 0) {
                    continue;
                }
                auto start = static_cast<std::uint32_t>(candidate.location);
                if (address - start < static_cast<std::uint32_t>(candidate.size)) {
                    slot.addend = static_cast<std::int32_t>(
                        static_cast<std::uint32_t>(slot.addend) + (address - start));
                    bind_to(slot, {candidate.destination, static_cast<std::int32_t>(*after)});
                }
                return;
            }
        });
    }

    // The floor rules; false when a pinned item must stay unbound.
    bool apply_floor_rules(RelocSlot& slot, std::string_view name, const Symbol* symbol) {
        const bool exported = symbol != nullptr && symbol->exported;
        const bool imported = is_symbol_imported(symbols_, name);
        auto raise_floor = [&] {
            slot.floor = std::max<std::uint32_t>(slot.floor, 1);
            // Relaxation starts at the initial rung; it must not start below
            // the floor, or the item could settle under it.
            slot.initial_rung = std::max(slot.initial_rung, slot.floor);
        };
        if (slot.floor < slot.ceiling && gas_ && slot.absolute_target_rung != 0 &&
            slot.pin_eligible == 0 && exported && is_pinnable_branch_rule(slot)) {
            raise_floor();
        }
        if (slot.floor < slot.ceiling && slot.absolute_target_rung != 0 &&
            slot.pin_eligible == 0 && imported && is_pinnable_branch_rule(slot)) {
            raise_floor();
        }
        if (slot.floor < slot.ceiling && !option_flag_ && slot.pin_eligible != 0 &&
            ((gas_ && exported) || imported)) {
            slot.initial_rung = 0;
            slot.floor = 0;
            slot.ceiling = 0;
            slot.absolute_target_rung = 0;
            return false;
        }
        return true;
    }

    void bind_named(std::uint32_t e, RelocSlot& slot) {
        std::string_view name = slot_name(slot.first);
        const Symbol* symbol = lookup_symbol(symbols_, name);
        if (slot.pc_relative_veto != 0) {
            // Only an absolute address shrinks such a part; a label keeps
            // the absolute form whatever its distance.
            const Symbol* absolute = unflagged_symbol(symbol);
            if (absolute != nullptr && absolute->section.is_absolute()) {
                bind_absolute_rung(slot, *absolute);
            } else {
                slot.initial_rung = slot.absolute_target_rung;
            }
            return;
        }
        if (symbol != nullptr && symbol->weak) {
            // A strong definition elsewhere may replace a weak label when
            // linking: the item takes the form of one to an external.
            slot.initial_rung = slot.absolute_target_rung;
            return;
        }
        const LabelRun* run = label_run(name);
        if (const LabelCopy* label = label_before(run, e)) {
            if (!in_section_of(*label, slot)) {
                slot.initial_rung = slot.absolute_target_rung;
                bind_by_label_value(slot, run);
                return;
            }
            slot.constant = label->value;
            if (apply_floor_rules(slot, name, symbol)) {
                bind_to(slot, {label->destination, label->confirmed_entry});
            }
            return;
        }
        if (bind_through_equates(slot, name, symbol)) {
            return;
        }
        if (symbol != nullptr &&
            binding_same_section(symbol->section,
                                 section_of_kind(slot.section_kind, slot.named_index))) {
            if (!apply_floor_rules(slot, name, symbol)) {
                return;
            }
            if (auto position = find_label_by_name(run, symbol->value)) {
                bind_to(slot, *position);
            } else if (auto mapped = tape_position_at(dest_key_of(slot.section_kind,
                                                                  slot.named_index),
                                                      static_cast<std::uint32_t>(symbol->value))) {
                bind_to(slot, *mapped);
            }
        } else if (const Symbol* absolute = unflagged_symbol(symbol);
                   absolute != nullptr && absolute->section.is_absolute()) {
            bind_absolute_rung(slot, *absolute);
        } else {
            slot.initial_rung = slot.absolute_target_rung;
        }
        bind_by_label_value(slot, run);
    }

    // An equate of the name, followed through its aliases: each alias adds
    // its offset and leads to a label of the item's section, to a position
    // there, or to the equate of the name it names. True when the item is
    // decided; a chain that ends any other way (a cycle, a sum, another
    // section, a name nothing records) leaves it to the symbol table.
    // The tape does not order equates among labels: a name the chain
    // reaches is the latest label of that name, which may follow the item
    // (an equate of a later label).
    bool bind_through_equates(RelocSlot& slot, std::string_view name, const Symbol* symbol) {
        // A search of an empty map by a view still hashes the name.
        if (tape_.latest_equate.empty()) {
            return false;
        }
        auto found = tape_.latest_equate.find(name);
        if (found == tape_.latest_equate.end()) {
            return false;
        }
        std::uint32_t accumulated = 0;
        chain_names_.assign(1, name);
        const TapeEquate* equate = &tape_.equates[found->second];
        while (equate->alias && !equate->second) {
            accumulated += static_cast<std::uint32_t>(equate->offset);
            const TapeEquateTerm& term = equate->first;
            std::optional<BoundPosition> bound;
            std::int32_t constant = 0;
            if (term.kind != tape_term_name) {
                const auto kind = static_cast<SymSectionKind>(term.kind);
                if (!binding_in_section(kind, term.named_index, slot)) {
                    return false;
                }
                bound = tape_position_at(dest_key_of(kind, term.named_index), term.value);
                constant = static_cast<std::int32_t>(term.value);
            } else if (std::ranges::find(chain_names_, term.name) != chain_names_.end()) {
                return false;
            } else if (const LabelCopy* label = label_before(label_run(term.name), any_entry)) {
                if (!in_section_of(*label, slot)) {
                    return false;
                }
                bound = BoundPosition{label->destination, label->confirmed_entry};
                constant = label->value;
            } else if (auto next = tape_.latest_equate.find(term.name);
                       next != tape_.latest_equate.end()) {
                chain_names_.push_back(term.name);
                equate = &tape_.equates[next->second];
                continue;
            }
            if (!bound) {
                return false;
            }
            if (apply_floor_rules(slot, name, symbol)) {
                slot.constant = constant;
                slot.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(slot.addend) +
                                                        accumulated);
                bind_to(slot, *bound);
            }
            return true;
        }
        return false;
    }

    void bind_absolute_rung(RelocSlot& slot, const Symbol& symbol) {
        std::int64_t value = static_cast<std::int64_t>(slot.addend) + symbol.value;
        if (binding_rule_is(slot, SizingRuleId::AbsToPcrel)) {
            if (slot.absolute_veto == 0 && slot.absolute_short_allowed != 0) {
                RungSearch found = find_containing_range(*slot.rule, value);
                slot.initial_rung = found.found ? found.index : slot.rule->last_rung();
            } else {
                slot.initial_rung = slot.absolute_target_rung;
            }
            return;
        }
        if (binding_rule_is(slot, SizingRuleId::JmpToBranch) || binding_rule_is(slot, SizingRuleId::JsrToBsr)) {
            std::uint32_t rung = slot.absolute_short_allowed != 0 && value >= -32768 &&
                                         value <= 32767
                                     ? 1
                                     : slot.absolute_target_rung;
            if (slot.floor > slot.ceiling) {
                binding_fault("binding: floor above ceiling");
            }
            slot.initial_rung = std::clamp<std::uint32_t>(rung, slot.floor, slot.ceiling);
            return;
        }
        slot.initial_rung = slot.absolute_target_rung;
    }

    // Nothing bound the item: a live label of the name at the item's
    // constant, in the item's own section, still does. A label of another
    // section is no distance from the item, whatever its value.
    void bind_by_label_value(RelocSlot& slot, const LabelRun* run) {
        if (slot.target_kind != slot_target_constant || run == nullptr) {
            return;
        }
        for (std::uint32_t index = run->first; index != no_label;
             index = labels_[index].next_same_name) {
            const LabelCopy& label = labels_[index];
            if (label.value == slot.constant &&
                in_section_of(label, slot)) {
                bind_to(slot, {label.destination, label.confirmed_entry});
                return;
            }
        }
    }

    LayoutTape& tape_;
    std::string_view names_;
    const SymbolTable& symbols_;
    std::span<const NumericLabelRecord> numeric_labels_;
    bool gas_;
    bool option_flag_;
    // Tape entries by destination key, sorted by location (a map of every
    // entry's address would cost ~40 bytes per entry at the binding peak).
    std::array<std::vector<std::uint32_t>, 256> by_key_;
    // The tape is its own key list (of this key), and by_key_ is empty.
    bool whole_tape_ = false;
    DestKey whole_tape_key_ = 0;
    // The end position of each destination, sorted by position: the last
    // destination to end at a position stands for it.
    struct DestinationEnd {
        std::uint64_t position = 0;
        std::uint32_t destination = 0;
    };
    std::vector<DestinationEnd> destination_ends_;
    std::uint32_t binding_entry_ = 0;  // the entry of the item being bound
    // Per entry, the next entry of its destination (entry_after).
    mutable std::vector<std::int32_t> next_in_destination_;
    std::vector<LabelCopy> labels_;
    // The label runs by name, 8 bytes a cell: a cell's name is its first
    // copy's. Nearly every name has one label: a run in place of a list per
    // name.
    std::vector<LabelRun> label_cells_;
    std::size_t label_mask_ = 0;
    std::vector<std::string_view> chain_names_;  // names an equate chain has visited
    struct NumericGroup {
        NumericKey key;
        std::uint32_t begin = 0;  // into numeric_order_
        std::uint32_t end = 0;
        bool ascending = false;   // values never fall in definition order
    };
    std::vector<std::uint32_t> numeric_order_;  // numeric label indexes, grouped
    std::vector<NumericGroup> numeric_groups_;  // by key
};

} // namespace

void bind_relaxation_targets(LayoutTape& tape, std::string_view names, const SymbolTable& symbols,
                             std::span<const NumericLabelRecord> numeric_labels, bool gas,
                             bool option_flag) {
    Binder binder(tape, names, symbols, numeric_labels, gas, option_flag);
    binder.bind_all();
}

} // namespace asm_core
