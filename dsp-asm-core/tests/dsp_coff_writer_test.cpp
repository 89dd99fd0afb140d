/*
 * Pins the COFF bytes written for hand-made images, with and without the optional header that the
 * absolute form adds. The expected files run in a fixed order: a 20-byte file header, the optional
 * header of 28 bytes, 40-byte section headers, raw data at three bytes a word, 18-byte symbol
 * entries and a string table. Where a test looks at symbols alone, it finds their table through
 * the pointer at byte 8 of the file header.
 */
#include "dsp-asm-core/src/dsp_coff_writer.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fs/src/big_endian.hpp"

namespace dsp_asm_core {
namespace {

std::string coff_hex(const std::uint8_t* begin, const std::uint8_t* end) {
    std::string out;
    for (const std::uint8_t* at = begin; at != end; ++at) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{:02X}", *at);
    }
    return out;
}

std::string coff_hex(const std::vector<std::uint8_t>& bytes) {
    return coff_hex(bytes.data(), bytes.data() + bytes.size());
}

// An error from the writer fails the test here, so callers compare bytes without checking a sink.
std::vector<std::uint8_t> coff_of(const DspImage& image, bool absolute,
                                  const DspOptions& options = {}) {
    DspDiagnosticSink sink;
    auto bytes = write_dsp_coff(image, options, sink, absolute);
    EXPECT_EQ(sink.error_count(), 0u);
    return bytes;
}

// Even without symbols the string table is written, and its length of 4 counts the length field
// itself. The symbol pointer is where the headers end: 20, or 20 + 28 = $30 with the optional
// header.
TEST(DspCoffWriter, EmptyImageHeaders) {
    EXPECT_EQ(coff_hex(coff_of({}, false)),
              "01 E0 00 00 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00 00 "
              "00 00 00 04");
    EXPECT_EQ(coff_hex(coff_of({}, true)),
              "01 E0 00 00 00 00 00 00 00 00 00 30 00 00 00 00 00 1C 00 07 "
              "01 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "00 00 00 04");
}

// The headers take 20 + 28 + 2 * 40 = 128 bytes. Two P words add 6 bytes and one Y word 3, which
// puts the symbols at 137 = $89. Section addresses count words while sizes count bytes.
TEST(DspCoffWriter, AbsoluteFileWithTextAndYData) {
    DspImage image;
    image.p_words = {{0x40, 0x0C0040}, {0x41, 0x000000}};
    image.y_words = {{0x10, 0xABCDEF}};
    image.symbols["Entry"] = {0x41, dsp_space_p, false};
    const std::vector<std::uint8_t> file = coff_of(image, true);
    const std::string expected =
        // file header: 2 sections, symbols at 137, 1 symbol
        "01 E0 00 02 00 00 00 00 00 00 00 89 00 00 00 01 00 1C 00 07 "
        // optional header: text 6, data 3, bss 0, entry $41, text start $40, data start $10
        "01 08 00 00 00 00 00 06 00 00 00 03 00 00 00 00 00 00 00 41 00 00 00 40 00 00 00 10 "
        // .text at 128
        "2E 74 65 78 74 00 00 00 00 00 00 40 00 00 00 40 00 00 00 06 00 00 00 80 "
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 "
        // Y_DATA at 134
        "59 5F 44 41 54 41 00 00 00 00 00 10 00 00 00 10 00 00 00 03 00 00 00 86 "
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 "
        // raw data
        "0C 00 40 00 00 00 AB CD EF "
        // Entry: value $41, section 1, type 0, class 2, no auxiliary entry
        "45 6E 74 72 79 00 00 00 00 00 00 41 00 01 00 00 02 00 "
        "00 00 00 04";
    EXPECT_EQ(coff_hex(file), expected);

    // The relocatable form is the same without the optional header.
    const std::vector<std::uint8_t> object = coff_of(image, false);
    ASSERT_EQ(object.size() + 28, file.size());
    // Dropping 28 bytes moves the file offsets down by as much: symbols from 137 to 109, .text
    // data from 128 to 100. The optional header size and the flags become 0.
    EXPECT_EQ(fs::load_be32(object.data() + 8), 137u - 28);
    EXPECT_EQ(fs::load_be16(object.data() + 16), 0u);
    EXPECT_EQ(fs::load_be16(object.data() + 18), 0u);
    EXPECT_EQ(fs::load_be32(object.data() + 20 + 20), 100u);  // .text raw data
}

TEST(DspCoffWriter, SymbolEntriesInNameOrder) {
    DspImage image;
    image.p_words = {{0, 1}};
    // Inserted out of name order, with lengths on both sides of the limit: eight characters fit in
    // the entry, nine leave a zero and a string table offset there.
    image.symbols["xlabel"] = {5, dsp_space_x, false};
    image.symbols["const"] = {-1, dsp_space_none, false};
    image.symbols["eightchr"] = {0x100000002, dsp_space_p, false};
    image.symbols["ninechars"] = {3, dsp_space_y, true};
    image.symbols["a_much_longer_name"] = {4, dsp_space_p, false};
    const std::vector<std::uint8_t> file = coff_of(image, false);
    const std::uint32_t table = fs::load_be32(file.data() + 8);
    ASSERT_EQ(fs::load_be32(file.data() + 12), 5u);
    ASSERT_EQ(table, 20u + 40 + 3);
    const std::uint8_t* at = file.data() + table;
    const std::string symbols = coff_hex(at, at + 5 * 18);
    EXPECT_EQ(symbols,
              // a_much_longer_name: string table offset 4
              "00 00 00 00 00 00 00 04 00 00 00 04 00 01 00 00 02 00 "
              // const: no space
              "63 6F 6E 73 74 00 00 00 FF FF FF FF FF FF 00 00 02 00 "
              // eightchr: inline without terminator, low 32 bits of the value
              "65 69 67 68 74 63 68 72 00 00 00 02 00 01 00 00 02 00 "
              // ninechars: offset 4 + 19; Y without a Y section goes to section 1
              "00 00 00 00 00 00 00 17 00 00 00 03 00 01 00 00 02 00 "
              // xlabel: X without an X section, section 1
              "78 6C 61 62 65 6C 00 00 00 00 00 05 00 01 00 00 02 00");
    const std::string strings(reinterpret_cast<const char*>(at + 5 * 18 + 4),
                              file.size() - (table + 5 * 18 + 4));
    // The length counts itself and both names with their terminators: 4 + 19 + 10 = 33.
    EXPECT_EQ(fs::load_be32(at + 5 * 18), 4u + 19 + 10);
    // The explicit length 29 keeps the zero bytes; without it the string would end after the first
    // name.
    EXPECT_EQ(strings, std::string("a_much_longer_name\0ninechars\0", 29));

    // One name of nine bytes: the string table grows to 4 + 10.
    DspImage nine;
    nine.symbols["ninechars"] = {0, dsp_space_none, false};
    const std::vector<std::uint8_t> alone = coff_of(nine, false);
    // Without sections the single 18-byte symbol entry follows the 20-byte file header, so the
    // string table starts at 38.
    EXPECT_EQ(coff_hex(alone.data() + 20 + 18, alone.data() + alone.size()),
              "00 00 00 0E 6E 69 6E 65 63 68 61 72 73 00");
}

// Sections are numbered from 1 in the order P, X, Y, counting those present. A label whose space
// has no section gets 1, and one in space 3 takes X's number: with X and Y alone, x is 1, y is 2,
// and p and l are 1.
TEST(DspCoffWriter, SectionNumbersFollowTheSectionsMade) {
    const struct CoffSectionCase {
        const char* name;
        bool p, x, y;
        std::uint16_t p_label, x_label, y_label, l_label;
    } cases[] = {
        {"P X Y", true, true, true, 1, 2, 3, 2},
        {"X Y", false, true, true, 1, 1, 2, 1},
        {"P Y", true, false, true, 1, 1, 2, 1},
        {"none", false, false, false, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DspImage image;
        if (c.p) image.p_words = {{0, 1}};
        if (c.x) image.x_words = {{0, 2}};
        if (c.y) image.y_words = {{0, 3}};
        image.symbols["p"] = {0, dsp_space_p, false};
        image.symbols["x"] = {0, dsp_space_x, false};
        image.symbols["y"] = {0, dsp_space_y, false};
        image.symbols["l"] = {0, 3, false};
        const std::vector<std::uint8_t> file = coff_of(image, false);
        // An 18-byte entry holds its section number at byte 12, after 8 bytes of name and 4 of
        // value.
        const std::uint8_t* table = file.data() + fs::load_be32(file.data() + 8);
        // Name order: l, p, x, y.
        EXPECT_EQ(fs::load_be16(table + 12), c.l_label);
        EXPECT_EQ(fs::load_be16(table + 18 + 12), c.p_label);
        EXPECT_EQ(fs::load_be16(table + 36 + 12), c.x_label);
        EXPECT_EQ(fs::load_be16(table + 54 + 12), c.y_label);
    }
}

} // namespace
} // namespace dsp_asm_core
