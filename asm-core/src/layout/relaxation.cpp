#include "asm-core/src/layout/relaxation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "asm-core/src/model/sizing_rules.hpp"
#include "host/src/page_mapping.hpp"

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
//
// The tree has exactly one leaf per position (node i's children are 2i and
// 2i + 1, the leaves n ... 2n - 1): membership needs no power-of-two shape.
// Spans are not kept: the owner turns each into its run of leaves once,
// then offers the runs twice, once to count the members of every node and
// once to file them, so that the only lists are the points and the members.
class SpanIndex {
public:
    // The leaves of the points a span holds: [first, last).
    struct LeafRun {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
    };

    void reserve_points(std::size_t points) { points_.reserve(points); }
    void add_point(std::int64_t point) { points_.push_back(point); }

    // After the last point: opens the count of the spans.
    void begin_spans() {
        // The owner adds its points as two ascending runs (the anchors',
        // then the items'): they are merged rather than sorted.
        const auto first_run_end = std::is_sorted_until(points_.begin(), points_.end());
        if (!std::is_sorted(first_run_end, points_.end())) {
            std::sort(first_run_end, points_.end());
        }
        std::inplace_merge(points_.begin(), first_run_end, points_.end());
        points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
        leaves_ = std::max<std::size_t>(points_.size(), 1);
        // Member counts at node + 1, turned into start offsets by end_count.
        starts_.assign(2 * leaves_ + 1, 0);
    }
    // After begin_spans: the points in [lo, hi).
    LeafRun leaf_run(std::int64_t lo, std::int64_t hi) const {
        return {static_cast<std::uint32_t>(
                    std::lower_bound(points_.begin(), points_.end(), lo) - points_.begin()),
                static_cast<std::uint32_t>(
                    std::lower_bound(points_.begin(), points_.end(), hi) - points_.begin())};
    }
    void count_span(LeafRun run) {
        for_each_node(run, [this](std::size_t node) { ++starts_[node + 1]; });
    }
    // After the last counted span: room for the members.
    void end_count() {
        for (std::size_t node = 1; node < starts_.size(); ++node) {
            starts_[node] += starts_[node - 1];
        }
        members_.assign(starts_.back(), 0);
    }
    // Offered the same runs as count_span, in any order. A node's start
    // serves as its filling cursor until end_filing.
    void file_span(LeafRun run, std::uint32_t item) {
        for_each_node(run, [this, item](std::size_t node) { members_[starts_[node]++] = item; });
    }
    // After the last filed span. Each cursor stands at the next node's
    // start, so the starts move back by one node; the lengths are taken
    // only now, after the owner let its runs go, so that they and the runs
    // are not held at once.
    void end_filing() {
        for (std::size_t node = starts_.size() - 1; node > 0; --node) {
            starts_[node] = starts_[node - 1];
        }
        starts_[0] = 0;
        lengths_.resize(2 * leaves_);
        for (std::size_t node = 0; node < lengths_.size(); ++node) {
            lengths_[node] = starts_[node + 1] - starts_[node];
        }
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
    template <typename Visit>
    void for_each_node(LeafRun run, Visit visit) const {
        std::size_t l = run.first + leaves_;
        std::size_t r = run.last + leaves_;
        for (; l < r; l /= 2, r /= 2) {
            if ((l & 1) != 0) {
                visit(l++);
            }
            if ((r & 1) != 0) {
                visit(--r);
            }
        }
    }

    std::vector<std::int64_t> points_;
    std::size_t leaves_ = 1;
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> lengths_;
    std::vector<std::uint32_t> members_;
};

// Gives a list's memory back. Assigning `{}` would only empty it: the
// initializer-list assignment keeps the capacity.
template <typename T>
void release(std::vector<T>& list) {
    std::vector<T>().swap(list);
}

// A one-sided span covers every position below its end point; -1 stands
// below position 0 so that the same stabbing test serves both dependency
// lists.
constexpr std::int64_t span_destination_start = -1;

// The default bound on relaxation rounds is one past the sum of every
// slot's rung steps, which stops at the largest value rather than wrap.
constexpr std::uint64_t step_sum_limit = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add_rung_steps(std::uint64_t sum, const TapeSlot& slot) noexcept {
    if (slot.ceiling() < slot.floor()) {
        return sum;
    }
    const std::uint64_t steps = slot.ceiling() - slot.floor();
    return sum > step_sum_limit - steps ? step_sum_limit : sum + steps;
}

std::uint64_t bound_of_step_sum(std::uint64_t sum) noexcept {
    return sum == step_sum_limit ? sum : sum + 1;
}

// Only items and anchors change size. Each destination keeps its variable
// entries (the items and anchors among its entries, in entry order): the
// position of an entry is its place at the initial layout plus the growth
// of the variable entries before it, so the relaxer holds nothing per tape
// entry beyond the rungs it returns.
struct RelaxAnchor {
    std::uint32_t var = 0;  // among the destination's variable entries
    std::uint32_t entry = 0;
    std::int64_t initial_start = 0;  // where the entry started at the initial layout
    std::int64_t initial_end = 0;    // and where it ended
};

struct RelaxDestination {
    std::vector<std::int32_t> sizes;   // per variable entry, now
    FenwickTree growth;                // per variable entry: its size now minus its initial size
    std::vector<RelaxAnchor> anchors;  // entries with an end target or an alignment
    std::vector<std::uint32_t> items;  // item numbers whose entry lies here
    std::int64_t base = 0;
    std::int64_t total = 0;  // the size at the initial layout
    std::uint32_t var_count = 0;
    std::uint32_t item_count = 0;
    std::uint32_t anchor_count = 0;
    // The first variable entry whose size has changed; none: the largest value.
    std::uint32_t first_resized = std::numeric_limits<std::uint32_t>::max();
    DestKey key = 0;
    bool absolute = false;
    // The next destination of the same key that moves with this one's
    // growth (not absolute); the destination count when there is none. An
    // ORG-heavy source has many destinations, and a growth must not walk
    // all of them.
    std::uint32_t next_moving = 0;
    SpanIndex spans;
};

// 24 bytes, one per item that can grow. The positions are offsets within
// their destinations: a place now is one of them plus a growth, wrapping at
// 32 bits, so only the spans of the index ask for more than these 32 bits,
// and only a layout whose offsets leave them keeps them in full beside.
struct RelaxItem {
    std::uint32_t entry = 0;
    std::uint32_t var = 0;
    // Variable entries of the target's destination before the target (all
    // of them for a target at the destination's end).
    std::uint32_t target_rank = 0;
    std::uint32_t position = 0;         // within its destination, at the initial layout
    std::uint32_t target_position = 0;  // within the target's destination, likewise
    // The slot's top rung, kept beside the item: every stab asks it of each
    // member it meets, and the slots are reached through the tape's deque.
    std::uint8_t ceiling = 0;
};
static_assert(sizeof(RelaxItem) == 24);

// An item's positions in full, for a layout whose offsets leave 32 bits.
struct WideItemPositions {
    std::int64_t position = 0;
    std::int64_t target_position = 0;
};

std::uint32_t relax_alignment_padding(std::int64_t address, const TapeLayoutRequest& request) {
    auto unsigned_address = static_cast<std::uint32_t>(static_cast<std::uint64_t>(address));
    std::uint32_t rest = unsigned_address % request.align;
    return (rest == 0 ? 0 : request.align - rest) + request.align_extra;
}

// The offset now of a place that lay at `initial` with `rank` variable
// entries of the destination before it. Offsets wrap at 32 bits, as the
// sums of the entry sizes do.
std::int32_t offset_now(const RelaxDestination& destination, std::uint32_t rank,
                        std::int64_t initial) {
    // No variable entry before the first that changed size has grown: a
    // place before it is where it was, without a walk up the tree.
    const std::uint32_t growth =
        rank <= destination.first_resized
            ? 0u
            : static_cast<std::uint32_t>(destination.growth.prefix_sum(rank));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(initial) + growth);
}

class Relaxer {
public:
    // `sizes` are to be the entry sizes of the initial rungs, which the
    // caller keeps while the relaxer needs no index: the index takes their
    // room.
    Relaxer(const LayoutTape& tape, TapeRungs& rungs,
            std::vector<std::uint32_t>& sizes)
        : tape_(tape), rungs_(rungs), sizes_(sizes) {}

    // Gives every entry its initial rung, on the one walk that reads every
    // entry's slot: it also marks the items, counts the lists of each
    // destination and takes the items' targets.
    void set_initial_rungs() {
        const std::size_t entry_count = tape_.entries.size();
        const std::size_t destination_count = tape_.destinations.size();
        destinations_.resize(destination_count);
        rungs_.reserve(entry_count);
        item_entries_.assign((entry_count + 63) / 64, 0);
        target_requests_.reserve(tape_.slots.size());
        std::uint32_t item_count = 0;
        // Without alignment or end-address requests an entry's size at its
        // initial rung depends on its slot alone: the sizes of the initial
        // layout are taken here, as entry_sizes_and_bases would give them,
        // rather than on a walk of their own.
        folded_ = tape_.requests.empty();
        RecordedSizeWalk recorded_sizes(tape_);
        if (folded_) {
            initial_.sizes.reserve(entry_count);
            initial_.totals.assign(destination_count, 0);
            initial_.recorded.assign(destination_count, 0);
        }
        for (std::uint32_t e = 0; e < entry_count; ++e) {
            const TapeEntry& entry = tape_.entries[e];
            // One out of range is reported by the walk that places the entries.
            const bool placed = entry.destination < destination_count;
            if (placed && tape_entry_has_request(entry)) {
                ++destinations_[entry.destination].anchor_count;
            }
            const TapeSlot& slot = tape_entry_kept_slot(tape_, entry);
            if (folded_) {
                if (placed) {
                    fold_initial_size(e, entry, slot, recorded_sizes);
                } else {
                    folded_ = false;
                }
            }
            if (slot.target_kind == slot_target_none) {
                rungs_.push_back(0);
                continue;
            }
            step_sum_ = add_rung_steps(step_sum_, slot);
            const bool constant = is_constant_displacement_item(slot);
            const std::uint32_t start = constant ? slot.floor() : slot.initial_rung();
            rungs_.push_back(static_cast<std::uint8_t>(start));
            // An item that starts at its top rung never grows: its size is
            // as fixed as a plain entry's, so it is neither examined nor
            // counted among the variable entries whose growth moves others.
            if (!is_relaxation_item(slot) || start >= slot.ceiling()) {
                continue;
            }
            item_entries_[e / 64] |= std::uint64_t{1} << (e % 64);
            if (placed) {
                ++destinations_[entry.destination].item_count;
            }
            const std::uint32_t item = item_count++;
            if (constant) {
                continue;
            }
            const std::uint32_t target_destination = tape_slot_target_destination(tape_, slot);
            if (target_destination >= destination_count) {
                relaxation_fault("relaxation: target destination out of range");
            }
            if (slot.target_entry < 0) {
                end_targets_.push_back({target_destination, item});
                continue;
            }
            auto target = static_cast<std::uint32_t>(slot.target_entry);
            if (target >= entry_count || tape_.entries[target].destination != target_destination) {
                relaxation_fault("relaxation: target entry outside its destination");
            }
            target_requests_.push_back({target, item});
        }
        item_count_ = item_count;
    }

    // Whether set_initial_rungs took the sizes of the initial layout.
    bool folded() const noexcept { return folded_; }
    // Those sizes with their destination bases; once.
    TapeLayoutSizes take_initial_layout() {
        initial_.bases = destination_bases_of_totals(tape_, initial_.totals, initial_.recorded);
        return std::move(initial_);
    }

    // Finds the variable entries, the items and their targets at the
    // initial layout, whose destination bases are `bases`.
    void collect(const std::vector<std::int32_t>& bases) {
        const std::vector<std::uint32_t>& sizes = sizes_;
        const std::size_t entry_count = tape_.entries.size();
        for (std::size_t d = 0; d < destinations_.size(); ++d) {
            const TapeDestination& destination = tape_.destinations[d];
            destinations_[d].base = bases[d];
            destinations_[d].key = dest_key_of(destination.section_kind, destination.named_index);
            destinations_[d].absolute = destination.absolute != 0;
            destinations_[d].anchors.reserve(destinations_[d].anchor_count);
        }
        // Walked backward, the nearest later chunk that moves with each
        // destination: one per section key still open.
        std::array<std::uint32_t, 256> next_of_key;
        next_of_key.fill(static_cast<std::uint32_t>(destinations_.size()));
        for (std::size_t d = destinations_.size(); d > 0; --d) {
            RelaxDestination& destination = destinations_[d - 1];
            destination.next_moving = next_of_key[destination.key];
            if (!destination.absolute) {
                next_of_key[destination.key] = static_cast<std::uint32_t>(d - 1);
            }
        }
        // An item's target may come before the item: every record is there
        // from the start, numbered in entry order.
        items_.resize(item_count_);
        const auto by_entry = [](const TargetRequest& a, const TargetRequest& b) {
            return a.entry < b.entry;
        };
        if (!std::is_sorted(target_requests_.begin(), target_requests_.end(), by_entry)) {
            std::sort(target_requests_.begin(), target_requests_.end(), by_entry);
        }
        std::size_t next_request = 0;
        std::uint32_t next_item = 0;
        std::int32_t any_negative = 0;  // the sizes or'ed: negative when one is
        // Without anchors only items change size, each by at most its
        // spread: per destination the largest spread of its items bounds
        // how far the items between an item and its target move it.
        const bool spreads_known = tape_.requests.empty();
        std::vector<std::uint64_t> largest_spreads;
        if (spreads_known) {
            largest_spreads.assign(destinations_.size(), 0);
        }
        for (std::uint32_t e = 0; e < entry_count; ++e) {
            const TapeEntry& entry = tape_.entries[e];
            if (entry.destination >= destinations_.size()) {
                relaxation_fault("relaxation: tape entry destination out of range");
            }
            RelaxDestination& destination = destinations_[entry.destination];
            // A target stands at the start of its entry.
            for (; next_request < target_requests_.size() &&
                   target_requests_[next_request].entry == e;
                 ++next_request) {
                RelaxItem& item = items_[target_requests_[next_request].item];
                item.target_rank = destination.var_count;
                item.target_position = static_cast<std::uint32_t>(destination.total);
            }
            const auto size = static_cast<std::int32_t>(sizes[e]);
            any_negative |= size;
            const std::int64_t position = destination.total;
            destination.total += size;
            const bool anchor = tape_entry_has_request(entry);
            const bool item = is_item_entry(e);
            if (!anchor && !item) {
                continue;
            }
            const std::uint32_t var = destination.var_count++;
            if (anchor) {
                destination.anchors.push_back({var, e, position, destination.total});
            }
            if (item) {
                const TapeSlot& slot = tape_entry_kept_slot(tape_, entry);
                if (spreads_known) {
                    std::uint64_t& largest = largest_spreads[entry.destination];
                    largest = std::max(largest, rung_spread(slot, rungs_[e]));
                }
                RelaxItem& record = items_[next_item++];
                record.entry = e;
                record.var = var;
                record.ceiling = static_cast<std::uint8_t>(slot.ceiling());
                record.position = static_cast<std::uint32_t>(position);
            }
        }
        // An end target follows every variable entry of its destination.
        for (const EndTarget& end : end_targets_) {
            const RelaxDestination& target = destinations_[end.destination];
            items_[end.item].target_rank = target.var_count;
            items_[end.item].target_position = static_cast<std::uint32_t>(target.total);
        }
        // Without a negative size every offset lies between 0 and its
        // destination's total.
        const bool narrow =
            any_negative >= 0 &&
            std::all_of(destinations_.begin(), destinations_.end(), [](const RelaxDestination& d) {
                return d.total <= std::int64_t{std::numeric_limits<std::uint32_t>::max()};
            });
        if (!narrow) {
            keep_wide_positions();
        } else if (spreads_known) {
            drop_items_in_reach(largest_spreads);
        }
        release(target_requests_);
        release(end_targets_);
        release(item_entries_);
        fill_destination_lists();
    }

    // The most an item's size can move from its initial rung on the rungs
    // it may take: an entry's size moves with its rung's size, or less
    // where entry_size_at_rung stops it at zero.
    static std::uint64_t rung_spread(const TapeSlot& slot, std::uint32_t start) {
        const std::span<const SizingRung> rungs = slot.rule->rungs;
        if (rungs.empty()) {
            return 0;
        }
        const auto last = static_cast<std::uint32_t>(rungs.size() - 1);
        const std::int64_t from = rungs[std::min(start, last)].size;
        std::uint64_t spread = 0;
        for (std::uint32_t rung = start + 1; rung <= slot.ceiling(); ++rung) {
            const std::int64_t step = std::int64_t{rungs[std::min(rung, last)].size} - from;
            spread = std::max(spread, static_cast<std::uint64_t>(step < 0 ? -step : step));
        }
        return spread;
    }

    // Whether the item's rung accepts every displacement it can have: its
    // target lies in its own destination, and the displacement at the
    // initial layout, moved either way by at most the largest spread for
    // each variable entry between the item and its target, stays within
    // the rung. Such an item never grows, however the others do; offsets
    // that stay below 2^31 however every item grows keep the relaxer's
    // sums exact.
    bool in_reach(const RelaxItem& record, std::uint64_t largest_spread) const {
        const TapeEntry& entry = tape_.entries[record.entry];
        const TapeSlot& slot = tape_entry_kept_slot(tape_, entry);
        if (slot.target_kind != slot_target_position ||
            tape_slot_target_destination(tape_, slot) != entry.destination) {
            return false;
        }
        constexpr std::int64_t offset_limit = std::numeric_limits<std::int32_t>::max();
        const RelaxDestination& own = destinations_[entry.destination];
        if (own.total > offset_limit ||
            std::uint64_t{own.var_count} * largest_spread >
                static_cast<std::uint64_t>(offset_limit - own.total)) {
            return false;
        }
        const std::int64_t initial = std::int64_t{record.target_position} + slot.addend -
                                     std::int64_t{record.position} - slot.pc_offset();
        const std::uint32_t between = record.target_rank > record.var
                                          ? record.target_rank - record.var
                                          : record.var - record.target_rank;
        const auto spread = static_cast<std::int64_t>(between * largest_spread);
        const std::int64_t low = initial - spread;
        const std::int64_t high = initial + spread;
        const SizingRule& rule = *slot.rule;
        const std::uint32_t rung = rungs_[record.entry];
        if (rung >= rule.rung_count()) {
            return false;
        }
        // A rung accepts a range (rung_accepts), except a displacement of
        // 0 or -1 at rung 0, which its rule decides.
        const SizingRung& bounds = rule.rungs[rung];
        if (bounds.bounded && (low < bounds.min || high > bounds.max)) {
            return false;
        }
        return rung != 0 || low > 0 || high < -1 ||
               ((low > 0 || high < 0 || rung_accepts(rule, 0, 0, slot.zero_ok(), false)) &&
                (low > -1 || high < -1 || rung_accepts(rule, 0, -1, false, slot.long_escape())));
    }

    // Keeps only the items that may grow. The others stay variable entries
    // of their destinations, which keep their ranks; they are never
    // examined, indexed or stabbed, and their sizes in the destination's
    // list are never read.
    void drop_items_in_reach(const std::vector<std::uint64_t>& largest_spreads) {
        std::size_t kept = 0;
        for (std::size_t item = 0; item < items_.size(); ++item) {
            const RelaxItem& record = items_[item];
            const std::uint32_t destination = tape_.entries[record.entry].destination;
            if (in_reach(record, largest_spreads[destination])) {
                --destinations_[destination].item_count;
                continue;
            }
            items_[kept++] = record;
        }
        items_.resize(kept);
        // The records past those kept were written once: their pages go
        // back before the destinations' lists are made, so that the list
        // holds only what stays (a copy to a shorter list would stand
        // beside it for a while).
        host::release_spare_room(items_.data(), kept * sizeof(RelaxItem),
                                 items_.capacity() * sizeof(RelaxItem));
    }

    // The positions of every item in full, found on a walk of their own as
    // collect found them: a layout of 4 GiB or of negative sizes only.
    void keep_wide_positions() {
        wide_positions_.resize(items_.size());
        std::vector<std::int64_t> totals(destinations_.size(), 0);
        std::size_t next_request = 0;
        std::uint32_t next_item = 0;
        for (std::uint32_t e = 0; e < tape_.entries.size(); ++e) {
            std::int64_t& total = totals[tape_.entries[e].destination];
            for (; next_request < target_requests_.size() &&
                   target_requests_[next_request].entry == e;
                 ++next_request) {
                wide_positions_[target_requests_[next_request].item].target_position = total;
            }
            if (is_item_entry(e)) {
                wide_positions_[next_item++].position = total;
            }
            total += static_cast<std::int32_t>(sizes_[e]);
        }
        for (const EndTarget& end : end_targets_) {
            wide_positions_[end.item].target_position = totals[end.destination];
        }
    }

    // The lists of each destination's variable entries, made once the
    // targets are found and their list is gone: that list, the items and
    // these do not stand at once.
    void fill_destination_lists() {
        for (RelaxDestination& destination : destinations_) {
            destination.sizes.assign(destination.var_count, 0);
            destination.items.reserve(destination.item_count);
            for (const RelaxAnchor& anchor : destination.anchors) {
                destination.sizes[anchor.var] = static_cast<std::int32_t>(sizes_[anchor.entry]);
            }
        }
        for (std::uint32_t item = 0; item < items_.size(); ++item) {
            const RelaxItem& record = items_[item];
            RelaxDestination& destination = destinations_[tape_.entries[record.entry].destination];
            destination.sizes[record.var] = static_cast<std::int32_t>(sizes_[record.entry]);
            destination.items.push_back(item);
        }
    }

    // After collect: growth trees with nothing grown yet, and every item
    // dirty for the first round.
    void begin_rounds() {
        for (RelaxDestination& destination : destinations_) {
            destination.growth = FenwickTree(destination.sizes.size());
        }
        dirty_.assign(items_.size(), 1);
    }

    // The index of the spans of the items that can still grow, built at the
    // first growth after the first round. A layout that settles in one or
    // two rounds (most branches fit their first rung) never needs it.
    void build_index() {
        indexed_ = true;
        release(sizes_);
        for (RelaxDestination& destination : destinations_) {
            // One point per anchor and per item.
            destination.spans.reserve_points(destination.anchors.size() +
                                             destination.items.size());
            for (const RelaxAnchor& anchor : destination.anchors) {
                // Coverers hold the anchor's end p with lo < p <= hi, which
                // is the spanner test lo <= p - 1 < hi.
                destination.spans.add_point(anchor.initial_end - 1);
            }
            for (std::uint32_t item : destination.items) {
                destination.spans.add_point(position_of(item));
            }
            destination.spans.begin_spans();
        }
        // Each span's leaves are searched once and offered to both walks.
        std::vector<SpanIndex::LeafRun> runs;
        runs.reserve(items_.size());
        for_each_item_span([&runs](RelaxDestination& destination, std::int64_t lo,
                                   std::int64_t hi, std::uint32_t) {
            const SpanIndex::LeafRun run = destination.spans.leaf_run(lo, hi);
            destination.spans.count_span(run);
            runs.push_back(run);
        });
        for (RelaxDestination& destination : destinations_) {
            destination.spans.end_count();
        }
        std::size_t next_run = 0;
        for_each_item_span([&runs, &next_run](RelaxDestination& destination, std::int64_t,
                                              std::int64_t, std::uint32_t item) {
            destination.spans.file_span(runs[next_run++], item);
        });
        release(runs);
        for (RelaxDestination& destination : destinations_) {
            destination.spans.end_filing();
        }
    }

    // After the first round: every item whose span holds a point moved in
    // that round is examined again. That is each item the index would have
    // marked after its examination, and a few more, whose examination finds
    // them fitting and changes nothing. After a round that moved too many
    // points to list, every item that can still grow is examined again: the
    // others kept their displacement since their examination, so they too
    // find it fitting and change nothing.
    void mark_first_round_spanners() {
        if (too_many_moves_) {
            for (std::uint32_t item = 0; item < items_.size(); ++item) {
                if (!finished(item)) {
                    dirty_[item] = 1;
                }
            }
            return;
        }
        const auto before = [](const PendingStab& a, const PendingStab& b) {
            return a.destination != b.destination ? a.destination < b.destination
                                                  : a.point < b.point;
        };
        std::sort(pending_.begin(), pending_.end(), before);
        for_each_item_span([this, &before](RelaxDestination& destination, std::int64_t lo,
                                           std::int64_t hi, std::uint32_t item) {
            const PendingStab from{static_cast<std::uint32_t>(&destination - destinations_.data()),
                                   lo};
            auto it = std::lower_bound(pending_.begin(), pending_.end(), from, before);
            if (it != pending_.end() && it->destination == from.destination && it->point < hi) {
                dirty_[item] = 1;
            }
        });
        release(pending_);
    }

    // Returns whether something grew in this round. An item rejected only
    // for the displacement its short form cannot encode (0, or -1 beside a
    // long escape) grows last: a growth elsewhere between it and its
    // target may still carry the displacement off that value, and growing
    // it first would leave a layout with an item one rung above what it
    // needs. It is held while anything else grows, and grown in a round
    // where nothing else does; so each round still grows or ends.
    bool run_round() {
        bool grew = false;
        held_.clear();
        for (std::uint32_t item = 0; item < items_.size(); ++item) {
            if (dirty_[item] == 0) {
                continue;
            }
            dirty_[item] = 0;
            ++examinations_;
            if (only_short_form_value(item)) {
                held_.push_back(item);
                continue;
            }
            grew = examine(item) || grew;
        }
        for (std::uint32_t item : held_) {
            if (grew) {
                dirty_[item] = 1;
            } else {
                grew = examine(item);
            }
        }
        if (first_round_) {
            first_round_ = false;
            if (grew) {
                mark_first_round_spanners();
            }
        }
        return grew;
    }

    std::uint64_t examinations() const noexcept { return examinations_; }
    // After set_initial_rungs: the tape's own round bound.
    std::uint64_t default_bound() const noexcept { return bound_of_step_sum(step_sum_); }

    // Whether the caller's sizes, once write_item_sizes has run, are those
    // of the rungs now: the index has not taken them, and no alignment or
    // end address can have moved (only items change size then).
    bool sizes_kept() const noexcept {
        return !indexed_ && (!grown_ || tape_.requests.empty());
    }
    // Adds to each destination's initial total what its entries grew.
    void add_growth(std::vector<std::uint32_t>& totals) const {
        for (std::size_t d = 0; d < destinations_.size(); ++d) {
            const FenwickTree& growth = destinations_[d].growth;
            totals[d] += static_cast<std::uint32_t>(growth.prefix_sum(growth.size()));
        }
    }
    void write_item_sizes() {
        for (const RelaxItem& item : items_) {
            sizes_[item.entry] = static_cast<std::uint32_t>(
                destinations_[tape_.entries[item.entry].destination].sizes[item.var]);
        }
    }

private:
    // The entry's size at its initial rung, summed into its destination's
    // totals as entry_sizes_and_bases sums it.
    void fold_initial_size(std::uint32_t e, const TapeEntry& entry, const TapeSlot& slot,
                           RecordedSizeWalk& recorded_sizes) {
        auto size = static_cast<std::uint32_t>(entry.size);
        if (slot.target_kind != slot_target_none && slot.rule != nullptr) {
            const std::uint32_t rung =
                is_constant_displacement_item(slot) ? slot.floor() : slot.initial_rung();
            size = static_cast<std::uint32_t>(
                rung == slot.pass1_rung()
                    ? std::max(entry.size, 0)
                    : entry_size_at_rung(*slot.rule, entry.size, slot.pass1_rung(), rung));
        }
        initial_.sizes.push_back(size);
        initial_.totals[entry.destination] += size;
        initial_.recorded[entry.destination] +=
            static_cast<std::uint32_t>(recorded_sizes.at(e, entry));
    }

    bool is_item_entry(std::uint32_t e) const noexcept {
        return ((item_entries_[e / 64] >> (e % 64)) & 1u) != 0;
    }

    // Offers the spans of every item that can still grow: the stretch
    // between the item and its target, or where the target lies in another
    // destination (or is a plain number), everything before the item and
    // before the target. An item at its ceiling is never examined again.
    template <typename Visit>
    void for_each_item_span(Visit visit) {
        for (std::uint32_t item = 0; item < items_.size(); ++item) {
            if (finished(item)) {
                continue;
            }
            const RelaxItem& record = items_[item];
            const TapeEntry& entry = tape_.entries[record.entry];
            const TapeSlot& slot = tape_entry_kept_slot(tape_, entry);
            RelaxDestination& own = destinations_[entry.destination];
            const std::int64_t position = position_of(item);
            if (is_constant_displacement_item(slot)) {
                visit(own, span_destination_start, position, item);
                continue;
            }
            const std::int64_t target = target_position_of(item) + slot.addend;
            const std::uint32_t target_destination = tape_slot_target_destination(tape_, slot);
            if (target_destination == entry.destination) {
                visit(own, std::min(position, target), std::max(position, target), item);
            } else {
                visit(own, span_destination_start, position, item);
                visit(destinations_[target_destination], span_destination_start, target, item);
            }
        }
    }

    std::int64_t displacement(const RelaxItem& item, const TapeEntry& entry,
                              const TapeSlot& slot) const {
        std::int64_t target = 0;
        if (is_constant_displacement_item(slot)) {
            target = static_cast<std::int64_t>(slot.constant) + slot.addend;
        } else {
            const RelaxDestination& destination =
                destinations_[tape_slot_target_destination(tape_, slot)];
            target = destination.base +
                     offset_now(destination, item.target_rank, item.target_position) +
                     slot.addend;
        }
        const RelaxDestination& own = destinations_[entry.destination];
        return target - (own.base + offset_now(own, item.var, item.position) + slot.pc_offset());
    }

    std::int64_t position_of(std::uint32_t item) const noexcept {
        return wide_positions_.empty() ? std::int64_t{items_[item].position}
                                       : wide_positions_[item].position;
    }
    std::int64_t target_position_of(std::uint32_t item) const noexcept {
        return wide_positions_.empty() ? std::int64_t{items_[item].target_position}
                                       : wide_positions_[item].target_position;
    }

    bool finished(std::uint32_t item) const {
        const RelaxItem& record = items_[item];
        return rungs_[record.entry] >= record.ceiling;
    }

    void mark_stab(RelaxDestination& destination, std::int64_t point) {
        if (!indexed_) {
            // Only in the first round, which takes every item anyway: the
            // points wait for its end. A list longer than an eighth of the
            // items would cost more, and stand at the relaxer's peak: it
            // is dropped, and every item taken again.
            if (too_many_moves_) {
                return;
            }
            if (pending_.size() >= items_.size() / 8 + 16) {
                release(pending_);
                too_many_moves_ = true;
                return;
            }
            pending_.push_back(
                {static_cast<std::uint32_t>(&destination - destinations_.data()), point});
            return;
        }
        destination.spans.stab(
            point, [this](std::uint32_t item) { return finished(item); },
            [this](std::uint32_t item) { dirty_[item] = 1; });
    }

    static void resize(RelaxDestination& destination, std::uint32_t var, std::int32_t size) {
        destination.first_resized = std::min(destination.first_resized, var);
        destination.growth.add(var, size - destination.sizes[var]);
        destination.sizes[var] = size;
    }

    // Re-pads the anchors of a destination after variable entry `from`; the
    // carried growth comes back (0 once an end target absorbed it).
    std::int64_t carry_through_anchors(RelaxDestination& destination, std::uint32_t from,
                                       std::int64_t carry) {
        auto it = std::upper_bound(
            destination.anchors.begin(), destination.anchors.end(), from,
            [](std::uint32_t value, const RelaxAnchor& anchor) { return value < anchor.var; });
        if (from == std::numeric_limits<std::uint32_t>::max()) {
            it = destination.anchors.begin();
        }
        for (; it != destination.anchors.end() && carry != 0; ++it) {
            const std::uint32_t var = it->var;
            const TapeLayoutRequest& request = tape_entry_request(tape_, tape_.entries[it->entry]);
            const std::int32_t old_size = destination.sizes[var];
            if (request.end_target != 0) {
                resize(destination, var, static_cast<std::int32_t>(old_size - carry));
                return 0;
            }
            std::int64_t address =
                destination.base + offset_now(destination, var, it->initial_start);
            auto padding = static_cast<std::int32_t>(relax_alignment_padding(address, request));
            if (padding != old_size) {
                carry += padding - old_size;
                resize(destination, var, padding);
                mark_stab(destination, it->initial_end - 1);
            }
        }
        return carry;
    }

    // Whether the item sits at rung 0 with a displacement only that
    // rung's own encoding refuses (the bounds accept it).
    bool only_short_form_value(std::uint32_t item) const {
        const RelaxItem& record = items_[item];
        if (rungs_[record.entry] != 0 || record.ceiling == 0) {
            return false;
        }
        const TapeEntry& entry = tape_.entries[record.entry];
        const TapeSlot& slot = tape_entry_kept_slot(tape_, entry);
        const std::int64_t n = displacement(record, entry, slot);
        if (n != 0 && n != -1) {
            return false;
        }
        const SizingRung& bounds = slot.rule->rungs[0];
        return (!bounds.bounded || (n >= bounds.min && n <= bounds.max)) &&
               !rung_accepts(*slot.rule, 0, n, slot.zero_ok(), slot.long_escape());
    }

    bool examine(std::uint32_t item) {
        const RelaxItem& record = items_[item];
        const TapeEntry& entry = tape_.entries[record.entry];
        const TapeSlot& slot = tape_entry_kept_slot(tape_, entry);
        bool grew = false;
        while (rungs_[record.entry] < record.ceiling) {
            if (rung_accepts(*slot.rule, rungs_[record.entry], displacement(record, entry, slot),
                             slot.zero_ok(), slot.long_escape())) {
                break;
            }
            grew = true;
            grow(item, entry, slot);
        }
        return grew;
    }

    void grow(std::uint32_t number, const TapeEntry& entry, const TapeSlot& slot) {
        const RelaxItem& item = items_[number];
        if (!indexed_ && !first_round_) {
            build_index();
        }
        grown_ = true;
        RelaxDestination& destination = destinations_[entry.destination];
        std::uint8_t& rung = rungs_[item.entry];
        ++rung;
        std::int32_t size = entry_size_at_rung(*slot.rule, entry.size, slot.pass1_rung(), rung);
        std::int64_t carry = size - destination.sizes[item.var];
        resize(destination, item.var, size);
        carry = carry_through_anchors(destination, item.var, carry);
        for (std::size_t d = destination.next_moving; d < destinations_.size() && carry != 0;
             d = destinations_[d].next_moving) {
            RelaxDestination& later = destinations_[d];
            later.base += carry;
            carry = carry_through_anchors(later, std::numeric_limits<std::uint32_t>::max(), carry);
            for (std::uint32_t moved : later.items) {
                dirty_[moved] = 1;
            }
        }
        mark_stab(destination, position_of(number));
    }

    const LayoutTape& tape_;
    TapeRungs& rungs_;
    std::vector<std::uint32_t>& sizes_;
    std::vector<RelaxDestination> destinations_;
    std::vector<RelaxItem> items_;  // in tape order
    TapeLayoutSizes initial_;  // taken by set_initial_rungs when folded_
    bool folded_ = false;
    // Empty unless an offset of the layout leaves 32 bits: then every item's
    // positions, in full.
    std::vector<WideItemPositions> wide_positions_;
    // While the relaxer is built: the targets of the items, at most one
    // per item (the list stands at the relaxer's peak, beside the entry
    // sizes, and is sized so), and which entries are items, a bit per
    // entry.
    struct TargetRequest {
        std::uint32_t entry;
        std::uint32_t item;
    };
    struct EndTarget {
        std::uint32_t destination;
        std::uint32_t item;
    };
    std::vector<TargetRequest> target_requests_;
    std::vector<EndTarget> end_targets_;
    std::uint32_t item_count_ = 0;
    // (A pointer per item to its slot would save the deque's index
    // arithmetic, but it would stand at the layout's memory peak.)
    std::vector<std::uint64_t> item_entries_;
    std::vector<std::uint8_t> dirty_;
    std::vector<std::uint32_t> held_;  // run_round's items held back
    // A point a growth moved while there is no index.
    struct PendingStab {
        std::uint32_t destination = 0;
        std::int64_t point = 0;
    };
    std::vector<PendingStab> pending_;
    bool too_many_moves_ = false;  // the first round moved more points than pending_ keeps
    bool first_round_ = true;
    bool indexed_ = false;
    bool grown_ = false;
    std::uint64_t examinations_ = 0;
    std::uint64_t step_sum_ = 0;  // the rung steps of every slot, saturating
};

} // namespace

FenwickTree::FenwickTree(std::size_t count) : cells_(count + 1, 0) {}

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

namespace {

RelaxResult relax_under(const LayoutTape& tape, std::optional<std::uint64_t> given_bound) {
    RelaxResult result;
    std::vector<std::uint32_t> sizes;
    Relaxer relaxer(tape, result.rungs, sizes);
    relaxer.set_initial_rungs();
    const std::uint64_t bound = given_bound ? *given_bound : relaxer.default_bound();
    result.bound = bound;
    if (bound == 0) {
        return result;
    }
    TapeLayoutSizes initial = relaxer.folded() ? relaxer.take_initial_layout()
                                               : entry_sizes_and_bases(tape, result.rungs);
    sizes = std::move(initial.sizes);
    std::vector<std::int32_t> bases = std::move(initial.bases);
    relaxer.collect(bases);
    relaxer.begin_rounds();
    bool grew = false;
    for (std::uint64_t round = 1;; ++round) {
        if (!relaxer.run_round()) {
            result.converged = true;
            break;
        }
        grew = true;
        if (round == bound) {
            break;
        }
    }
    result.examinations = relaxer.examinations();
    if (result.converged && relaxer.sizes_kept()) {
        if (grew) {
            relaxer.write_item_sizes();
            relaxer.add_growth(initial.totals);
            bases = destination_bases_of_totals(tape, initial.totals, initial.recorded);
        }
        result.sizes = std::move(sizes);
        result.bases = std::move(bases);
    }
    return result;
}

} // namespace

RelaxResult relax_layout(const LayoutTape& tape, std::uint64_t bound) {
    return relax_under(tape, bound);
}

RelaxResult relax_layout(const LayoutTape& tape) {
    return relax_under(tape, std::nullopt);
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
