#pragma once

// What the DRI and a.out readers share: the three-section object shape
// (text, data, bss, each with its nameless section symbol first) and the
// reading of names.

#include <cstdint>
#include <string_view>

#include "link-core/src/link_object.hpp"

namespace link_core {

// An object with .text, .data and .bss and their three section symbols.
LinkObject make_three_section_object(ByteView text, ByteView data, std::uint32_t bss_size,
                                     std::uint32_t text_offset, std::string_view name);

// The bytes up to the first zero (or the end) as a name; empty when they
// are not UTF-8.
std::string_view zero_terminated_name(ByteView bytes);

// Index of the section symbol of the section that holds an address in the
// object's own layout (text, then data, then bss), and the offset in it.
struct SectionTarget {
    std::uint32_t symbol = 0;
    std::int64_t addend = 0;
};
SectionTarget section_by_range(std::int64_t address, std::uint64_t text_size,
                               std::uint64_t data_size);

} // namespace link_core
