/*
 * Checks the a.out writer through the exact bytes it produces and the a.out to ELF converter
 * through its error texts. The writer tests fill the fixture's sections and symbol table, add
 * relocations and then serialize that state with write(). They read the image at offsets worked
 * out by hand: a 32-byte header, text, data, text relocations, data relocations, 12-byte symbol
 * entries and the string table. The converter test feeds in hand-built images that must be
 * rejected.
 */
#include "asm-core/src/object/aout_object.hpp"

#include <gtest/gtest.h>

#include "asm-core/tests/object/object_fixture.hpp"

namespace asm_core {
namespace {

using namespace asm_core::object_testing;

class AoutWriterTest : public ObjectFixture {
protected:
    Bytes write() const { return write_aout_object(object(), 0); }
};

TEST_F(AoutWriterTest, SmallObjectByteForByte) {
    text.bytes = {0x4E, 0x75, 0, 0, 0, 0};
    label("start", 0);
    section_reloc(text, 2, RelocKind::Abs32, SymSection::text());
    // The 68 bytes are 32 of header, 6 of text, 8 for one relocation, 12 for one symbol and 10 of
    // string table, whose length 0x0A counts its own four bytes. The relocation's second word,
    // 0x440, is segment type 4 (text) above the flag byte 0x40, a four-byte field.
    const Bytes expected = concat({
        {0x00, 0x01, 0x01, 0x07}, be32(6), be32(0), be32(0), be32(12), be32(0), be32(8), be32(0),
        {0x4E, 0x75, 0, 0, 0, 0},
        {0, 0, 0, 2, 0, 0, 0x04, 0x40},
        {0, 0, 0, 4, 0x04, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0x0A}, bytes_of("start"), {0},
    });
    EXPECT_EQ(write(), expected);
    EXPECT_EQ(write().size(), 68u);
}

TEST_F(AoutWriterTest, EntriesSymbolsAndValues) {
    text.bytes.assign(10, 0x4E);
    data.bytes.assign(8, 0);
    bss.pending = 4;
    exported_label("tab", 4, SymSection::data());
    label("buf", 2, SymSection::bss());
    define_absolute_symbol_str(symbols, "equ", 5, 0, 0);
    declare_imported(symbols, "ext");
    reloc(text, 2, RelocKind::Pc16, "ext", -2);
    reloc(text, 4, RelocKind::Abs16, "ext");
    reloc(text, 4, RelocKind::Sub16, "tab");
    section_reloc(data, 0, RelocKind::Abs32, SymSection::bss(), 2);
    const Bytes image = write();
    ASSERT_GE(image.size(), 32u);
    EXPECT_EQ(fs::load_be32(image.data() + 12), 4u);
    EXPECT_EQ(fs::load_be32(image.data() + 16), 36u);  // buf, tab, ext: no equate
    EXPECT_EQ(fs::load_be32(image.data() + 24), 16u);  // Sub16 leaves no entry
    EXPECT_EQ(fs::load_be32(image.data() + 28), 8u);
    const std::uint8_t* relocs = image.data() + 32 + 18;
    // In the flag byte 0x80 means PC-relative, 0x20 a two-byte field and 0x10 a symbol index
    // instead of a segment type, so 0xB0 sets all three.
    EXPECT_EQ(fs::load_be32(relocs + 4), (2u << 8) | 0xB0);  // ext is entry 2
    EXPECT_EQ(fs::load_be32(relocs + 12), (2u << 8) | 0x30);
    EXPECT_EQ(fs::load_be32(relocs + 20), (8u << 8) | 0x40);
    EXPECT_EQ(image[32 + 2], 0xFF);  // the Pc16 addend is in the field
    EXPECT_EQ(image[32 + 3], 0xFE);
    EXPECT_EQ(fs::load_be32(image.data() + 32 + 10), 10u + 8u + 2u);  // bss + 2 in data
    const std::uint8_t* entries = relocs + 24;
    // buf comes first although tab was defined earlier: entries do not follow definition order.
    EXPECT_EQ(entries[4], 8);  // buf, local bss
    EXPECT_EQ(fs::load_be32(entries + 8), 10u + 8u + 2u);
    EXPECT_EQ(entries[12 + 4], 7);  // tab, exported data
    EXPECT_EQ(fs::load_be32(entries + 12 + 8), 14u);
    EXPECT_EQ(entries[24 + 4], 1);  // ext
}

TEST_F(AoutWriterTest, ExportedEquatesAreAbsoluteEntries) {
    text.bytes = {0x4E, 0x75};
    define_absolute_symbol_str(symbols, "seven", 7, 0, 0);
    declare_exported(symbols, "seven");
    define_absolute_symbol_str(symbols, "hidden", 9, 0, 0);
    const Bytes image = write();
    ASSERT_EQ(image.size(), 32u + 2u + 12u + 4u + 6u);
    EXPECT_EQ(fs::load_be32(image.data() + 16), 12u);  // seven only
    const std::uint8_t* entry = image.data() + 34;
    // Name offsets count from the start of the string table, including its length word, so the
    // first name sits at 4.
    EXPECT_EQ(fs::load_be32(entry), 4u);
    EXPECT_EQ(entry[4], 3);  // absolute, external
    EXPECT_EQ(fs::load_be32(entry + 8), 7u);
    EXPECT_EQ(Bytes(image.end() - 6, image.end()), concat({bytes_of("seven"), {0}}));
}

TEST(AoutConverter, Errors) {
    struct AoutErrorCase {
        const char* what;
        Bytes bytes;
        std::string message;
    };
    const auto header = [](std::uint32_t text_size, std::uint32_t symbols, std::uint32_t text_relocs) {
        return concat({{0x00, 0x01, 0x01, 0x07}, be32(text_size), be32(0), be32(0), be32(symbols),
                       be32(0), be32(text_relocs), be32(0)});
    };
    Bytes length_code = concat({header(4, 0, 8), {0, 0, 0, 0}, be32(0), be32(0x460)});
    // The 60 bytes hold five 12-byte entries, numbered 0 to 4, while 0x550 asks for symbol 5.
    Bytes bad_symbol = concat({header(4, 60, 8), {0, 0, 0, 0}, be32(0), be32(0x550), Bytes(60, 0),
                               be32(4)});
    Bytes short_header = header(0, 0, 0);
    short_header.resize(31);
    Bytes name_outside = concat({header(0, 12, 0), be32(9), Bytes(8, 0), be32(4)});
    // The messages also pin the order of the checks. A size exactly at the limit passes the limit
    // check and fails only because no contents follow, and four bytes with a wrong magic report
    // the magic, not the missing header.
    const AoutErrorCase cases[] = {
        {"text size over the limit", header(0x10000001, 0, 0),
         "a.out header declares a text size of 268435457 bytes, over the 256 MiB limit — the "
         "object is corrupt or truncated"},
        {"text size at the limit", header(0x10000000, 0, 0), "truncated a.out object"},
        {"31 bytes", short_header, "truncated a.out object"},
        {"magic", {0x00, 0x01, 0x01, 0x08}, "not an a.out object (bad magic)"},
        {"length code 3", length_code, "unknown a.out reloc length-code 3"},
        {"symbol 5 of 5", bad_symbol, "a.out reloc references bad symbol 5"},
        {"name beyond the input", name_outside, "truncated a.out object"},
    };
    for (const AoutErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = convert_aout_to_elf(c.bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(aout_error_text(result.error()), c.message);
    }
}

} // namespace
} // namespace asm_core
