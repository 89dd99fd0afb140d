/*
 * Pins the exact bytes that word maps turn into, first for the dense layout of one memory space,
 * then for the whole binary. The expected output opens with six big-endian 32-bit fields, the
 * offsets of P, X and Y and then their byte lengths, followed by a 16-bit entry and two zero
 * bytes. The segments follow in the same order at four bytes a word.
 */
#include "dsp-asm-core/src/dsp_binary_writer.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dsp-asm-core/src/dsp_dense_space.hpp"

namespace dsp_asm_core {
namespace {

// "00 12 34 …": bytes as spaced hexadecimal pairs.
std::string dsp_binary_hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (const std::uint8_t byte : bytes) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{:02X}", byte);
    }
    return out;
}

TEST(DspDenseSpace, SpansAndGapsLaidOutDensely) {
    const DspSpaceWords words = {{0x100, 0x123456}, {0x102, 0xABCDEF}};
    // The span includes both ends, so $100 to $102 is three words and the unset $101 becomes a
    // zero.
    EXPECT_EQ(dsp_space_span(words), (DspSpan{0x100, 0x102}));
    EXPECT_EQ(dense_dsp_words(words), (std::vector<std::uint32_t>{0x123456, 0, 0xABCDEF}));
    EXPECT_EQ(dsp_binary_hex(pack_dsp_space(words)), "12 34 56 00 00 00 AB CD EF");
    // The byte already present shows that cells are appended; width 4 puts a zero byte before each
    // 24-bit word, where packing uses three bytes.
    std::vector<std::uint8_t> cells = {0xEE};
    append_dense_dsp_space(cells, words, 4);
    EXPECT_EQ(dsp_binary_hex(cells), "EE 00 12 34 56 00 00 00 00 00 AB CD EF");

    EXPECT_FALSE(dsp_space_span({}));
    EXPECT_TRUE(dense_dsp_words({}).empty());
    EXPECT_TRUE(pack_dsp_space({}).empty());
    // The widest span counts past 32 bits without wrapping to 0.
    const DspSpaceWords widest = {{0, 1}, {0xFFFFFFFF, 2}};
    EXPECT_EQ(dsp_space_span(widest)->words(), 0x100000000u);
}

TEST(DspBinaryWriter, HeaderOffsetsLengthsAndEntry) {
    const std::string no_segment = "00 00 00 00";
    // With all three spaces, P spans $100 to $104, five words or $14 bytes, so X starts at $1C +
    // $14 = $30 and Y at $34. The entry is a word offset from P's first address: $104 - $100 = 4.
    const struct DspBinaryCase {
        const char* name;
        DspSpaceWords p, x, y;
        std::optional<std::uint32_t> entry;  // "Entry" label
        std::string expected;
    } cases[] = {
        {"empty", {}, {}, {}, std::nullopt,
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"P with a gap", {{0x100, 0x123456}, {0x102, 0xABCDEF}}, {}, {}, std::nullopt,
         "00 00 00 1C 00 00 00 00 00 00 00 00 00 00 00 0C 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 12 34 56 00 00 00 00 00 AB CD EF"},
        {"X only", {}, {{5, 0x010203}}, {}, std::nullopt,
         "00 00 00 00 00 00 00 1C 00 00 00 00 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 00 "
         "00 01 02 03"},
        {"all three, entry inside P", {{0x100, 1}, {0x104, 2}}, {{0, 3}}, {{7, 4}, {8, 5}}, 0x104,
         "00 00 00 1C 00 00 00 30 00 00 00 34 00 00 00 14 00 00 00 04 00 00 00 08 00 04 00 00 "
         "00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 "
         "00 00 00 03 00 00 00 04 00 00 00 05"},
        {"entry below P", {{0x100, 1}}, {}, {}, 0xFF,
         "00 00 00 1C 00 00 00 00 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 01"},
        {"entry without P", {}, {}, {{0, 9}}, 0x10,
         "00 00 00 00 00 00 00 00 00 00 00 1C 00 00 00 00 00 00 00 00 00 00 00 04 00 00 00 00 "
         "00 00 00 09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DspImage image;
        image.p_words = c.p;
        image.x_words = c.x;
        image.y_words = c.y;
        if (c.entry) image.symbols["Entry"] = {*c.entry, dsp_space_p, false};
        DspDiagnosticSink sink;
        // Default options take the entry from the symbol Entry; one that is absent, below P or
        // without P leaves the field zero and reports nothing.
        EXPECT_EQ(dsp_binary_hex(write_dsp_binary(image, {}, sink)), c.expected);
        EXPECT_TRUE(sink.items().empty());
    }
}

TEST(DspBinaryWriter, AsksForTheEntryEvenWithoutProgramWords) {
    DspImage image;
    // $10000 is one past the largest 16-bit address; it is reported, yet the 28-byte header is
    // still returned with a zero entry.
    image.symbols["big"] = {0x10000, dsp_space_none, false};
    DspOptions options;
    options.entry_symbol = "big";
    DspDiagnosticSink sink;
    EXPECT_EQ(write_dsp_binary(image, options, sink), std::vector<std::uint8_t>(28, 0));
    ASSERT_EQ(sink.items().size(), 1u);
    EXPECT_EQ(sink.items()[0].message, "entry symbol 'big' value $10000 is not a valid address");
}

} // namespace
} // namespace dsp_asm_core
