#pragma once

// The encoders' record of one relocatable operand, and the recorders that
// put its symbol names into the section state's name arena and offer it to
// the statement's capture of at most two slots.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace asm_core {

struct SectionState;

// A range of bytes in the name arena.
struct NameRange {
    std::uint32_t present = 0;  // 1 once a name was recorded
    std::uint32_t start = 0;
    std::uint32_t length = 0;

    friend bool operator==(const NameRange&, const NameRange&) = default;
};

// Only the fields the section state reads and writes are laid down here; the
// encoders add the operand's data.
struct RelocSlot {
    std::uint16_t kind = 0;
    std::uint16_t sub_kind = 0;  // compared at capture for kind 3
    NameRange first;
    // The extended form carries three more words between the two ranges.
    std::array<std::uint32_t, 3> extension{};
    NameRange second;
    std::uint8_t flag = 0;  // cleared when the slot is captured as the second slot

    friend bool operator==(const RelocSlot&, const RelocSlot&) = default;
};

// One name (optional) into the first range; offered to the capture.
void record_reloc_slot(SectionState& state, RelocSlot& slot,
                       std::optional<std::string_view> name);
// The local name qualified under `scope` into the first range; offered.
void record_local_reloc_slot(SectionState& state, RelocSlot& slot, std::string_view scope,
                             std::string_view local, bool file_global);
// First name (optional) into the first range, second into the second; offered.
void record_reloc_slot_pair(SectionState& state, RelocSlot& slot,
                            std::optional<std::string_view> first, std::string_view second);
// As record_reloc_slot_pair, for the extended form of the slot.
void record_reloc_slot_pair_ext(SectionState& state, RelocSlot& slot,
                                std::optional<std::string_view> first, std::string_view second);
// One name (optional) into the first range; the slot becomes the first
// captured slot whatever was captured before.
void record_reloc_slot_first(SectionState& state, RelocSlot& slot,
                             std::optional<std::string_view> name);

} // namespace asm_core
