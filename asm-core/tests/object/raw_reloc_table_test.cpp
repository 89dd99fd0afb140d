/*
 * Checks that the raw relocation table lists just the longs holding a section-relative address, as
 * big-endian offsets counted from the start of text and ended by FF FF FF FF.
 */
#include "asm-core/src/object/raw_reloc_table.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/section_state.hpp"

namespace asm_core {
namespace {

SectionReloc raw_table_reloc(std::uint32_t offset, RelocKind kind,
                             std::optional<std::string> symbol = std::nullopt) {
    SectionReloc reloc;
    reloc.offset = offset;
    reloc.kind = kind;
    reloc.symbol = std::move(symbol);
    reloc.target_section = SymSection::text();
    return reloc;
}

TEST(RawRelocTable, OffsetsOfSectionRelativeLongs) {
    SectionState sections;
    std::vector<std::uint8_t> out;
    write_raw_reloc_table(sections, out);
    EXPECT_TRUE(out.empty()) << "no entry, no terminator";

    // Text is 0x20 bytes long, so the long at data offset 4 is listed as 0x20 + 4 = 0x24. The
    // entries at 12 (named symbol) and 16 (Pc32) get no place in the table.
    sections.text.bytes.assign(0x20, 0);
    sections.text.relocs.push_back(raw_table_reloc(8, RelocKind::Abs32));
    sections.text.relocs.push_back(raw_table_reloc(12, RelocKind::Abs32, "ext"));
    sections.text.relocs.push_back(raw_table_reloc(16, RelocKind::Pc32));
    sections.data.relocs.push_back(raw_table_reloc(4, RelocKind::Abs32));
    push_raw_reloc_offset(sections, 8);  // recorded twice: listed once
    write_raw_reloc_table(sections, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 8, 0, 0, 0, 0x24, 0xFF, 0xFF, 0xFF, 0xFF}));
}

} // namespace
} // namespace asm_core
