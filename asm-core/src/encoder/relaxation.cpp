/*
 * Picks a rung, and through it a size, for each tape entry whose displacement depends on the
 * layout. relax_layout starts the items at low rungs and runs rounds of a Relaxer. A round
 * examines the items flagged dirty and grows each one until its rule accepts the displacement or
 * its ceiling is reached. Growth updates per-destination Fenwick trees of sizes, re-pads later
 * alignments, and flags items through a SpanIndex built once over the initial positions. Rungs
 * only go up, so the rounds end, either with one that grows nothing or at the caller's bound.
 */
#include "asm-core/src/encoder/relaxation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "asm-core/src/encoder/sizing_rules.hpp"

namespace asm_core {

namespace {

// Used where the tape contradicts itself, such as an index outside its list. Going on would read
// out of bounds, so the process aborts instead of returning an error.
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

    // Runs once, after all points and spans are in, because spans are filed by the rank of their
    // ends among the sorted points. It ends by emptying the span list, so nothing can be added
    // later.
    void build() {
        std::sort(points_.begin(), points_.end());
        points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
        // A power of two keeps the tree perfect: leaf i is node leaves_ + i, the parent of a node
        // is node / 2, and the root is node 1.
        leaves_ = 1;
        while (leaves_ < points_.size()) {
            leaves_ *= 2;
        }
        // The first of two identical passes counts members per node, shifted by one so that the
        // running sum below turns the counts into start offsets. The second pass then fills one
        // flat array, with no separate vector per node.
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
        // The tree has leaves only for registered points, so a position that was never added finds
        // nothing. Callers must pass the initial position they registered, not the current one.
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
                    // The last live member fills the gap, and k stays put so that the moved member
                    // is tested too. Order within a node carries no meaning.
                    members_[begin + k] = members_[begin + length - 1];
                    --length;
                } else {
                    mark(item);
                    ++k;
                }
            }
            // Stores the shortened length, so a dropped item stays dropped for later queries at
            // this node.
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
            // Standard bottom-up cover of a half-open range. With points 0, 4, 10 there are four
            // leaves; the span [0, 10) gives l = 4 and r = 6, then 2 and 3, where the odd r visits
            // node 2, the parent of the leaves for 0 and 4. Point 10 is left out. A span that
            // holds no point visits no node.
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
    // Node n owns members_ from starts_[n] on; only the first lengths_[n] of them are still live.
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> lengths_;
    std::vector<std::uint32_t> members_;
};

// A one-sided span covers every position below its end point; -1 stands
// below position 0 so that the same stabbing test serves both dependency
// lists.
constexpr std::int64_t span_destination_start = -1;

// A slot of a destination is an entry's index among the destination's
// entries: sizes and offsets are kept per destination, so the relaxer holds
// no per-entry lists of its own beyond them.
struct RelaxAnchor {
    std::uint32_t slot = 0;
    std::uint32_t entry = 0;
    std::int64_t initial_end = 0;  // where the entry ended at the initial layout
};

// One destination of the tape during relaxation. The sizes and the tree hold the same numbers and
// must change together, which resize takes care of. The base moves when an earlier destination
// with the same key grows, while initial positions stay frozen because the span index is keyed by
// them.
struct RelaxDestination {
    std::vector<std::int32_t> sizes;    // per slot
    // Filled in tape order, so sorted by slot; carry_through_anchors relies on that for its binary
    // search.
    std::vector<RelaxAnchor> anchors;   // entries with an end target or an alignment
    std::vector<std::uint32_t> items;   // item numbers whose entry lies here
    FenwickTree tree;
    std::int64_t base = 0;
    std::int64_t total = 0;  // the size at the initial layout
    DestKey key = 0;
    bool absolute = false;
    SpanIndex spans;
};

// The slot number of a target at the end of its destination.
constexpr std::uint32_t relax_end_slot = std::numeric_limits<std::uint32_t>::max();

// An entry whose rung may rise. The target slot keeps its end marker unless resolve_targets finds
// a target entry, and the position is never updated after the build.
struct RelaxItem {
    std::uint32_t entry = 0;
    std::uint32_t slot = 0;
    std::uint32_t target_slot = relax_end_slot;
    std::int64_t position = 0;  // within its destination, at the initial layout
};

// Bytes needed to reach the next multiple of the alignment, plus the fixed extra. Address 10 with
// alignment 4 leaves a rest of 2, so the padding is 2 plus align_extra; address 12 needs only the
// extra. The alignment must not be zero, since it is a divisor.
std::uint32_t relax_alignment_padding(std::int64_t address, const TapeLayoutRequest& request) {
    auto unsigned_address = static_cast<std::uint32_t>(static_cast<std::uint64_t>(address));
    std::uint32_t rest = unsigned_address % request.align;
    return (rest == 0 ? 0 : request.align - rest) + request.align_extra;
}

// Holds the state of one relaxation run. build must come first, and then run_round is repeated
// until it returns false or the caller gives up. The chosen rungs are written straight into the
// caller's vector, which has to outlive this object.
class Relaxer {
public:
    Relaxer(const LayoutTape& tape, std::vector<std::uint32_t>& rungs)
        : tape_(tape), rungs_(rungs) {}

    // Takes the entry sizes of the initial layout and lets them go once they
    // are filed under their destinations.
    void build(std::vector<std::uint32_t> sizes) {
        const std::size_t entry_count = tape_.entries.size();
        std::vector<std::int32_t> bases = destination_bases(tape_, sizes);
        destinations_.resize(tape_.destinations.size());
        for (std::size_t d = 0; d < destinations_.size(); ++d) {
            const TapeDestination& destination = tape_.destinations[d];
            destinations_[d].base = bases[d];
            destinations_[d].key = dest_key_of(destination.section_kind, destination.named_index);
            destinations_[d].absolute = destination.absolute != 0;
        }
        reserve_destination_lists();
        for (std::uint32_t e = 0; e < entry_count; ++e) {
            const TapeEntry& entry = tape_.entries[e];
            if (entry.destination >= destinations_.size()) {
                relaxation_fault("relaxation: tape entry destination out of range");
            }
            RelaxDestination& destination = destinations_[entry.destination];
            const auto slot = static_cast<std::uint32_t>(destination.sizes.size());
            const auto size = static_cast<std::int32_t>(sizes[e]);
            // Taken before the size is added, so it is the start of the entry, while an anchor
            // records the total after the addition, its end.
            const std::int64_t position = destination.total;
            destination.sizes.push_back(size);
            destination.total += size;
            if (tape_entry_has_request(entry)) {
                destination.anchors.push_back({slot, e, destination.total});
            }
            if (is_relaxation_item(tape_entry_slot(tape_, entry))) {
                destination.items.push_back(static_cast<std::uint32_t>(items_.size()));
                items_.push_back({e, slot, relax_end_slot, position});
            }
        }
        sizes = {};
        // Needs the finished totals and sizes of all destinations, since a target may lie later on
        // the tape than the item that refers to it.
        std::vector<std::int64_t> target_positions = resolve_targets();
        for (RelaxDestination& destination : destinations_) {
            destination.tree = FenwickTree(destination.sizes);
            // One point per anchor and per item; one span per item of the
            // destination (an item aimed at another destination adds one
            // more there).
            destination.spans.reserve(destination.anchors.size() + destination.items.size(),
                                      destination.items.size());
            for (const RelaxAnchor& anchor : destination.anchors) {
                // Coverers hold the anchor's end p with lo < p <= hi, which
                // is the spanner test lo <= p - 1 < hi.
                destination.spans.add_point(anchor.initial_end - 1);
            }
        }
        add_item_spans(target_positions);
        // A separate loop after all spans are added: an item can put a span into a destination
        // other than its own, and a built index takes no more.
        for (RelaxDestination& destination : destinations_) {
            destination.spans.build();
        }
        // Nothing has been checked against its starting rung yet, so the first round examines
        // every item.
        dirty_.assign(items_.size(), 1);
    }

    // Returns whether something grew in this round.
    bool run_round() {
        // Marks made during a round take effect at once for items with higher numbers, which are
        // still ahead in this loop; lower numbers wait for the next round.
        bool grew = false;
        for (std::uint32_t item = 0; item < items_.size(); ++item) {
            if (dirty_[item] == 0) {
                continue;
            }
            // Cleared before the examination, because growing an item with a forward target can
            // mark that same item again, and the new mark must survive.
            dirty_[item] = 0;
            ++examinations_;
            // examine stands on the left of the || on purpose: the other way round, the first
            // growth would short-circuit the remaining examinations after their dirty flags were
            // already cleared.
            grew = examine(item) || grew;
        }
        return grew;
    }

    std::uint64_t examinations() const noexcept { return examinations_; }

private:
    // Sizes the per-destination lists from one count over the tape.
    void reserve_destination_lists() {
        // A counting pass ahead of the real walk, so the lists are allocated once at their final
        // length instead of doubling while they fill.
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
            destinations_[d].sizes.reserve(entries[d]);
            destinations_[d].anchors.reserve(anchors[d]);
            destinations_[d].items.reserve(items[d]);
        }
        items_.reserve(item_count);
    }

    // Finds the slot and initial position of every item's target entry in
    // one more walk over the tape, the targets taken in entry order; the
    // positions come back per item (an end target is its destination's
    // total).
    std::vector<std::int64_t> resolve_targets() {
        struct TargetRequest {
            std::uint32_t entry;
            std::uint32_t item;
        };
        std::vector<TargetRequest> requests;
        std::vector<std::int64_t> positions(items_.size(), 0);
        for (std::uint32_t item = 0; item < items_.size(); ++item) {
            const RelocSlot& slot = tape_entry_slot(tape_, tape_.entries[items_[item].entry]);
            // Such an item has a fixed target and no target entry; its position here stays 0 and
            // add_item_spans does not read it.
            if (is_constant_displacement_item(slot)) {
                continue;
            }
            if (slot.target_destination >= destinations_.size()) {
                relaxation_fault("relaxation: target destination out of range");
            }
            // A negative target entry stands for the end of the destination. The item keeps
            // relax_end_slot, so its displacement follows the destination's size as it grows.
            if (slot.target_entry < 0) {
                positions[item] = destinations_[slot.target_destination].total;
                continue;
            }
            auto target = static_cast<std::uint32_t>(slot.target_entry);
            // Slots are numbered per destination, so a target entry filed elsewhere would yield a
            // slot that means a different entry there.
            if (target >= tape_.entries.size() ||
                tape_.entries[target].destination != slot.target_destination) {
                relaxation_fault("relaxation: target entry outside its destination");
            }
            requests.push_back({target, item});
        }
        if (requests.empty()) {
            return positions;
        }
        // Sorted by entry, the requests can be served by one forward walk over the tape, which
        // stops as soon as the last one is answered.
        std::sort(requests.begin(), requests.end(),
                  [](const TargetRequest& a, const TargetRequest& b) { return a.entry < b.entry; });
        std::vector<std::uint32_t> slots(destinations_.size(), 0);
        std::vector<std::int64_t> running(destinations_.size(), 0);
        std::size_t next = 0;
        for (std::uint32_t e = 0; e < tape_.entries.size() && next < requests.size(); ++e) {
            const std::uint32_t d = tape_.entries[e].destination;
            const std::uint32_t slot = slots[d]++;
            // Several items may share a target, so all requests for this entry are served here,
            // before its size is added: a target means the start of the entry.
            for (; next < requests.size() && requests[next].entry == e; ++next) {
                items_[requests[next].item].target_slot = slot;
                positions[requests[next].item] = running[d];
            }
            running[d] += destinations_[d].sizes[slot];
        }
        return positions;
    }

    // Registers which positions matter to which item. An entry that grows at p moves what lies
    // after p, so a distance within one destination changes only when p is between its two ends.
    // With the item at 10 and the target at 40 the span is [10, 40): growth at 10 or 38 counts,
    // growth at 40 does not.
    void add_item_spans(const std::vector<std::int64_t>& target_positions) {
        for (std::uint32_t item = 0; item < items_.size(); ++item) {
            const RelaxItem& record = items_[item];
            const TapeEntry& entry = tape_.entries[record.entry];
            const RelocSlot& slot = tape_entry_slot(tape_, entry);
            RelaxDestination& own = destinations_[entry.destination];
            std::int64_t position = record.position;
            own.spans.add_point(position);
            if (is_constant_displacement_item(slot)) {
                // The target is a fixed number, so only growth before the item changes the
                // distance. Starting at -1 also catches an empty anchor at position 0, whose point
                // is -1.
                own.spans.add_span(span_destination_start, position, item);
                continue;
            }
            std::int64_t target = target_positions[item] + slot.addend;
            if (slot.target_destination == entry.destination) {
                own.spans.add_span(std::min(position, target), std::max(position, target), item);
            } else {
                // With the ends in two destinations each moves on its own, so the item gets one
                // span up to itself here and one up to its target there.
                own.spans.add_span(span_destination_start, position, item);
                destinations_[slot.target_destination].spans.add_span(span_destination_start,
                                                                      target, item);
            }
        }
    }

    // Distance from the item's reference point, its current start plus pc_offset, to its target,
    // from current sizes and bases. An item at 10 with pc_offset 2 and a target at 40 gets 40 - 12
    // = 28. A constant target takes no destination base.
    std::int64_t displacement(const RelaxItem& item) const {
        const TapeEntry& entry = tape_.entries[item.entry];
        const RelocSlot& slot = tape_entry_slot(tape_, entry);
        std::int64_t target = 0;
        if (is_constant_displacement_item(slot)) {
            target = static_cast<std::int64_t>(slot.constant) + slot.addend;
        } else {
            const RelaxDestination& destination = destinations_[slot.target_destination];
            std::size_t upto =
                item.target_slot == relax_end_slot ? destination.sizes.size() : item.target_slot;
            target = destination.base + destination.tree.prefix_sum(upto) + slot.addend;
        }
        const RelaxDestination& own = destinations_[entry.destination];
        return target - (own.base + own.tree.prefix_sum(item.slot) + slot.pc_offset);
    }

    // True once the rung is at the ceiling. Rungs never go down, so the answer stays true, which
    // is what lets the span index forget the item for good.
    bool finished(std::uint32_t item) const {
        std::uint32_t e = items_[item].entry;
        return rungs_[e] >= tape_entry_slot(tape_, tape_.entries[e]).ceiling;
    }

    void mark_stab(RelaxDestination& destination, std::int64_t point) {
        destination.spans.stab(
            point, [this](std::uint32_t item) { return finished(item); },
            [this](std::uint32_t item) { dirty_[item] = 1; });
    }

    static void resize(RelaxDestination& destination, std::uint32_t slot, std::int32_t size) {
        // The tree takes the difference from the old size, so it has to be updated before that
        // size is overwritten.
        destination.tree.add(slot, size - destination.sizes[slot]);
        destination.sizes[slot] = size;
    }

    // Re-pads the anchors of a destination from slot `from` on; the carried
    // growth comes back (0 once an end target absorbed it).
    std::int64_t carry_through_anchors(RelaxDestination& destination, std::uint32_t from,
                                       std::int64_t carry) {
        // The first anchor behind the grown slot; earlier ones have not moved.
        auto it = std::upper_bound(
            destination.anchors.begin(), destination.anchors.end(), from,
            [](std::uint32_t value, const RelaxAnchor& anchor) { return value < anchor.slot; });
        // The largest value asks for all anchors, for a destination whose base moved as a whole.
        // The search alone would find none in that case.
        if (from == std::numeric_limits<std::uint32_t>::max()) {
            it = destination.anchors.begin();
        }
        // Once the carry is used up, everything further on is where it was, so the walk stops.
        for (; it != destination.anchors.end() && carry != 0; ++it) {
            const std::uint32_t slot = it->slot;
            const TapeLayoutRequest& request = tape_entry_request(tape_, tape_.entries[it->entry]);
            const std::int32_t old_size = destination.sizes[slot];
            // An entry with an end target gives up exactly the bytes that were gained before it:
            // with size 8 and carry 2 it becomes 6, and what follows does not move.
            if (request.end_target != 0) {
                resize(destination, slot, static_cast<std::int32_t>(old_size - carry));
                return 0;
            }
            // The sum already includes the growth and any padding changed earlier in this loop, so
            // this is the anchor's new start.
            std::int64_t address = destination.base + destination.tree.prefix_sum(slot);
            auto padding = static_cast<std::int32_t>(relax_alignment_padding(address, request));
            if (padding != old_size) {
                // Padding can swallow growth or add to it. At address 10 with alignment 4 the
                // padding was 2; after 2 bytes of growth the address is 12 and the padding 0, so
                // the carry becomes 2 - 2 = 0.
                carry += padding - old_size;
                resize(destination, slot, padding);
                mark_stab(destination, it->initial_end - 1);
            }
        }
        return carry;
    }

    // Raises one item until its rule accepts it. The displacement is computed afresh after each
    // step, because the item's own growth can move its target. At the ceiling the loop ends
    // without asking the rule.
    bool examine(std::uint32_t item) {
        const RelaxItem& record = items_[item];
        const RelocSlot& slot = tape_entry_slot(tape_, tape_.entries[record.entry]);
        bool grew = false;
        while (rungs_[record.entry] < slot.ceiling) {
            if (rung_accepts(*slot.rule, rungs_[record.entry], displacement(record),
                             slot.zero_ok != 0)) {
                break;
            }
            grew = true;
            grow(record);
        }
        return grew;
    }

    // Moves an item up one rung and pushes the extra bytes through the layout: its own size first,
    // then the anchors behind it, then later destinations, and last the items to examine again.
    void grow(const RelaxItem& item) {
        const TapeEntry& entry = tape_.entries[item.entry];
        const RelocSlot& slot = tape_entry_slot(tape_, entry);
        RelaxDestination& destination = destinations_[entry.destination];
        std::uint32_t& rung = rungs_[item.entry];
        ++rung;
        // Worked out from the tape's recorded size and pass-1 rung each time, not from the current
        // size, so steps do not build on each other.
        std::int32_t size = entry_size_at_rung(*slot.rule, entry.size, slot.pass1_rung, rung);
        std::int64_t carry = size - destination.sizes[item.slot];
        resize(destination, item.slot, size);
        carry = carry_through_anchors(destination, item.slot, carry);
        // Destinations with the same key follow one another, so bytes left over at the end of one
        // shift the base of the next. An absolute destination keeps its base and is passed over.
        for (std::size_t d = entry.destination + 1; d < destinations_.size() && carry != 0; ++d) {
            RelaxDestination& later = destinations_[d];
            if (later.key != destination.key || later.absolute) {
                continue;
            }
            later.base += carry;
            carry = carry_through_anchors(later, std::numeric_limits<std::uint32_t>::max(), carry);
            // The whole destination moved, so the address of each item in it changed, whatever its
            // span says.
            for (std::uint32_t moved : later.items) {
                dirty_[moved] = 1;
            }
        }
        mark_stab(destination, item.position);
    }

    const LayoutTape& tape_;
    std::vector<std::uint32_t>& rungs_;
    std::vector<RelaxDestination> destinations_;
    std::vector<RelaxItem> items_;  // in tape order
    // One flag per item, set when its displacement has to be checked again.
    std::vector<std::uint8_t> dirty_;
    std::uint64_t examinations_ = 0;
};

} // namespace

// Builds the tree in linear time by passing each finished cell on to its parent. Cells count from
// 1, and i & (~i + 1) is the lowest set bit of i. Sizes 2, 4, 6, 8 give the cells 2, 6, 6, 20.
// Sums go through unsigned arithmetic so that overflow wraps instead of being undefined.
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

// Sum of the first k sizes, with k limited to size(). Clearing the lowest set bit walks the cells:
// with sizes 2, 4, 6, 8 and k = 3 it adds cells 3 and 2, 6 + 6 = 12.
std::int32_t FenwickTree::prefix_sum(std::size_t k) const noexcept {
    std::uint32_t sum = 0;
    for (std::size_t i = std::min(k, size()); i != 0; i &= i - 1) {
        sum += static_cast<std::uint32_t>(cells_[i]);
    }
    return static_cast<std::int32_t>(sum);
}

// Adds to every cell whose range includes slot s, going up by the lowest set bit. For slot 0 of
// four these are cells 1, 2 and 4. A slot past the end changes nothing.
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

// The rule must be present because examine and grow dereference it for every item this accepts.
bool is_relaxation_item(const RelocSlot& slot) noexcept {
    return slot.rule != nullptr &&
           (slot.target_kind == slot_target_position || is_constant_displacement_item(slot));
}

// Enough rounds for items that start at or above their floors: each round but the last raises at
// least one rung. Two items with two steps each need at most 4 + 1 = 5 rounds. The sum saturates
// instead of wrapping, since a wrapped bound could end the run too early.
std::uint64_t default_relax_bound(const LayoutTape& tape) noexcept {
    std::uint64_t sum = 0;
    for (const TapeEntry& entry : tape.entries) {
        const RelocSlot& slot = tape_entry_slot(tape, entry);
        // Also keeps the unsigned subtraction below from wrapping when the ceiling is under the
        // floor.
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

// One rung per tape entry comes back, in tape order. Slots with a target that are not relaxation
// items keep their initial rung throughout.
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
    // A bound of zero asks for the starting rungs alone, with no examination.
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
        // Tested after the round, so exactly `bound` rounds may run. Stopping here leaves
        // converged unset, because the last round still grew something.
        if (round == bound) {
            break;
        }
    }
    result.examinations = relaxer.examinations();
    return result;
}

// Each result list is one longer than its input: sizes 2, 4, 6 become 0, 2, 6, 12, so element i is
// the start of entry i and the last is the total. An empty list yields a single 0.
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
