#pragma once

// The encoders' record of one span-dependent operand (a sizing slot): which
// sizing ladder it follows, which rungs it may take, what it points at, and
// the recorders that put its symbol names into the section state's name
// arena and offer it to the statement's capture of at most two slots. The
// layout tape keeps captured slots as relaxation items; the target binder
// fills in where they point on the tape.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/model/sym_section.hpp"

namespace asm_core {

struct SectionState;

// A range of bytes in the name arena. The flag shares a word with the start
// (arenas stay far below 2 GiB): slots hold three ranges each.
struct NameRange {
    std::uint32_t present : 1 = 0;  // 1 once a name was recorded
    std::uint32_t start : 31 = 0;
    std::uint32_t length = 0;

    friend bool operator==(const NameRange&, const NameRange&) = default;
};

// reference_kind: a numeric local label referred to forward or backward, or
// no numeric reference at all.
inline constexpr std::uint8_t slot_reference_forward = 1;
inline constexpr std::uint8_t slot_reference_backward = 0;
inline constexpr std::uint8_t slot_reference_none = 2;

// target_kind: no item, a constant target, a position on the layout tape.
inline constexpr std::int8_t slot_target_none = -1;
inline constexpr std::int8_t slot_target_constant = 0;
inline constexpr std::int8_t slot_target_position = 1;

// The sizing rule a slot follows, kept as the rule's one-byte id: the rules
// are constants, so a slot needs no pointer to find one. Reads and writes
// like a pointer to the rule (null: none).
class SlotRule {
public:
    SlotRule() noexcept = default;
    // Implicit: it stands in for the pointer.
    SlotRule(const SizingRule* rule) noexcept
        : id_(rule == nullptr ? none : static_cast<std::uint8_t>(rule->id)) {}
    SlotRule& operator=(const SizingRule* rule) noexcept { return *this = SlotRule(rule); }

    const SizingRule* get() const noexcept {
        return id_ == none ? nullptr : sizing_rule_rows + id_;
    }
    operator const SizingRule*() const noexcept { return get(); }
    const SizingRule& operator*() const noexcept { return *get(); }
    const SizingRule* operator->() const noexcept { return get(); }
    // Tests for none read the id alone.
    friend bool operator==(SlotRule rule, std::nullptr_t) noexcept { return rule.id_ == none; }

private:
    static constexpr std::uint8_t none = 0xFF;
    static_assert(sizing_rule_count < none);
    std::uint8_t id_ = none;
};

// One per instruction part whose size depends on the layout, as the
// encoders capture it and the binder and the final pass read it: 80 bytes,
// the 32-bit fields first, the rule, the rung indexes and the small fields
// single bytes and the flags single bits. The layout tape does not keep it
// whole: it keeps a 40-byte record per item (TapeSlot) and the whole slot
// only for the few items that record cannot hold.
struct RelocSlot {
    std::uint32_t span_start = 0;  // the operand or statement
    std::uint32_t span_end = 0;
    std::int32_t numeric_label = 0;
    std::int32_t constant = 0;  // the target when it is a number or a known location
    std::int32_t addend = 0;    // added to the named target
    // (multiplier x value + ...) / divisor + offset of a value item.
    std::int32_t multiplier = 1;
    std::int32_t offset = 0;
    std::int32_t divisor = 1;
    NameRange first;   // the target symbol, or the minuend of a difference
    NameRange second;  // the subtrahend (or second factor of a product)
    NameRange third;   // a second added symbol
    std::uint32_t target_destination = 0;
    std::int32_t target_entry = -1;  // -1: the end of the target destination
    // The section the part was emitted in: a built-in one or Named.
    SymSectionKind section_kind = SymSectionKind::Text;
    std::uint16_t named_index = 0;
    SlotRule rule;
    std::uint8_t reference_kind = slot_reference_none;
    // Rung indexes: where relaxation starts, the form emitted in pass 1, the
    // lowest and highest admissible rungs, and the rung of an absolute target.
    std::uint8_t initial_rung = 0;
    std::uint8_t pass1_rung = 0;
    std::uint8_t floor = 0;
    std::uint8_t ceiling = 0;
    std::uint8_t absolute_target_rung = 0;
    std::int8_t target_kind = slot_target_none;
    std::uint8_t pc_offset = 0;  // subtracted from the item's location (2 for branches)
    // JMP/JSR written to be short. Cleared when the slot is captured second.
    std::uint8_t pin_eligible = 0;
    std::uint8_t value_item : 1 = 0;  // the value, not a displacement, selects the rung
    std::uint8_t force_last_rung : 1 = 0;
    std::uint8_t zero_ok : 1 = 0;  // a branch to the next instruction was emitted as a NOP
    std::uint8_t absolute_short_allowed : 1 = 0;
    std::uint8_t constant_address : 1 = 0;  // the target is a plain number
    std::uint8_t product : 1 = 0;           // the multiplier applies
    std::uint8_t absolute_veto : 1 = 0;
    // The part cannot become PC-relative (an operand position without
    // (d16,PC), or the conversion is off): only an absolute target may take
    // a rung below the absolute-target rung.
    std::uint8_t pc_relative_veto : 1 = 0;
    // A branch on the 68020 and later or ColdFire, where a displacement
    // byte of $FF announces a 32-bit displacement: the short form cannot
    // say -1.
    std::uint8_t long_escape : 1 = 0;

    friend bool operator==(const RelocSlot&, const RelocSlot&) = default;
};

static_assert(sizeof(RelocSlot) <= 80);

// One name (optional) into the first range; offered to the capture.
void record_reloc_slot(SectionState& state, RelocSlot& slot,
                       std::optional<std::string_view> name);
// The local name qualified under `scope` into the first range; offered.
void record_local_reloc_slot(SectionState& state, RelocSlot& slot, std::string_view scope,
                             std::string_view local, bool file_global);
// First name (optional) into the first range, second into the second; offered.
void record_reloc_slot_pair(SectionState& state, RelocSlot& slot,
                            std::optional<std::string_view> first, std::string_view second);
// As record_reloc_slot_pair, the second name into the third range (two
// plain symbols added).
void record_reloc_slot_pair_ext(SectionState& state, RelocSlot& slot,
                                std::optional<std::string_view> first, std::string_view second);
// One name (optional) into the first range; the slot becomes the first
// captured slot whatever was captured before.
void record_reloc_slot_first(SectionState& state, RelocSlot& slot,
                             std::optional<std::string_view> name);

} // namespace asm_core
