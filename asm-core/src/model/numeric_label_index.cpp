/*
 * Groups the definitions of a label list into runs, one for each pair of number and section id, so
 * that a lookup searches a single run. Filing goes in list order, so positions ascend within a
 * run, and the binary searches in find depend on that. The index keeps a bare pointer to the list,
 * so an append must be followed by add, or by rebuild, before find can cover the new entry.
 */
#include "asm-core/src/model/numeric_label_index.hpp"

#include <algorithm>
#include <functional>

namespace asm_core {

void NumericLabelIndex::clear() {
    runs_.clear();
    base_ = nullptr;
    size_ = 0;
}

void NumericLabelIndex::file(const NumericLabelEntry& entry, std::uint32_t position) {
    // Entries without a context id never match a reference made inside a
    // section; references made outside one search the window themselves.
    auto id = context_id_of(entry.section);
    if (!id) {
        return;
    }
    Run& run = runs_[key_of(entry.number, *id)];
    // Equal addresses keep the run rising; one fall clears the flag until the runs are cleared.
    if (!run.slots.empty() && entry.address < run.slots.back().address) {
        run.rising = false;
    }
    run.slots.push_back({position, entry.address});
}

void NumericLabelIndex::add(std::span<const NumericLabelEntry> labels) {
    // An append may have moved the list; slots hold positions, not pointers, so those already
    // filed stay valid.
    base_ = labels.data();
    size_ = labels.size();
    if (!labels.empty()) {
        file(labels.back(), static_cast<std::uint32_t>(labels.size() - 1));
    }
}

void NumericLabelIndex::rebuild(std::span<const NumericLabelEntry> labels) {
    clear();
    base_ = labels.data();
    size_ = labels.size();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        file(labels[i], static_cast<std::uint32_t>(i));
    }
}

NumericLabelIndex::Found NumericLabelIndex::find(std::span<const NumericLabelEntry> window,
                                                 std::uint32_t number, std::uint16_t section_id,
                                                 bool backward, std::uint32_t pc,
                                                 bool any_position) const {
    if (window.empty()) {
        return {true, std::nullopt};
    }
    // std::less orders pointers into unrelated arrays too, where a plain < gives no specified
    // result.
    std::less<const NumericLabelEntry*> before;
    const NumericLabelEntry* end = base_ + size_;
    if (base_ == nullptr || before(window.data(), base_) ||
        before(end, window.data() + window.size())) {
        return {};
    }
    const auto first = static_cast<std::uint32_t>(window.data() - base_);
    const auto last = static_cast<std::uint32_t>(first + window.size());
    auto it = runs_.find(key_of(number, section_id));
    if (it == runs_.end()) {
        return {true, std::nullopt};
    }
    const Run& run = it->second;
    auto by_position = [](const Slot& slot) { return slot.position; };
    // With first 10 and last 15, slots at positions 4, 11, 14 and 20 leave 11 and 14; the one at
    // 14 is returned as 4.
    auto lo = std::ranges::lower_bound(run.slots, first, {}, by_position);
    auto hi = std::ranges::lower_bound(lo, run.slots.end(), last, {}, by_position);
    if (lo == hi) {
        return {true, std::nullopt};
    }
    auto found_at = [&](auto slot) { return Found{true, slot->position - first}; };
    if (any_position) {
        return found_at(backward ? std::prev(hi) : lo);
    }
    // For addresses 16, 32, 32, 48 and pc 32, past is the 48: backward takes the second 32,
    // forward the 48.
    if (run.rising) {
        // The first definition past pc: backward wants the one before it.
        auto past = std::ranges::upper_bound(lo, hi, pc, {}, [](const Slot& slot) {
            return slot.address;
        });
        if (backward) {
            return past == lo ? Found{true, std::nullopt} : found_at(std::prev(past));
        }
        return past == hi ? Found{true, std::nullopt} : found_at(past);
    }
    // Without rising addresses the nearest match in definition order wins, not the nearest
    // address.
    if (backward) {
        for (auto slot = hi; slot != lo;) {
            --slot;
            if (slot->address <= pc) {
                return found_at(slot);
            }
        }
    } else {
        for (auto slot = lo; slot != hi; ++slot) {
            if (slot->address > pc) {
                return found_at(slot);
            }
        }
    }
    return {true, std::nullopt};
}

} // namespace asm_core
