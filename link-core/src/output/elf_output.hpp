#pragma once

// The link written as one ELF32 big-endian m68k relocatable file instead of
// a GEMDOS executable: all linked sections merged into one .text, .data and
// .bss, the global, weak and undefined symbols listed, and every relocation
// kept as a RELA entry against the merged sections instead of applied.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "link-core/src/layout.hpp"
#include "link-core/src/link_object.hpp"
#include "link-core/src/link_symbol_table.hpp"

namespace link_core {

// The file bytes. The images hold the section bytes at their placement
// addresses, with relocated fields as the objects held them.
std::vector<std::uint8_t> write_linked_elf(std::span<const LinkObject> objects,
                                           const SectionLayout& layout,
                                           const PlacementIndex& index,
                                           const LinkSymbolTable& table,
                                           std::span<const std::uint8_t> text_image,
                                           std::span<const std::uint8_t> data_image);

// One 40-byte section header at `table_offset` + 40 × `index`; sh_addr 0.
struct ElfSectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t link = 0;
    std::uint32_t info = 0;
    std::uint32_t addralign = 0;
    std::uint32_t entsize = 0;
};

void write_section_header(std::span<std::uint8_t> file, std::size_t table_offset,
                          std::size_t index, const ElfSectionHeader& header);

} // namespace link_core
