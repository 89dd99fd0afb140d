#pragma once

// Layout relaxation: choosing a rung of its sizing ladder for every
// span-dependent item of the layout tape so that each item's displacement
// fits its rung. Items start at their initial rungs and only grow, one rung
// at a time; a growth moves the displacements of the items spanning it,
// which are examined again until a round changes nothing or the round bound
// is reached. Only items and alignment or end-address entries change size:
// an offset is an entry's initial offset plus a prefix sum of the growth of
// those before it, kept in one Fenwick tree per tape destination, so a size
// change and an offset query each cost O(log n) in the variable entries.

#include <cstdint>
#include <vector>

#include "asm-core/src/layout/layout_tape.hpp"

namespace asm_core {

struct RelaxResult {
    TapeRungs rungs;  // one per tape entry
    bool converged = false;
    std::uint64_t examinations = 0;  // dirty items taken, over all rounds
    std::uint64_t bound = 0;         // the round bound it ran under
    // The entry sizes and destination bases of `rungs` when relaxation
    // could follow them on its way; empty otherwise.
    std::vector<std::uint32_t> sizes;
    std::vector<std::int32_t> bases;
};

// A binary indexed tree of i32 sums: cell i (1-based) covers a power-of-two
// run of sizes ending at i.
class FenwickTree {
public:
    FenwickTree() = default;
    // Zero sizes.
    explicit FenwickTree(std::size_t count);
    // The linear-time construction over the sizes.
    explicit FenwickTree(const std::vector<std::int32_t>& sizes);

    // The sum of the first k sizes.
    std::int32_t prefix_sum(std::size_t k) const noexcept;
    // Adds delta to the size at 0-based slot s.
    void add(std::size_t s, std::int32_t delta) noexcept;
    std::size_t size() const noexcept { return cells_.empty() ? 0 : cells_.size() - 1; }

private:
    std::vector<std::int32_t> cells_;  // cell 0 unused
};

// Whether the entry is examined by relaxation: a tape-position target, or a
// constant displacement (a plain-number target whose distance depends on
// where the item lands).
bool is_relaxation_item(const RelocSlot& slot) noexcept;
bool is_constant_displacement_item(const RelocSlot& slot) noexcept;
// The same of a slot as the tape keeps it: asked of every kept slot on
// each walk over the tape, so defined here to be inlined there.
inline bool is_constant_displacement_item(const TapeSlot& slot) noexcept {
    return slot.rule != nullptr && slot.target_kind == slot_target_constant &&
           !slot.first_present() && slot.reference_kind() == slot_reference_none &&
           !slot.value_item() && slot.constant_address();
}
inline bool is_relaxation_item(const TapeSlot& slot) noexcept {
    return slot.rule != nullptr &&
           (slot.target_kind == slot_target_position || is_constant_displacement_item(slot));
}

RelaxResult relax_layout(const LayoutTape& tape, std::uint64_t bound);
// The same under the tape's own round bound: the rung steps every item can
// take, plus one (saturating), summed on the walk that gives the entries
// their initial rungs.
RelaxResult relax_layout(const LayoutTape& tape);

// Running offsets of each size list: one longer than the list, starting at
// 0, with 32-bit wrapping sums.
std::vector<std::vector<std::uint32_t>> prefix_sum_lists(
    const std::vector<std::vector<std::uint32_t>>& sizes);

} // namespace asm_core
