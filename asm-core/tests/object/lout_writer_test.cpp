/*
 * Checks the l.out writer, whose object is a 48-byte header followed by the text and data images.
 * The tests set section sizes and contents in the fixture's pass state and look at the header
 * bytes, the total length and the errors for sections or relocations the format cannot hold.
 */
#include "asm-core/src/object/lout_writer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/tests/object/object_fixture.hpp"

namespace asm_core {
namespace {

using object_testing::Bytes;
using object_testing::concat;
using object_testing::ObjectFixture;

// The fixed first 8 bytes; the 40 that follow are zero except for the section sizes.
const Bytes magic{0x07, 0x01, 0x10, 0x00, 0x0A, 0x00, 0x30, 0x00};

class LoutWriterTest : public ObjectFixture {};

TEST_F(LoutWriterTest, HeaderAndImages) {
    auto empty = write_lout_object(object());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, concat({magic, Bytes(40, 0)}));

    text.bytes = {0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71};
    text.pending = 2;
    data.bytes = {1, 2, 3, 4};
    bss.pending = 100;  // leaves no trace
    for (bool explicit_sections : {false, true}) {
        SCOPED_TRACE(explicit_sections);
        state.model.mwc_section_directive_seen = explicit_sections;
        Bytes header = concat({magic, Bytes(40, 0)});
        // Text is 8 + 2 pending = 10 bytes. Its size goes to offset 14 instead of 10 once a
        // section directive was seen, while the data size stays at 18.
        header[explicit_sections ? 14 : 10] = 0x0A;
        header[18] = 0x04;
        auto image = write_lout_object(object());
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), 62u);
        EXPECT_EQ(*image, concat({header, text.bytes, {0, 0}, data.bytes}));
    }
}

TEST_F(LoutWriterTest, SizeLimitsAndRelocations) {
    text.pending = 0xFFFF;
    data.pending = 0xFFFF;
    auto image = write_lout_object(object());
    ASSERT_TRUE(image.has_value());
    // The size field is 16 bits wide, so 0xFFFF still fits and 0x10000 is refused.
    EXPECT_EQ((*image)[10], 0xFF);
    EXPECT_EQ((*image)[11], 0xFF);
    EXPECT_EQ(image->size(), 48u + 2 * 0xFFFF);

    struct Case {
        std::uint32_t text_size, data_size;
        std::string message;
    };
    const Case cases[] = {
        {0x10000, 0, "l.out text section too large"},
        {0x10000, 0x10000, "l.out text section too large"},
        {0, 0x10000, "l.out data section too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        text.pending = c.text_size;
        data.pending = c.data_size;
        EXPECT_EQ(write_lout_object(object()).error().message, c.message);
    }

    text.pending = 6;
    data.pending = 4;
    reloc(data, 0, RelocKind::Abs32, "ext");
    EXPECT_EQ(write_lout_object(object()).error().message,
              "cannot represent relocation Abs32 at data offset 0");
    // The data relocation is still present, so this message also shows that text is checked before
    // data.
    section_reloc(text, 4, RelocKind::Pc16, SymSection::data());
    EXPECT_EQ(write_lout_object(object()).error().message,
              "cannot represent relocation Pc16 at text offset 4");
}

} // namespace
} // namespace asm_core
