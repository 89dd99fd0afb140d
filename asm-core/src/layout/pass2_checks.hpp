#pragma once

// What the proof after pass 2 reads of the layout: the items whose emitted
// displacement must fit the rung relaxation chose (the proof itself, which
// reads the pass state, is the driver's: driver/pass2_proof.hpp).

#include <cstdint>
#include <span>
#include <vector>

#include "asm-core/src/layout/layout_tape.hpp"
#include "asm-core/src/model/reloc_slot.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {

// A text or data item whose emitted displacement is read back after pass 2:
// where its bytes lie in its section and the rung it was given. 20 bytes,
// one per such item, taken from the tape before pass 2 so that the tape and
// the per-entry rungs and sizes need not be held while pass 2 runs.
struct EmittedItemCheck {
    std::uint32_t offset = 0;  // within the section
    std::uint32_t size = 0;
    std::uint32_t source_start = 0;  // the statement, for the report
    std::uint32_t source_end = 0;
    SymSectionKind section_kind = SymSectionKind::Text;  // Text or Data
    std::uint8_t rung = 0;                               // bounded, below the rule's rung count
    SlotRule rule;
};

// The items of the layout whose rung bounds their displacement. `sizes`
// are the entry sizes of `rungs`.
std::vector<EmittedItemCheck> emitted_item_checks(const LayoutTape& tape,
                                                  const TapeRungs& rungs,
                                                  const std::vector<std::uint32_t>& sizes);

// The checks of a whole layout, as the layout hands them to pass 2: 12
// bytes each, where the record above takes 20, as it is made beside the
// tape at the layout's memory peak, one per branch of a large program. An
// item's size, statement length and rung stand in a byte each; a check
// whose values do not fit is kept whole in a side list, which its record
// names. Read back in the order they were added.
class EmittedItemList {
public:
    void reserve(std::size_t count) { kept_.reserve(count); }
    std::size_t size() const noexcept { return kept_.size(); }
    bool empty() const noexcept { return kept_.empty(); }

    void push_back(const EmittedItemCheck& item) {
        // A statement that ends before it starts wraps past a byte.
        const std::uint32_t length = item.source_end - item.source_start;
        // The marks tell text from data only.
        const bool data = item.section_kind == SymSectionKind::Data;
        if ((item.size | length) > UINT8_MAX || item.rung > 15 ||
            (!data && item.section_kind != SymSectionKind::Text)) {
            push_wide(item);
            return;
        }
        kept_.push_back({item.offset, item.source_start, static_cast<std::uint8_t>(item.size),
                         static_cast<std::uint8_t>(length),
                         static_cast<std::uint8_t>(item.rung | (data ? data_mark : 0u)),
                         item.rule});
    }

    EmittedItemCheck operator[](std::size_t index) const noexcept {
        return check_of(kept_[index]);
    }

    // Whether `visit` holds for every check, in order; stops at the first
    // for which it does not.
    template <typename Visit>
    bool all_of(Visit&& visit) const {
        for (const Kept& kept : kept_) {
            if (!visit(check_of(kept))) {
                return false;
            }
        }
        return true;
    }

private:
    struct Kept {
        std::uint32_t offset = 0;
        // The statement's start; of a wide record, its index into wide_.
        std::uint32_t source_start = 0;
        std::uint8_t size = 0;
        std::uint8_t source_length = 0;
        std::uint8_t marks = 0;  // rung (low nibble) | data << 4 | wide << 5
        SlotRule rule;
    };
    static_assert(sizeof(Kept) == 12);
    static constexpr std::uint8_t data_mark = 1u << 4;
    static constexpr std::uint8_t wide_mark = 1u << 5;

    void push_wide(const EmittedItemCheck& item);

    EmittedItemCheck check_of(const Kept& kept) const noexcept {
        if ((kept.marks & wide_mark) != 0) {
            return wide_[kept.source_start];
        }
        return {kept.offset,
                kept.size,
                kept.source_start,
                kept.source_start + kept.source_length,
                (kept.marks & data_mark) != 0 ? SymSectionKind::Data : SymSectionKind::Text,
                static_cast<std::uint8_t>(kept.marks & 15u),
                kept.rule};
    }

    std::vector<Kept> kept_;
    std::vector<EmittedItemCheck> wide_;
};

} // namespace asm_core
