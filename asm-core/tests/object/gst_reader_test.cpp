/*
 * Checks that read_gst_object turns a GST byte stream into sections, symbols and relocations, that
 * malformed streams give the right message and byte position, and that convert_gst_to_elf builds
 * on the reader. The streams are written out by hand as escape byte, directive code and operands.
 * Literal bytes, reserves and relocation fields go to the section selected last, so most streams
 * select one before adding data. The failing cases are tables whose text label names the case in a
 * test failure.
 */
#include "asm-core/src/object/gst_reader.hpp"

#include <gtest/gtest.h>

#include "asm-core/src/object/gst_to_elf.hpp"
#include "asm-core/tests/object/object_fixture.hpp"

namespace asm_core {
namespace {

using namespace asm_core::object_testing;

// The escape that starts each directive. Inside a section, two in a row stand for one literal 0xFB
// data byte.
constexpr std::uint8_t fb = 0xFB;

TEST(GstReader, StreamsThatFail) {
    struct GstFailCase {
        const char* what;
        Bytes bytes;
        std::string message;
    };
    // The position depends on the error: it can be the start of the directive, as for the second
    // ORG at byte 6, or an operand, as for a reserve count just after its two directive bytes. Ids
    // are printed unsigned, so 0xFFFC appears as 65532. The size limit covers all sections
    // together: two reserves of 0x0C000000 each fit alone but exceed 0x10000000 in total.
    const GstFailCase cases[] = {
        {"literal first", {0x01}, "literal data byte before any section at byte 0"},
        {"doubled escape first", {fb, fb}, "literal data byte before any section at byte 0"},
        {"reserve first", {fb, 0x05, 0, 0, 0, 1}, "literal data byte before any section at byte 2"},
        {"lone escape", {fb, 0x04, 0xFF, 0xFF, 0x01, fb}, "truncated GST object at byte 5"},
        {"size code 53", {fb, 0x04, 0xFF, 0xFF, fb, 0x07, 0, 0, 0, 0, 0x53, '+', 0xFF, 0xFF, fb},
         "unknown GST relocation size-code $53 at byte 10"},
        {"undeclared id 7", {fb, 0x04, 0xFF, 0xFF, fb, 0x07, 0, 0, 0, 0, 0x54, '+', 0, 7, fb},
         "reference to undeclared id 7 at byte 12"},
        {"undeclared section id",
         {fb, 0x04, 0xFF, 0xFF, fb, 0x07, 0, 0, 0, 0, 0x54, '+', 0xFF, 0xFC, fb},
         "reference to undeclared id 65532 at byte 12"},
        {"no closing escape", {fb, 0x04, 0xFF, 0xFF, fb, 0x07, 0, 0, 0, 0, 0x54, '+', 0xFF, 0xFF, 0},
         "malformed GST relocation record at byte 14"},
        {"second ORG", {fb, 0x03, 0, 0, 0, 0, fb, 0x03, 0, 0, 0, 0},
         "duplicate GST ORG record at byte 6"},
        {"reserve over the limit", {fb, 0x04, 0xFF, 0xFF, fb, 0x05, 0x10, 0, 0, 0x01},
         "GST reserve count exceeds 268435456 bytes at byte 6"},
        {"section length over the limit",
         {fb, 0x04, 0xFF, 0xFF, 0x01, fb, 0x05, 0x10, 0, 0, 0},
         "GST reserve count exceeds 268435456 bytes at byte 7"},
        {"reserves over the limit in two sections",
         {fb, 0x04, 0xFF, 0xFF, fb, 0x05, 0x0C, 0, 0, 0, fb, 0x04, 0xFF, 0xFE, fb, 0x05, 0x0C, 0, 0, 0},
         "GST reserve count exceeds 268435456 bytes at byte 16"},
        {"unknown directive", {fb, 0x04, 0xFF, 0xFF, fb, 0x08}, "unknown GST directive $08 at byte 4"},
        {"short SOURCE", {fb, 0x01, 0x05, 'a'}, "truncated GST object at byte 2"},
        {"short XDEF value", {fb, 0x06, 0x01, 'a', 0, 0}, "truncated GST object at byte 4"},
        {"DEFINE names but does not select",
         {fb, 0x10, 0xFF, 0xFF, 0x04, 'T', 'E', 'X', 'T', 0x01},
         "literal data byte before any section at byte 9"},
    };
    for (const GstFailCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = read_gst_object(c.bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(gst_read_error_text(result.error()), c.message);
    }
}

TEST(GstReader, SectionsSymbolsAndReferences) {
    // The doubled escape adds one 0xFB to the data, and the bytes after the closing 0x13 directive
    // are ignored.
    const Bytes small = {fb, 0x01, 0x03, 'A', 'B', 'C', fb, 0x04, 0xFF, 0xFF,
                         0x01, 0x02, fb, fb, fb, 0x13, 0xFF, 0x00};
    auto object = read_gst_object(small);
    ASSERT_TRUE(object) << gst_read_error_text(object.error());
    EXPECT_EQ(object->module_name, "ABC");
    ASSERT_EQ(object->sections.size(), 1u);
    EXPECT_EQ(object->sections[0].id, -1);
    EXPECT_EQ(object->sections[0].bytes, (Bytes{0x01, 0x02, fb}));

    // The section ids here are negative 16-bit numbers, 0xFFFF being -1 and 0xFFFE being -2, while
    // the positive id 1 names an external symbol and creates no section. The stream has no closing
    // directive and is still accepted.
    const Bytes refs = concat({
        {fb, 0x10, 0x00, 0x01, 0x03}, bytes_of("ext"),
        {fb, 0x10, 0xFF, 0xFE, 0x04}, bytes_of("DATA"),
        {fb, 0x04, 0xFF, 0xFF, 0x4E, 0xB9},
        {fb, 0x07, 0, 0, 0, 4, 0x54, '+', 0x00, 0x01, fb},
        {fb, 0x07, 0, 0, 0, 0, 0x0A, '-', 0xFF, 0xFF, '+', 0x00, 0x01, fb},
        {fb, 0x04, 0xFF, 0xFE, fb, 0x05, 0, 0, 0, 2},
        {fb, 0x07, 0, 0, 0, 6, 0x2C, '+', 0xFF, 0xFE, fb},
        {fb, 0x06, 0x03}, bytes_of("tab"), {0, 0, 0, 1, 0xFF, 0xFE},
        {fb, 0x03, 0, 0, 0x10, 0},
    });
    auto read = read_gst_object(refs);
    ASSERT_TRUE(read) << gst_read_error_text(read.error());
    ASSERT_EQ(read->sections.size(), 2u);
    const GstSection& data = read->sections[0];  // first mentioned by its DEFINE
    EXPECT_EQ(data.id, -2);
    EXPECT_EQ(data.name, "DATA");
    // Two reserved bytes and the four zero bytes of the relocation field make six. The relocation
    // therefore sits at offset 2, and its value 6 becomes the addend.
    EXPECT_EQ(data.bytes, (Bytes{0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(data.relocs.size(), 1u);
    EXPECT_EQ(data.relocs[0], (GstReloc{{GstTarget::Kind::Section, "", -2}, 2, 6, 4}));
    const GstSection& text = read->sections[1];
    // Each relocation record appends its own zeroed field: two opcode bytes, then four and two
    // bytes, give eight.
    EXPECT_EQ(text.bytes, (Bytes{0x4E, 0xB9, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(text.relocs.size(), 2u);
    EXPECT_EQ(text.relocs[0], (GstReloc{{GstTarget::Kind::Symbol, "ext", 0}, 2, 4, 1}));
    // The link form's value 0 counts from two bytes past the field.
    EXPECT_EQ(text.relocs[1], (GstReloc{{GstTarget::Kind::Symbol, "ext", 0}, 6, 2, 5}));
    // The XDEF operands are the name, a 32-bit value and the section id.
    EXPECT_EQ(read->symbols, (std::vector<GstSymbol>{{"tab", 1, -2}}));
    EXPECT_EQ(read->org, 0x1000u);
}

TEST(GstReader, ReserveAtTheLimitAndEmptyInput) {
    auto empty = read_gst_object(Bytes{});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->sections.empty());
    // The reserve count equals the limit exactly and must pass. It is expanded into bytes, so the
    // section holds 268435456 of them.
    auto full = read_gst_object(Bytes{fb, 0x04, 0xFF, 0xFD, fb, 0x05, 0x10, 0, 0, 0});
    ASSERT_TRUE(full) << gst_read_error_text(full.error());
    EXPECT_EQ(full->sections[0].bytes.size(), 0x10000000u);
}

TEST(GstToElf, ElfImagesAndConversionErrors) {
    // Three matching bytes are not enough; the test needs the full four-byte ELF magic.
    EXPECT_FALSE(is_elf_image(Bytes{0x7F, 0x45, 0x4C}));
    EXPECT_TRUE(is_elf_image(Bytes{0x7F, 0x45, 0x4C, 0x46}));
    // A stream with nothing but the closing directive still converts to a complete ELF image.
    EXPECT_TRUE(is_elf_image(*convert_gst_to_elf(Bytes{fb, 0x13})));

    struct GstConvertCase {
        const char* what;
        Bytes bytes;
        std::string message;
    };
    // Ids that the reader accepts can still fail here, and those errors are reported at byte 0. A
    // section named CODE already counts as text, so using id -1 as well makes a second text
    // section and is refused as 65535.
    const GstConvertCase cases[] = {
        {"XDEF of an external's id", concat({{fb, 0x06, 0x01, 'a', 0, 0, 0, 0, 0, 5}}),
         "reference to undeclared id 5 at byte 0"},
        {"unknown section", {fb, 0x04, 0xFF, 0xFC, 0x4E, 0x75}, "reference to undeclared id 65532 at byte 0"},
        {"two text sections", concat({{fb, 0x10, 0xFF, 0xFE, 0x04}, bytes_of("CODE"),
                                      {fb, 0x04, 0xFF, 0xFF, 0x4E, 0x75}}),
         "reference to undeclared id 65535 at byte 0"},
        {"parse errors pass through", {0x01}, "literal data byte before any section at byte 0"},
    };
    for (const GstConvertCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = convert_gst_to_elf(c.bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(gst_read_error_text(result.error()), c.message);
    }
}

} // namespace
} // namespace asm_core
