/*
 * Checks the buffer that a section's output collects in. Emitted data goes straight into `bytes`,
 * while reserved space is only counted in `pending` until a later emission or patch turns it into
 * real zeros. The section's position covers both and may not pass 0x10000000. Beyond that a
 * reservation returns a refusal, whereas an emission sets `overflowed` and writes nothing.
 */
#include "asm-core/src/model/section.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Section, EmitsBigEndianAfterPendingZeros) {
    Section s;
    section_emit_byte(s, 0x11);
    EXPECT_TRUE(section_reserve(s, 3).ok);
    section_emit_word(s, 0x2233);
    section_emit_long(s, 0x44556677);
    EXPECT_EQ(s.bytes, (Bytes{0x11, 0, 0, 0, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
    EXPECT_EQ(s.pending, 0u);
    // A span is the start position and the length: three bytes reserved after one emitted byte
    // give {1, 3}. The span stays on record after its zeros have been written.
    EXPECT_EQ(s.reserved, (std::vector<ReservedSpan>{{1, 3}}));
}

TEST(Section, ImageBytesPadTrailingReservation) {
    Section s;
    section_emit_word(s, 0xABCD);
    std::vector<std::uint8_t> storage;
    auto plain = section_image_bytes(s, storage);
    EXPECT_EQ(plain.data(), s.bytes.data());  // borrowed when nothing is pending
    ReserveResult r = section_reserve(s, 3);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.pending, 3u);
    // With three bytes pending the view can no longer borrow `s.bytes`, so the padded image is
    // built in `storage`, which has to outlive the view.
    auto padded = section_image_bytes(s, storage);
    EXPECT_EQ(Bytes(padded.begin(), padded.end()), (Bytes{0xAB, 0xCD, 0, 0, 0}));
    EXPECT_EQ(s.bytes.size(), 2u);  // the section itself is unchanged
    EXPECT_EQ(section_image_copy(s), (Bytes{0xAB, 0xCD, 0, 0, 0}));
}

TEST(Section, ReserveRefusedPastTheLimit) {
    Section s;
    EXPECT_TRUE(section_reserve(s, 0x0FFFFFF0).ok);
    // 0x0FFFFFF0 + 0x11 is 0x10000001, one past the limit. A refusal reports the old pending count
    // and leaves the section usable.
    ReserveResult refused = section_reserve(s, 0x11);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.pending, 0x0FFFFFF0u);
    // Added in 32 bits this would wrap to 0x0FFFFFEF and look as if it fitted.
    EXPECT_FALSE(section_reserve(s, 0xFFFFFFFF).ok);  // no wrap-around in the test
    EXPECT_TRUE(section_reserve(s, 0x10).ok);
    EXPECT_EQ(section_pc(s), section_size_limit);
    EXPECT_TRUE(section_reserve(s, 0).ok);
    EXPECT_EQ(s.reserved.size(), 2u);  // a zero reservation records no span
}

TEST(Section, OverflowLimitsPerWidth) {
    struct Case {
        const char* what;
        std::uint32_t pc;
        int width;
        bool overflows;
    };
    // Only the cases that are refused are checked here: an accepted emission
    // at the very end materialises 256 MiB (see the next test).
    const Case cases[] = {
        {"word at 0x0FFFFFFF", 0x0FFFFFFF, 2, true},
        {"long at 0x0FFFFFFD", 0x0FFFFFFD, 4, true},
        {"byte at 0x10000000", 0x10000000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Section s;
        // Setting the count directly puts the position at `pc` without allocating anything,
        // because `bytes` is still empty. Each row would end at 0x10000001, for example 0x0FFFFFFD
        // + 4.
        s.pending = c.pc;
        if (c.width == 1) {
            section_emit_byte(s, 1);
        } else if (c.width == 2) {
            section_emit_word(s, 1);
        } else {
            section_emit_long(s, 1);
        }
        EXPECT_EQ(s.overflowed, c.overflows);
        // The limit has to be checked before the pending zeros are written out, or a refused
        // emission would still allocate them all.
        EXPECT_TRUE(s.bytes.empty());
        EXPECT_EQ(s.pending, c.pc);
    }
}

TEST(Section, LastBytesFitThenTheSectionOverflows) {
    Section s;
    // 0x0FFFFFFE + 2 is exactly the limit, so the word still fits and the next byte does not.
    ASSERT_TRUE(section_reserve(s, 0x0FFFFFFE).ok);
    section_emit_word(s, 0x4E75);
    ASSERT_FALSE(s.overflowed);
    ASSERT_EQ(s.bytes.size(), 0x10000000u);
    EXPECT_EQ(s.bytes[0x0FFFFFFE], 0x4E);
    EXPECT_EQ(s.bytes[0x0FFFFFFF], 0x75);
    section_emit_byte(s, 1);
    EXPECT_TRUE(s.overflowed);
    EXPECT_EQ(s.bytes.size(), 0x10000000u);
}

TEST(Section, PatchesInsideTheBytesOnly) {
    Section s;
    section_emit_long(s, 0);
    ASSERT_TRUE(section_reserve(s, 2).ok);
    Diagnostics sink = default_diagnostics();
    // A patch into the pending zeros materialises them first.
    EXPECT_TRUE(section_patch_word(s, 4, 0x1234, sink, "a.s"));
    EXPECT_TRUE(section_patch_long(s, 0, 0xCAFEBABE, sink, "a.s"));
    EXPECT_EQ(s.bytes, (Bytes{0xCA, 0xFE, 0xBA, 0xBE, 0x12, 0x34}));
    EXPECT_TRUE(sink.records.empty());

    struct Case {
        std::uint32_t offset;
        bool is_long;
    };
    // The section now holds six bytes. A word at 5 or a long at 3 would end at 7, and the last two
    // offsets wrap round to 0 and 1 if the end is computed in 32 bits.
    const Case outside[] = {{5, false}, {6, false}, {3, true}, {0xFFFFFFFE, false}, {0xFFFFFFFD, true}};
    for (const Case& c : outside) {
        SCOPED_TRACE(c.offset);
        // A fresh sink for each case lets the test demand exactly one record.
        Diagnostics local = default_diagnostics();
        bool ok = c.is_long ? section_patch_long(s, c.offset, 0xFFFFFFFF, local, "a.s")
                            : section_patch_word(s, c.offset, 0xFFFF, local, "a.s");
        EXPECT_FALSE(ok);
        ASSERT_EQ(local.records.size(), 1u);
        EXPECT_TRUE(local.records[0].message.starts_with("internal: "));
        EXPECT_EQ(local.records[0].category, WarningCategory::Internal);
        EXPECT_EQ(local.records[0].severity, Severity::Error);
        EXPECT_EQ(s.bytes, (Bytes{0xCA, 0xFE, 0xBA, 0xBE, 0x12, 0x34}));
    }
}

TEST(Section, ReplaceAndOffsets) {
    Section s;
    ASSERT_TRUE(section_reserve(s, 4).ok);
    // Records the current position, which is 4 here although `bytes` is empty, since pending space
    // counts.
    section_record_long_offset(s);
    section_push_offset(s, 9);
    // Replacing the contents drops the pending space and the reserved spans but keeps both offset
    // lists, even where they point past the two new bytes.
    section_replace_bytes(s, {1, 2});
    EXPECT_EQ(s.bytes, (Bytes{1, 2}));
    EXPECT_EQ(s.pending, 0u);
    EXPECT_TRUE(s.reserved.empty());
    EXPECT_EQ(s.long_offsets, (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(s.extra_offsets, (std::vector<std::uint32_t>{9}));
    EXPECT_EQ(reloc_field_width(RelocKind::Pc8), 1u);
    EXPECT_EQ(reloc_field_width(RelocKind::GstLink), 2u);
    EXPECT_EQ(reloc_field_width(RelocKind::Sub16), 0u);
}

} // namespace
} // namespace asm_core
