/*
 * Checks the bytes of a PRG image: the fixup table, the 28-byte header, the body and the reading
 * back of the header. write_prg_image joins text, data, symbols and the encoded fixup offsets, and
 * gives no image if the offsets are refused; parse_prg_header works out the part sizes again from
 * the bytes. Offsets must be even and strictly ascending. Flag names are tested apart from images.
 */
#include "link-core/src/output/prg_writer.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace link_core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Offsets = std::vector<std::uint32_t>;

TEST(FixupTable, Encoding) {
    struct Case {
        Offsets offsets;
        Bytes table;
    };
    // The first offset takes 4 bytes, high byte first; each later one is stored as the distance
    // from the one before. A 1 means go on by 254, and a 0 ends the table, so 0x210 - 0x10 = 512
    // becomes 1, 1, 4. A distance of exactly 254 is written as 0xFE, and 508 as 1, 0xFE, since a
    // remainder of 0 would read as the end.
    const Case cases[] = {
        {{}, {0, 0, 0, 0}},
        {{0x24}, {0, 0, 0, 0x24, 0}},
        {{0x10, 0x210}, {0, 0, 0, 0x10, 1, 1, 4, 0}},
        // Distances 2, 254, 256, 508 and 510.
        {{0, 2, 256, 512, 1020, 1530}, {0, 0, 0, 0, 2, 0xFE, 1, 2, 1, 0xFE, 1, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.offsets));
        auto table = encode_fixup_table(c.offsets);
        ASSERT_TRUE(table.has_value());
        EXPECT_EQ(*table, c.table);
    }
}

TEST(FixupTable, RefusedLists) {
    struct Case {
        Offsets offsets;
        std::string cause;
    };
    // Oddness is checked over the whole list before order: 0x20, 0x10, 0x11 is out of order at its
    // second entry, yet the 0x11 is reported. Offsets in the text are hex without a prefix.
    const Case cases[] = {
        {{0x10, 0x1F}, "Some(OddOffset(1f))"},
        {{0x20, 0x10, 0x11}, "Some(OddOffset(11))"},
        {{0x10, 0x10}, "Some(NotStrictlyAscending { prev: 10, next: 10 })"},
        {{0x20, 0x10}, "Some(NotStrictlyAscending { prev: 20, next: 10 })"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        EXPECT_FALSE(encode_fixup_table(c.offsets).has_value());
        EXPECT_FALSE(write_prg_image({}, {}, 0, {}, c.offsets, 0, false).has_value());
        EXPECT_EQ(reloc_table_error_debug_text(check_fixup_offsets(c.offsets)), c.cause);
    }
    EXPECT_EQ(reloc_table_error_debug_text(check_fixup_offsets(Offsets{2, 4})), "None");
    EXPECT_EQ(find_odd_fixup_offset(Offsets{2, 5, 7}), 5u);
}

TEST(PrgImage, HeaderAndBody) {
    const Bytes text = {0x4E, 0x75, 0, 0, 0, 0};
    const Bytes data = {1, 2};
    const Bytes symbols(14, 0xAA);
    auto image = write_prg_image(text, data, 0x100, symbols, Offsets{2}, 0x1007, false);
    ASSERT_TRUE(image.has_value());
    // Big-endian fields: the 0x601A magic, the sizes of text, data, bss and symbols, a reserved
    // long, the flags, and the absflag word at byte 26.
    const Bytes header = {0x60, 0x1A, 0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0,
                          0,    14,   0, 0, 0, 0, 0, 0, 0x10, 0x07, 0, 0};
    EXPECT_EQ(Bytes(image->begin(), image->begin() + 28), header);
    // The bss counts as 0x100 in the header but adds no bytes. The last 5 are the fixup table: 4
    // for offset 2 and 1 for the end.
    EXPECT_EQ(image->size(), 28u + 6 + 2 + 14 + 5);
    EXPECT_EQ(Bytes(image->end() - 5, image->end()), (Bytes{0, 0, 0, 2, 0}));
    auto sizes = parse_prg_header(*image);
    ASSERT_TRUE(sizes.has_value());
    EXPECT_EQ(*sizes, (PrgHeaderSizes{28, 6, 2, 0x100, 14, 5, 55}));
}

TEST(PrgImage, AbsflagAndEmptyImages) {
    struct Case {
        Offsets fixups;
        bool absflag;
        Bytes tail;
        std::uint16_t absflag_word;
    };
    // The absflag word is set only if there are no fixups: with offset 0x24 the request is dropped
    // and a normal table follows. When it is set, a single zero byte takes the place of the
    // four-byte empty table.
    const Case cases[] = {
        {{}, false, {0, 0, 0, 0}, 0},
        {{}, true, {0}, 0xFFFF},
        {{0x24}, true, {0, 0, 0, 0x24, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.absflag_word);
        auto image = write_prg_image({}, {}, 0, {}, c.fixups, 0, c.absflag);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), 28 + c.tail.size());
        EXPECT_EQ(Bytes(image->begin() + 28, image->end()), c.tail);
        EXPECT_EQ((*image)[26] << 8 | (*image)[27], c.absflag_word);
        EXPECT_EQ(parse_prg_header(*image)->fixups, c.tail.size());
    }
    EXPECT_EQ(write_relocatable_prg_image({}, {}, 0, {}, {}, 0)->size(), 32u);
}

TEST(PrgImage, HeaderReadBackRefusesShortOrForeignImages) {
    Bytes image = *write_prg_image(Bytes(4, 0), Bytes(2, 0), 0, Bytes(14, 0), {}, 0, false);
    EXPECT_FALSE(parse_prg_header(Bytes(image.begin(), image.begin() + 27)).has_value());
    // The bytes have to reach the end of the symbols, 28 + 4 + 2 + 14 = 48; the fixup table after
    // them may be missing.
    EXPECT_FALSE(parse_prg_header(Bytes(image.begin(), image.begin() + 28 + 4 + 2 + 13)));
    EXPECT_TRUE(parse_prg_header(Bytes(image.begin(), image.begin() + 28 + 4 + 2 + 14)));
    image[1] = 0x1B;
    EXPECT_FALSE(parse_prg_header(image).has_value());
    // Sizes near 2^32 in the header do not wrap the sum.
    Bytes huge(32, 0xFF);
    huge[0] = 0x60;
    huge[1] = 0x1A;
    // In 32 bits, three sizes of 2^32 - 1 plus 28 would come to 25 and seem to fit into the 32
    // bytes.
    EXPECT_FALSE(parse_prg_header(huge).has_value());
}

TEST(PrgFlags, NamesInOrder) {
    PrgFlagSet flags;
    EXPECT_TRUE(prg_flag_names(flags).empty());
    flags.fastload = flags.ttramload = flags.ttrammem = flags.shlib = true;
    flags.sharedtext = flags.tpa = true;
    flags.protection = MemoryProtection::Other;
    // The protection name comes between shlib and sharedtext, whatever the order of setting; a
    // default protection gives no name.
    EXPECT_EQ(prg_flag_names(flags),
              (std::vector<std::string_view>{"fastload", "ttramload", "ttrammem", "shlib",
                                             "mp-other", "sharedtext", "tpa"}));
    flags = PrgFlagSet{};
    flags.protection = MemoryProtection::Readable;
    EXPECT_EQ(prg_flag_names(flags), (std::vector<std::string_view>{"readable"}));
}

} // namespace
} // namespace link_core
