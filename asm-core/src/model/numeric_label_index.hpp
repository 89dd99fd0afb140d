#pragma once

// Numeric local-label definitions ("1:") by number and section, so that a
// reference ("1b", "1f") looks only among its own number's definitions in
// its own section instead of walking every definition of the pass.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "asm-core/src/model/eval_context.hpp"

namespace asm_core {

class NumericLabelIndex {
public:
    void clear();
    // Files the entry just appended to `labels` (the list this index covers).
    void add(std::span<const NumericLabelEntry> labels);
    // Files every entry of `labels` afresh.
    void rebuild(std::span<const NumericLabelEntry> labels);

    // The position within `window` of the entry a reference resolves to: the
    // last (backward) or first (forward) definition of `number` in section
    // `section_id` whose address is at or before `pc` (backward) or after it
    // (forward), or any address when `any_position`. None when nothing
    // matches, or when `window` is not a run of the list this index covers
    // (the caller then searches the window itself).
    struct Found {
        bool covered = false;
        std::optional<std::size_t> position;
    };
    Found find(std::span<const NumericLabelEntry> window, std::uint32_t number,
               std::uint16_t section_id, bool backward, std::uint32_t pc,
               bool any_position) const;

private:
    struct Slot {
        std::uint32_t position = 0;  // in the covered list
        std::uint32_t address = 0;
    };
    struct Run {
        std::vector<Slot> slots;  // in definition order
        bool rising = true;       // addresses never fall along the run
    };
    static std::uint64_t key_of(std::uint32_t number, std::uint16_t section_id) {
        return (static_cast<std::uint64_t>(number) << 16) | section_id;
    }
    void file(const NumericLabelEntry& entry, std::uint32_t position);

    std::unordered_map<std::uint64_t, Run> runs_;
    const NumericLabelEntry* base_ = nullptr;  // the covered list as last filed
    std::size_t size_ = 0;
};

} // namespace asm_core
