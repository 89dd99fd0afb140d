#include "asm-core/src/encoder/relaxation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "asm-core/src/encoder/sizing_rules.hpp"

namespace asm_core {

namespace {

[[noreturn]] void relaxation_fault(const char* text) {
    fmt::print(stderr, "internal error: {}\n", text);
    std::abort();
}

// Items whose span covers a position, found by stabbing a segment tree built
// over the positions that are ever asked about. An interval [lo, hi) is
// stored in O(log n) nodes; a query walks one leaf-to-root path. Items that
// reached their ceiling are never examined again, so a query drops them from
// the nodes it visits: every stored item is reported a bounded number of
// times after it stops growing, which keeps long runs of far branches
// linear instead of quadratic.
class SpanIndex {
public:
    // Room for what the relaxer is about to add, so that the lists hold no
    // doubling room beside the tape at the layout peak.
    void reserve(std::size_t points, std::size_t spans) {
        points_.reserve(points);
        spans_.reserve(spans);
    }
    void add_point(std::int64_t point) { points_.push_back(point); }
    void add_span(std::int64_t lo, std::int64_t hi, std::uint32_t item) {
        spans_.push_back({lo, hi, item});
    }

    void build() {
        std::sort(points_.begin(), points_.end());
        points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
        leaves_ = 1;
        while (leaves_ < points_.size()) {
            leaves_ *= 2;
        }
        std::vector<std::uint32_t> counts(2 * leaves_ + 1, 0);
        for_each_node_of_spans([&](std::size_t node, std::uint32_t) { ++counts[node + 1]; });
        for (std::size_t node = 1; node < counts.size(); ++node) {
            counts[node] += counts[node - 1];
        }
        starts_.assign(counts.begin(), counts.end() - 1);
        lengths_.assign(2 * leaves_, 0);
        members_.assign(counts.back(), 0);
        for_each_node_of_spans([&](std::size_t node, std::uint32_t item) {
            members_[starts_[node] + lengths_[node]++] = item;
        });
        spans_.clear();
        spans_.shrink_to_fit();
    }

    // Calls mark(item) for every live item whose span holds `point`; drops
    // the items `finished` says will never grow again.
    template <typename Finished, typename Mark>
    void stab(std::int64_t point, Finished finished, Mark mark) {
        auto it = std::lower_bound(points_.begin(), points_.end(), point);
        if (it == points_.end() || *it != point) {
            return;
        }
        std::size_t node = static_cast<std::size_t>(it - points_.begin()) + leaves_;
        for (; node >= 1; node /= 2) {
            std::uint32_t begin = starts_[node];
            std::uint32_t length = lengths_[node];
            for (std::uint32_t k = 0; k < length;) {
                std::uint32_t item = members_[begin + k];
                if (finished(item)) {
                    members_[begin + k] = members_[begin + length - 1];
                    --length;
                } else {
                    mark(item);
                    ++k;
                }
            }
            lengths_[node] = length;
        }
    }

private:
    struct Span {
        std::int64_t lo;
        std::int64_t hi;
        std::uint32_t item;
    };

    template <typename Visit>
    void for_each_node_of_spans(Visit visit) const {
        for (const Span& span : spans_) {
            std::size_t l = static_cast<std::size_t>(
                std::lower_bound(points_.begin(), points_.end(), span.lo) - points_.begin());
            std::size_t r = static_cast<std::size_t>(
                std::lower_bound(points_.begin(), points_.end(), span.hi) - points_.begin());
            for (l += leaves_, r += leaves_; l < r; l /= 2, r /= 2) {
                if ((l & 1) != 0) {
                    visit(l++, span.item);
                }
                if ((r & 1) != 0) {
                    visit(--r, span.item);
                }
            }
        }
    }

    std::vector<std::int64_t> points_;
    std::vector<Span> spans_;
    std::size_t leaves_ = 1;
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> lengths_;
    std::vector<std::uint32_t> members_;
};

// A one-sided span covers every position below its end point; -1 stands
// below position 0 so that the same stabbing test serves both dependency
// lists.
constexpr std::int64_t span_destination_start = -1;

struct RelaxDestination {
    std::vector<std::uint32_t> entries;  // tape entry indexes, in tape order
    std::vector<std::uint32_t> anchors;  // slots with an end target or an alignment
    std::vector<std::uint32_t> items;    // item numbers whose entry lies here
    FenwickTree tree;
    std::int64_t base = 0;
    DestKey key = 0;
    bool absolute = false;
    SpanIndex spans;
};

std::uint32_t relax_alignment_padding(std::int64_t address, const TapeLayoutRequest& request) {
    auto unsigned_address = static_cast<std::uint32_t>(static_cast<std::uint64_t>(address));
    std::uint32_t rest = unsigned_address % request.align;
    return (rest == 0 ? 0 : request.align - rest) + request.align_extra;
}

class Relaxer {
public:
    Relaxer(const LayoutTape& tape, std::vector<std::uint32_t>& rungs)
        : tape_(tape), rungs_(rungs) {}

    void build(const std::vector<std::uint32_t>& sizes) {
        const std::size_t entry_count = tape_.entries.size();
        std::vector<std::int32_t> bases = destination_bases(tape_, sizes);
        destinations_.resize(tape_.destinations.size());
        for (std::size_t d = 0; d < destinations_.size(); ++d) {
            const TapeDestination& destination = tape_.destinations[d];
            destinations_[d].base = bases[d];
            destinations_[d].key = dest_key_of(destination.section_kind, destination.named_index);
            destinations_[d].absolute = destination.absolute != 0;
        }
        slot_of_.resize(entry_count);
        sizes_.resize(entry_count);
        positions_.resize(entry_count);
        initial_ends_.resize(entry_count);
        reserve_destination_lists();
        std::vector<std::int64_t> running(destinations_.size(), 0);
        for (std::uint32_t e = 0; e < entry_count; ++e) {
            const TapeEntry& entry = tape_.entries[e];
            if (entry.destination >= destinations_.size()) {
                relaxation_fault("relaxation: tape entry destination out of range");
            }
            RelaxDestination& destination = destinations_[entry.destination];
            slot_of_[e] = static_cast<std::uint32_t>(destination.entries.size());
            destination.entries.push_back(e);
            sizes_[e] = static_cast<std::int32_t>(sizes[e]);
            positions_[e] = running[entry.destination];
            running[entry.destination] += sizes_[e];
            initial_ends_[e] = running[entry.destination];
            if (tape_entry_has_request(entry)) {
                destination.anchors.push_back(slot_of_[e]);
            }
            if (is_relaxation_item(tape_entry_slot(tape_, entry))) {
                destination.items.push_back(static_cast<std::uint32_t>(items_.size()));
                items_.push_back(e);
            }
        }
        for (std::size_t d = 0; d < destinations_.size(); ++d) {
            RelaxDestination& destination = destinations_[d];
            std::vector<std::int32_t> slot_sizes;
            slot_sizes.reserve(destination.entries.size());
            for (std::uint32_t e : destination.entries) {
                slot_sizes.push_back(sizes_[e]);
            }
            destination.tree = FenwickTree(slot_sizes);
            // One point per anchor and per item; one span per item of the
            // destination (an item aimed at another destination adds one
            // more there).
            destination.spans.reserve(destination.anchors.size() + destination.items.size(),
                                      destination.items.size());
            for (std::uint32_t slot : destination.anchors) {
                std::uint32_t e = destination.entries[slot];
                // Coverers hold the anchor's end p with lo < p <= hi, which
                // is the spanner test lo <= p - 1 < hi.
                destination.spans.add_point(initial_ends_[e] - 1);
            }
        }
        totals_ = running;
        add_item_spans();
        for (RelaxDestination& destination : destinations_) {
            destination.spans.build();
        }
        dirty_.assign(items_.size(), 1);
    }

    // Returns whether something grew in this round.
    bool run_round() {
        bool grew = false;
        for (std::uint32_t item = 0; item < items_.size(); ++item) {
            if (dirty_[item] == 0) {
                continue;
            }
            dirty_[item] = 0;
            ++examinations_;
            grew = examine(item) || grew;
        }
        return grew;
    }

    std::uint64_t examinations() const noexcept { return examinations_; }

private:
    // Sizes the per-destination lists from one count over the tape.
    void reserve_destination_lists() {
        std::vector<std::uint32_t> entries(destinations_.size(), 0);
        std::vector<std::uint32_t> anchors(destinations_.size(), 0);
        std::vector<std::uint32_t> items(destinations_.size(), 0);
        std::size_t item_count = 0;
        for (const TapeEntry& entry : tape_.entries) {
            if (entry.destination >= destinations_.size()) {
                continue;  // reported by the walk that fills the lists
            }
            ++entries[entry.destination];
            if (tape_entry_has_request(entry)) {
                ++anchors[entry.destination];
            }
            if (is_relaxation_item(tape_entry_slot(tape_, entry))) {
                ++items[entry.destination];
                ++item_count;
            }
        }
        for (std::size_t d = 0; d < destinations_.size(); ++d) {
            destinations_[d].entries.reserve(entries[d]);
            destinations_[d].anchors.reserve(anchors[d]);
            destinations_[d].items.reserve(items[d]);
        }
        items_.reserve(item_count);
    }

    void add_item_spans() {
        for (std::uint32_t item = 0; item < items_.size(); ++item) {
            std::uint32_t e = items_[item];
            const TapeEntry& entry = tape_.entries[e];
            const RelocSlot& slot = tape_entry_slot(tape_, entry);
            RelaxDestination& own = destinations_[entry.destination];
            std::int64_t position = positions_[e];
            own.spans.add_point(position);
            if (is_constant_displacement_item(slot)) {
                own.spans.add_span(span_destination_start, position, item);
                continue;
            }
            std::uint32_t target_destination = slot.target_destination;
            if (target_destination >= destinations_.size()) {
                relaxation_fault("relaxation: target destination out of range");
            }
            std::int64_t target = target_position(slot) + slot.addend;
            if (target_destination == entry.destination) {
                own.spans.add_span(std::min(position, target), std::max(position, target), item);
            } else {
                own.spans.add_span(span_destination_start, position, item);
                destinations_[target_destination].spans.add_span(span_destination_start, target, item);
            }
        }
    }

    // The target entry's position at the initial layout (the destination's
    // end for entry -1).
    std::int64_t target_position(const RelocSlot& slot) const {
        if (slot.target_entry < 0) {
            return totals_[slot.target_destination];
        }
        auto e = static_cast<std::uint32_t>(slot.target_entry);
        if (e >= tape_.entries.size() || tape_.entries[e].destination != slot.target_destination) {
            relaxation_fault("relaxation: target entry outside its destination");
        }
        return positions_[e];
    }

    std::int64_t offset_of(std::uint32_t e) const {
        const RelaxDestination& destination = destinations_[tape_.entries[e].destination];
        return destination.base + destination.tree.prefix_sum(slot_of_[e]);
    }

    std::int64_t displacement(std::uint32_t e) const {
        const TapeEntry& entry = tape_.entries[e];
        const RelocSlot& slot = tape_entry_slot(tape_, entry);
        std::int64_t target = 0;
        if (is_constant_displacement_item(slot)) {
            target = static_cast<std::int64_t>(slot.constant) + slot.addend;
        } else {
            const RelaxDestination& destination = destinations_[slot.target_destination];
            std::size_t upto = slot.target_entry < 0
                                   ? destination.entries.size()
                                   : slot_of_[static_cast<std::uint32_t>(slot.target_entry)];
            target = destination.base + destination.tree.prefix_sum(upto) + slot.addend;
        }
        return target - (offset_of(e) + slot.pc_offset);
    }

    bool finished(std::uint32_t item) const {
        std::uint32_t e = items_[item];
        return rungs_[e] >= tape_entry_slot(tape_, tape_.entries[e]).ceiling;
    }

    void mark_stab(RelaxDestination& destination, std::int64_t point) {
        destination.spans.stab(
            point, [this](std::uint32_t item) { return finished(item); },
            [this](std::uint32_t item) { dirty_[item] = 1; });
    }

    void resize(RelaxDestination& destination, std::uint32_t slot, std::int32_t size) {
        std::uint32_t e = destination.entries[slot];
        destination.tree.add(slot, size - sizes_[e]);
        sizes_[e] = size;
    }

    // Re-pads the anchors of a destination from slot `from` on; the carried
    // growth comes back (0 once an end target absorbed it).
    std::int64_t carry_through_anchors(RelaxDestination& destination, std::uint32_t from,
                                       std::int64_t carry) {
        auto it = std::upper_bound(destination.anchors.begin(), destination.anchors.end(), from);
        if (from == std::numeric_limits<std::uint32_t>::max()) {
            it = destination.anchors.begin();
        }
        for (; it != destination.anchors.end() && carry != 0; ++it) {
            std::uint32_t slot = *it;
            std::uint32_t e = destination.entries[slot];
            const TapeLayoutRequest& anchor = tape_entry_request(tape_, tape_.entries[e]);
            if (anchor.end_target != 0) {
                resize(destination, slot, static_cast<std::int32_t>(sizes_[e] - carry));
                return 0;
            }
            std::int64_t address = destination.base + destination.tree.prefix_sum(slot);
            auto padding = static_cast<std::int32_t>(relax_alignment_padding(address, anchor));
            if (padding != sizes_[e]) {
                carry += padding - sizes_[e];
                resize(destination, slot, padding);
                mark_stab(destination, initial_ends_[e] - 1);
            }
        }
        return carry;
    }

    bool examine(std::uint32_t item) {
        std::uint32_t e = items_[item];
        const TapeEntry& entry = tape_.entries[e];
        const RelocSlot& slot = tape_entry_slot(tape_, entry);
        bool grew = false;
        while (rungs_[e] < slot.ceiling) {
            if (rung_accepts(*slot.rule, rungs_[e], displacement(e), slot.zero_ok != 0)) {
                break;
            }
            grew = true;
            grow(item);
        }
        return grew;
    }

    void grow(std::uint32_t item) {
        std::uint32_t e = items_[item];
        const TapeEntry& entry = tape_.entries[e];
        const RelocSlot& slot = tape_entry_slot(tape_, entry);
        RelaxDestination& destination = destinations_[entry.destination];
        ++rungs_[e];
        std::int32_t size = entry_size_at_rung(*slot.rule, entry.size, slot.pass1_rung, rungs_[e]);
        std::int64_t carry = size - sizes_[e];
        resize(destination, slot_of_[e], size);
        carry = carry_through_anchors(destination, slot_of_[e], carry);
        for (std::size_t d = entry.destination + 1; d < destinations_.size() && carry != 0; ++d) {
            RelaxDestination& later = destinations_[d];
            if (later.key != destination.key || later.absolute) {
                continue;
            }
            later.base += carry;
            carry = carry_through_anchors(later, std::numeric_limits<std::uint32_t>::max(), carry);
            for (std::uint32_t moved : later.items) {
                dirty_[moved] = 1;
            }
        }
        mark_stab(destination, positions_[e]);
    }

    const LayoutTape& tape_;
    std::vector<std::uint32_t>& rungs_;
    std::vector<RelaxDestination> destinations_;
    std::vector<std::uint32_t> slot_of_;
    std::vector<std::int32_t> sizes_;
    std::vector<std::int64_t> positions_;
    std::vector<std::int64_t> totals_;
    std::vector<std::int64_t> initial_ends_;  // where each entry ended at the initial layout
    std::vector<std::uint32_t> items_;  // tape entry of each item
    std::vector<std::uint8_t> dirty_;
    std::uint64_t examinations_ = 0;
};

} // namespace

FenwickTree::FenwickTree(const std::vector<std::int32_t>& sizes) : cells_(sizes.size() + 1, 0) {
    const std::size_t n = sizes.size();
    for (std::size_t i = 1; i <= n; ++i) {
        cells_[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(cells_[i]) +
                                              static_cast<std::uint32_t>(sizes[i - 1]));
        std::size_t parent = i + (i & (~i + 1));
        if (parent <= n) {
            cells_[parent] = static_cast<std::int32_t>(static_cast<std::uint32_t>(cells_[parent]) +
                                                       static_cast<std::uint32_t>(cells_[i]));
        }
    }
}

std::int32_t FenwickTree::prefix_sum(std::size_t k) const noexcept {
    std::uint32_t sum = 0;
    for (std::size_t i = std::min(k, size()); i != 0; i &= i - 1) {
        sum += static_cast<std::uint32_t>(cells_[i]);
    }
    return static_cast<std::int32_t>(sum);
}

void FenwickTree::add(std::size_t s, std::int32_t delta) noexcept {
    for (std::size_t i = s + 1; i < cells_.size(); i += i & (~i + 1)) {
        cells_[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(cells_[i]) +
                                              static_cast<std::uint32_t>(delta));
    }
}

bool is_constant_displacement_item(const RelocSlot& slot) noexcept {
    return slot.rule != nullptr && slot.target_kind == slot_target_constant &&
           slot.first.present == 0 && slot.reference_kind == slot_reference_none &&
           slot.value_item == 0 && slot.constant_address != 0;
}

bool is_relaxation_item(const RelocSlot& slot) noexcept {
    return slot.rule != nullptr &&
           (slot.target_kind == slot_target_position || is_constant_displacement_item(slot));
}

std::uint64_t default_relax_bound(const LayoutTape& tape) noexcept {
    std::uint64_t sum = 0;
    for (const TapeEntry& entry : tape.entries) {
        const RelocSlot& slot = tape_entry_slot(tape, entry);
        if (slot.target_kind == slot_target_none || slot.ceiling < slot.floor) {
            continue;
        }
        std::uint64_t steps = slot.ceiling - slot.floor;
        sum = sum > std::numeric_limits<std::uint64_t>::max() - steps
                  ? std::numeric_limits<std::uint64_t>::max()
                  : sum + steps;
    }
    return sum == std::numeric_limits<std::uint64_t>::max() ? sum : sum + 1;
}

RelaxResult relax_layout(const LayoutTape& tape, std::uint64_t bound) {
    RelaxResult result;
    result.rungs.reserve(tape.entries.size());
    for (const TapeEntry& entry : tape.entries) {
        const RelocSlot& slot = tape_entry_slot(tape, entry);
        if (slot.target_kind == slot_target_none) {
            result.rungs.push_back(0);
        } else if (is_constant_displacement_item(slot)) {
            result.rungs.push_back(slot.floor);
        } else {
            result.rungs.push_back(slot.initial_rung);
        }
    }
    if (bound == 0) {
        return result;
    }
    Relaxer relaxer(tape, result.rungs);
    relaxer.build(entry_sizes_for_rungs(tape, result.rungs));
    for (std::uint64_t round = 1;; ++round) {
        if (!relaxer.run_round()) {
            result.converged = true;
            break;
        }
        if (round == bound) {
            break;
        }
    }
    result.examinations = relaxer.examinations();
    return result;
}

std::vector<std::vector<std::uint32_t>> prefix_sum_lists(
    const std::vector<std::vector<std::uint32_t>>& sizes) {
    std::vector<std::vector<std::uint32_t>> offsets;
    offsets.reserve(sizes.size());
    for (const std::vector<std::uint32_t>& list : sizes) {
        std::vector<std::uint32_t>& running = offsets.emplace_back();
        running.reserve(list.size() + 1);
        running.push_back(0);
        for (std::uint32_t size : list) {
            running.push_back(running.back() + size);
        }
    }
    return offsets;
}

} // namespace asm_core
