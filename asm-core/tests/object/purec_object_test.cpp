#include "asm-core/src/object/purec_object.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/tests/object/object_fixture.hpp"

namespace asm_core {
namespace {

using namespace asm_core::object_testing;

class PureCWriterTest : public ObjectFixture {
protected:
    Bytes write() const {
        auto image = write_purec_object(object());
        EXPECT_TRUE(image) << image.error().message;
        return image ? *image : Bytes{};
    }
    std::string failure() const {
        auto image = write_purec_object(object());
        return image ? std::string("no failure") : image.error().message;
    }
};

Bytes purec_header(std::uint32_t image, std::uint32_t stream, std::uint32_t names) {
    return concat({{0x4E, 0xFA, 0x00, 0x1C}, be32(image), be32(stream), be32(names), Bytes(16, 0)});
}

// The stream part of a written object: after the header and the image.
Bytes purec_stream(const Bytes& object) {
    const std::uint32_t at = 32 + fs::load_be32(object.data() + 4);
    return Bytes(object.begin() + at, object.begin() + at + fs::load_be32(object.data() + 8));
}

// The name table: the tail of the object.
Bytes purec_names(const Bytes& object) {
    return Bytes(object.end() - fs::load_be32(object.data() + 12), object.end());
}

TEST_F(PureCWriterTest, EmptySourceByteForByte) {
    const Bytes expected = concat({
        purec_header(0, 12, 2),
        {0x03, 0x00, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF},
        {0x00, 0x00},
    });
    EXPECT_EQ(write(), expected);
}

TEST_F(PureCWriterTest, DefinitionsNamesAndDistances) {
    text.bytes.assign(302, 0x4E);
    exported_label("far", 300);
    label("near", 301);
    label(".local", 4);
    label("a$b", 6);
    define_absolute_symbol_str(symbols, "size", 5, 0, 0);
    declare_imported(symbols, "ext");
    const Bytes image = write();
    // Names in byte order: far 0, near 1, size 2; text entry 3. The absolute
    // one has an entry and no record; an import, a dotted and a "$" name have
    // neither.
    EXPECT_EQ(purec_names(image),
              concat({{3}, bytes_of("far"), {4}, bytes_of("near"), {4}, bytes_of("size"), {0, 0}}));
    EXPECT_EQ(purec_stream(image), (Bytes{
                                       0x03, 0x00, 0xFF, 0xFF,  // text start
                                       0x09, 0x00, 0x00, 0x03,  // text name
                                       0x02, 0x00, 0x00, 0x01,  // 300 = 0x12C: extension ...
                                       0x08, 0x2C, 0x00, 0x00,  // ... then far, exported
                                       0x0A, 0x01, 0x00, 0x01,  // near, local, at 301
                                       0x01, 0x01, 0xFF, 0xFF,  // end at 302
                                   }));
}

TEST_F(PureCWriterTest, SectionsRelocationsAndAddends) {
    text.bytes.assign(10, 0);
    data.bytes.assign(8, 0);
    bss.pending = 6;
    label("tab", 0, SymSection::data());
    exported_label("buf", 2, SymSection::bss());
    section_reloc(data, 4, RelocKind::Abs32, SymSection::text(), 0x1234);
    reloc(text, 2, RelocKind::Pc16, "ext", -2);
    const Bytes image = write();
    ASSERT_GT(image.size(), 50u);
    EXPECT_EQ(fs::load_be32(image.data() + 4), 18u);
    EXPECT_EQ(image[32 + 2], 0xFF);  // the Pc16 addend in the text image
    EXPECT_EQ(image[32 + 3], 0xFE);
    EXPECT_EQ(fs::load_be32(image.data() + 32 + 10 + 4), 0x1234u);  // data offset 4
    // Names: buf 0, ext 1, tab 2; text 3, data 4, bss 5.
    EXPECT_EQ(purec_stream(image), (Bytes{
                                       0x03, 0x00, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x03,
                                       0x0E, 0x02, 0x00, 0x01,  // Pc16 ext at 2
                                       0x04, 0x08, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x04,
                                       0x0A, 0x00, 0x00, 0x02,  // tab at 10
                                       0x0B, 0x04, 0x00, 0x03,  // Abs32 via text at 14
                                       0x05, 0x04, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x05,
                                       0x08, 0x02, 0x00, 0x00,  // buf at 20
                                       0x01, 0x04, 0xFF, 0xFF,  // end at 24
                                   }));
}

// A label at the end of an empty bss still needs the bss entry to refer to.
TEST_F(PureCWriterTest, EmptyBssTargetGetsItsEntry) {
    text.bytes.assign(4, 0);
    section_reloc(text, 0, RelocKind::Abs32, SymSection::bss());
    const Bytes image = write();
    EXPECT_EQ(purec_stream(image), (Bytes{
                                       0x03, 0x00, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x00,
                                       0x0B, 0x00, 0x00, 0x01,
                                       0x05, 0x04, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x01,
                                       0x01, 0x00, 0xFF, 0xFF,
                                   }));
    auto read = read_purec_object(image);
    ASSERT_TRUE(read) << purec_error_text(read.error());
    ASSERT_EQ(read->text_relocs.size(), 1u);
    EXPECT_EQ(read->text_relocs[0].target_section, SymSection::bss());
}

TEST_F(PureCWriterTest, Failures) {
    text.bytes.assign(4, 0);
    reloc(text, 0, RelocKind::Abs16, "a");
    reloc(text, 0, RelocKind::Sub16, "b");
    EXPECT_EQ(failure(), "relocation Sub16 has no Pure C object encoding");

    text.relocs.clear();
    reloc(text, 0, RelocKind::Pc8, "a");
    EXPECT_EQ(failure(), "relocation Pc8 has no Pure C object encoding");

    text.relocs.clear();
    const std::string long_name(256, 'n');
    label(long_name, 0);
    EXPECT_EQ(failure(), "name '" + long_name + "' is longer than 255 bytes");

    // A definition is an address: an exported constant has no form, and
    // leaving it out would leave its importers unresolved.
    state = PassState{};
    text.bytes.assign(2, 0);
    define_absolute_symbol_str(symbols, "size", 5, 0, 0);
    EXPECT_TRUE(write_purec_object(object()).has_value());
    declare_exported(symbols, "size");
    EXPECT_EQ(failure(), "exported symbol 'size' has no address in this object, and a Pure C "
                         "object defines names only at addresses");
}

TEST_F(PureCWriterTest, NameTableHoldsAtMost32768Entries) {
    // 32767 names and the text entry fill the table.
    for (int i = 0; i < 32767; ++i) label(fmt::format("n{}", i), 0);
    EXPECT_EQ(fs::load_be32(write().data() + 8), 12u + 32767u * 4u);
    label("one_more", 0);
    EXPECT_EQ(failure(), "more than 32768 name-table entries");
}

TEST(PureCReader, Failures) {
    struct PureCReadCase {
        const char* what;
        Bytes bytes;
        std::string message;
    };
    // Five names a..e; one reference record of the given kind and index at
    // the given distance from the text start.
    const auto object = [](std::uint8_t kind, std::uint8_t distance, std::uint16_t index) {
        return concat({purec_header(4, 12, 10), {0x4E, 0x71, 0x4E, 0x75},
                       {0x03, 0x00, 0xFF, 0xFF, kind, distance,
                        static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index),
                        0x01, 0x00, 0xFF, 0xFF},
                       {1, 'a', 1, 'b', 1, 'c', 1, 'd', 1, 'e'}});
    };
    Bytes short_header = purec_header(0, 0, 0);
    short_header.resize(15);
    const PureCReadCase cases[] = {
        {"one byte", {0x4E}, "not a Pure C object (bad magic)"},
        {"magic", {0x60, 0x1A, 0, 0}, "not a Pure C object (bad magic)"},
        {"15 bytes", short_header, "truncated Pure C object"},
        {"image past the input", purec_header(1, 0, 0), "truncated Pure C object"},
        {"negative stream size", purec_header(0, 0xFFFFFFFC, 0), "truncated Pure C object"},
        {"reference to name 7 of 5", object(11, 0, 7), "Pure C fixup references bad name index 7"},
        {"definition of name 7 of 5", object(8, 0, 7), "Pure C fixup references bad name index 7"},
        {"reference at S + 1", object(11, 5, 0), "Pure C relocation offset 5 out of range"},
        {"reference at 0x8000", object(11, 0, 0x8000),
         "Pure C fixup references bad name index 32768"},
    };
    for (const PureCReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = read_purec_object(c.bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(purec_error_text(result.error()), c.message);
    }

    // At S the field reads as zeros; a definition past the ignored index is
    // skipped.
    auto at_end = read_purec_object(object(11, 4, 2));
    ASSERT_TRUE(at_end) << purec_error_text(at_end.error());
    ASSERT_EQ(at_end->data_relocs.size(), 1u);
    EXPECT_EQ(at_end->data_relocs[0].addend, 0);
    EXPECT_EQ(at_end->data_relocs[0].symbol, "c");
    EXPECT_TRUE(read_purec_object(object(8, 0, 0x8001)));
}

TEST_F(PureCWriterTest, WrittenObjectReadsBack) {
    text.bytes = {0x4E, 0x71, 0, 0, 0, 0, 0, 0, 0x4E, 0x75};
    data.bytes = {0, 0, 0, 1, 0, 0, 0, 0};
    bss.pending = 8;
    exported_label("start", 0);
    label("loop", 8);
    exported_label("tab", 0, SymSection::data());
    exported_label("buf", 4, SymSection::bss());
    reloc(text, 2, RelocKind::Abs32, "buf", 2);
    reloc(text, 6, RelocKind::Pc16, "loop", -2);
    reloc(data, 4, RelocKind::Abs32, "ext");
    auto read = read_purec_object(write());
    ASSERT_TRUE(read) << purec_error_text(read.error());
    EXPECT_EQ(read->text, (Bytes{0x4E, 0x71, 0, 0, 0, 2, 0xFF, 0xFE, 0x4E, 0x75}));
    EXPECT_EQ(read->data, data.bytes);
    EXPECT_EQ(read->bss_size, 8u);
    EXPECT_EQ(read->symbols, (std::vector<PureCSymbol>{{"buf", SymSection::bss(), 4},
                                                       {"start", SymSection::text(), 0},
                                                       {"tab", SymSection::data(), 0}}));
    // Local names become their sections, the addend moved by the offset.
    ASSERT_EQ(read->text_relocs.size(), 2u);
    EXPECT_EQ(read->text_relocs[0].target_section, SymSection::bss());
    EXPECT_EQ(read->text_relocs[0].addend, 6);
    EXPECT_EQ(read->text_relocs[1].kind, RelocKind::Pc16);
    EXPECT_EQ(read->text_relocs[1].target_section, SymSection::text());
    EXPECT_EQ(read->text_relocs[1].addend, 6);
    ASSERT_EQ(read->data_relocs.size(), 1u);
    EXPECT_EQ(read->data_relocs[0].offset, 4u);
    EXPECT_EQ(read->data_relocs[0].symbol, "ext");
}

} // namespace
} // namespace asm_core
