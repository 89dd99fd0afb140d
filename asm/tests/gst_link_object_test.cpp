/*
 * Builds a small GST object as bytes, reads it with read_gst_object and converts the result with
 * gst_to_link_object. The checks then follow the linker's view of it: sections first, then
 * symbols, then the relocations that refer to symbols by index. Since those indices are fixed
 * numbers, a change in symbol order breaks the relocation checks too.
 */
#include "asm/src/driver/gst_link_object.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace asm_tool {
namespace {

using link_core::LinkSymbolKind;
using link_core::RelocType;
using link_core::SectionClass;
using link_core::SymbolBinding;

TEST(GstLinkObject, SectionsSymbolsAndReferences) {
    const std::uint8_t fb = 0xFB;
    const std::vector<std::uint8_t> bytes = {
        fb, 0x03, 0x00, 0x00, 0x10, 0x00,                       // ORG $1000
        fb, 0x10, 0x00, 0x01, 0x03, 'e', 'x', 't',              // DEFINE 1 ext
        fb, 0x04, 0xFF, 0xFF, 0x4E, 0xB9,                       // text
        fb, 0x07, 0, 0, 0, 4, 0x54, '+', 0x00, 0x01, fb,        // ext + 4
        fb, 0x07, 0, 0, 0, 0, 0x54, '+', 0xFF, 0xFE, fb,        // data + 0
        fb, 0x07, 0, 0, 0, 0, 0x2A, '+', 0x00, 0x01, fb,        // ext again, PC-relative
        fb, 0x04, 0xFF, 0xFE, 0, 0, 0, 7,                       // data
        fb, 0x06, 3, 't', 'a', 'b', 0, 0, 0, 2, 0xFF, 0xFE,     // tab = data + 2
        fb, 0x06, 3, 'f', 'a', 'r', 0, 0, 0, 0, 0xFF, 0xF0,     // in no section
        fb, 0x13,
    };
    auto gst = asm_core::read_gst_object(bytes);
    // Stops here on a read error, because the next line dereferences the result.
    ASSERT_TRUE(gst) << asm_core::gst_read_error_text(gst.error());
    const link_core::LinkObject object = gst_to_link_object(*gst);

    EXPECT_EQ(object.name, "<gst>");
    ASSERT_EQ(object.sections.size(), 2u);
    EXPECT_EQ(object.sections[0].name, ".text");
    EXPECT_EQ(object.sections[0].section_class, SectionClass::Text);
    EXPECT_EQ(object.sections[0].flags, 6u);
    EXPECT_EQ(object.sections[0].address, 0x1000u);
    // Two opcode bytes plus two long references and one word reference: 2 + 4 + 4 + 2 = 12.
    // References take up room in the section although the stream carries them as expressions.
    EXPECT_EQ(object.sections[0].size, 12u);
    EXPECT_EQ(object.sections[1].name, ".data");
    EXPECT_EQ(object.sections[1].flags, 2u);
    EXPECT_EQ(object.sections[1].size, 4u);
    EXPECT_EQ(object.sections[1].align, 2u);

    // ext is the first name in the stream but the last symbol here, after the section symbol and
    // the labels tab and far. The relocations below rely on 1 being the data section and 4 being
    // ext.
    ASSERT_EQ(object.symbols.size(), 5u);
    EXPECT_EQ(object.symbols[1].kind, LinkSymbolKind::Section);
    EXPECT_EQ(object.symbols[1].section, 1u);
    EXPECT_EQ(object.symbols[2].name, "tab");
    EXPECT_EQ(object.symbols[2].section, 1u);
    // The value is the offset within the section, the 2 of "data + 2".
    EXPECT_EQ(object.symbols[2].value, 2u);
    EXPECT_EQ(object.symbols[2].binding, SymbolBinding::Global);
    EXPECT_EQ(object.symbols[3].name, "far");
    // A label whose section is not among those read keeps its name but turns undefined.
    EXPECT_EQ(object.symbols[3].kind, LinkSymbolKind::Undefined);
    EXPECT_EQ(object.symbols[4].name, "ext");
    EXPECT_EQ(object.symbols[4].kind, LinkSymbolKind::Undefined);

    ASSERT_EQ(object.relocs.size(), 3u);
    // The first reference follows the two opcode bytes.
    EXPECT_EQ(object.relocs[0].offset, 2u);
    EXPECT_EQ(object.relocs[0].symbol, 4u);
    EXPECT_EQ(object.relocs[0].addend, 4);
    EXPECT_EQ(object.relocs[0].kind, RelocType::Abs32);
    EXPECT_EQ(object.relocs[1].symbol, 1u);  // the data section's symbol
    EXPECT_EQ(object.relocs[2].symbol, 4u);  // one undefined symbol per name
    EXPECT_EQ(object.relocs[2].kind, RelocType::Pc16);
}

} // namespace
} // namespace asm_tool
