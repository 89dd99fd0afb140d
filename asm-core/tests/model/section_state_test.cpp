/*
 * Tests the free functions that fill a SectionState: emitting, reserving, aligning, switching and
 * opening sections, recording relocations and giving storage back. A section's position is its
 * written bytes plus its pending count, and pending space becomes zero bytes when data follows, so
 * many checks look at both. Output goes to the named section selected by current_named, or else to
 * the one in current_builtin, while a set offset_block turns reservations and alignment into plain
 * counting. Calls within a test build on each other, so their order matters; the release tests
 * follow the order used between passes: release, reset, emit again.
 */
#include "asm-core/src/model/section_state.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// GoogleTest builds a new fixture object for every test, so each one starts from a default state
// with text current and nothing pending. Tests that compare several starting points make local
// states instead of reusing this one.
class SectionStateTest : public ::testing::Test {
protected:
    SectionState state;
};

TEST_F(SectionStateTest, ReservationThenDataWord) {
    ASSERT_TRUE(reserve_space(state, 10));  // DS.B 10
    emit_word(state, 1);                    // DC.W 1
    // The reservation leaves only a pending count and a span. The word then turns the 10 pending
    // bytes into zeros ahead of itself, giving 12 bytes with the word at offset 10; pending
    // returns to 0, but the span stays as the record of the gap.
    EXPECT_EQ(state.text.reserved, (std::vector<ReservedSpan>{{0, 10}}));
    EXPECT_EQ(state.text.bytes, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01}));
    EXPECT_EQ(state.text.pending, 0u);
    EXPECT_TRUE(state.section_touched);
    EXPECT_TRUE(state.section_advanced);
}

TEST_F(SectionStateTest, OverflowIsStickyAndLaterBytesAreDropped) {
    // The word would end at 0x10000001, past the size limit, so it sets the flag and stores
    // nothing, not even the pending zeros. The byte alone would end at 0x10000000 and is dropped
    // because of the flag, not its size.
    state.text.pending = 0x0FFFFFFF;
    emit_word(state, 0x4E71);
    EXPECT_TRUE(state.text.overflowed);
    EXPECT_TRUE(state.text.bytes.empty());
    emit_byte(state, 1);  // would fit by size, but the section is overflowed
    EXPECT_TRUE(state.text.bytes.empty());
    EXPECT_EQ(overflowed_section_name(state), "text");
    // The advance is noted even though no byte was stored.
    EXPECT_TRUE(state.section_advanced);
}

// A long is appended in place only where nothing is pending and the limit
// is far; otherwise the pending bytes come first, or the section overflows.
TEST_F(SectionStateTest, LongAfterReservationOrAtTheLimit) {
    struct Case {
        std::uint32_t pending;
        Bytes bytes;
        bool overflowed;
    };
    // In the last case the long would end at section_size_limit - 3 + 4, one byte over the limit.
    // The overflow is found before the pending space is written out, so bytes stays empty instead
    // of filling with zeros up to the limit.
    const Case cases[] = {
        {0, {0x12, 0x34, 0x56, 0x78}, false},
        {2, {0x00, 0x00, 0x12, 0x34, 0x56, 0x78}, false},
        {section_size_limit - 3, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pending);
        SectionState fresh;
        fresh.text.pending = c.pending;
        emit_long(fresh, 0x12345678);
        EXPECT_EQ(fresh.text.bytes, c.bytes);
        EXPECT_EQ(fresh.text.overflowed, c.overflowed);
        EXPECT_TRUE(fresh.section_advanced);
    }
}

TEST_F(SectionStateTest, OverflowedSectionNames) {
    EXPECT_EQ(overflowed_section_name(state), std::nullopt);
    // A named section is reported without its leading dot. The flags below are set from the lowest
    // rank upwards and none is cleared, so each new answer shows that bss goes before named
    // sections and data before bss.
    state.named_sections.push_back({".extra", {}, 0, 0, 0, false, BuiltinSection::Text});
    state.named_sections[0].section.overflowed = true;
    EXPECT_EQ(overflowed_section_name(state), "extra");
    state.bss.overflowed = true;
    EXPECT_EQ(overflowed_section_name(state), "bss");
    state.data.overflowed = true;
    EXPECT_EQ(overflowed_section_name(state), "data");
}

TEST_F(SectionStateTest, AlignWithFillPattern) {
    struct Case {
        const char* what;
        std::uint32_t base;
        std::uint32_t before;  // bytes already emitted
        std::uint32_t n;
        std::uint16_t fill;
        Bytes tail;  // bytes written by the alignment
    };
    // Padding is measured on base plus offset, not on the offset alone: base 0x1001 with nothing
    // emitted still needs one byte to reach a multiple of 2. The pattern starts with its high byte
    // at the first padding byte, whatever the parity of the address, and is cut off where the
    // padding ends, so three bytes of 0x4E71 are 4E 71 4E.
    const Case cases[] = {
        {"0x1001 to 4 with NOP", 0x1000, 1, 4, 0x4E71, {0x4E, 0x71, 0x4E}},
        {"0x1000 to 4 writes nothing", 0x1000, 0, 4, 0x4E71, {}},
        {"odd base", 0x1001, 0, 2, 0x4E71, {0x4E}},
        {"zero high byte", 0, 1, 4, 0x00FF, {0x00, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SectionState s;
        s.text.base = c.base;
        for (std::uint32_t i = 0; i < c.before; ++i) {
            emit_byte(s, 0xAA);
        }
        ASSERT_TRUE(align_section_fill(s, c.n, c.fill));
        Bytes tail(s.text.bytes.begin() + c.before, s.text.bytes.end());
        EXPECT_EQ(tail, c.tail);
        // The alignment is recorded even when the location already fits and nothing is written. A
        // pattern fill is stored as real bytes, so it leaves no reserved span, even for 0x00FF,
        // whose first byte is zero.
        EXPECT_EQ(s.text.alignment, c.n);
        EXPECT_TRUE(s.text.reserved.empty());
    }
}

TEST_F(SectionStateTest, AlignWithZeroFillReserves) {
    emit_byte(state, 1);
    // From offset 1 the next multiple of 8 is 7 bytes away, and those bytes are held as pending
    // space, not written. The offset counts them at once: 1 + 7 = 8.
    ASSERT_TRUE(align_section_reserve(state, 8));
    EXPECT_EQ(state.text.reserved, (std::vector<ReservedSpan>{{1, 7}}));
    EXPECT_EQ(state.text.pending, 7u);
    EXPECT_EQ(section_offset(state), 8u);
    // A smaller request never lowers the recorded alignment, so 8 survives a later alignment to 1.
    EXPECT_TRUE(align_section_reserve(state, 1));
    EXPECT_EQ(state.text.alignment, 8u);
}

TEST_F(SectionStateTest, AlignRefusedAtTheLimitKeepsTheAlignment) {
    state.text.base = 0x80;
    state.text.pending = 0x0FFFFFF0;  // location 0x10000070 needs 0x90 more bytes
    // The next multiple of 0x100 is 0x10000100, so the padding would bring the section offset to
    // 0x0FFFFFF0 + 0x90 = 0x10000080, past the limit. The refusal leaves bytes and pending alone,
    // but the alignment has been raised by then and stays raised.
    EXPECT_FALSE(align_section_fill(state, 0x100, 0x4E71));
    EXPECT_EQ(state.text.alignment, 0x100u);
    EXPECT_EQ(state.text.pending, 0x0FFFFFF0u);
    EXPECT_TRUE(state.text.bytes.empty());
}

TEST_F(SectionStateTest, OffsetBlockMovesOnlyTheCounter) {
    // While offset_block holds a value, reserving and aligning add to it and leave the current
    // section alone: 3 + 6 = 9, then 3 more to reach 12. No fill bytes appear and the alignment of
    // text stays 0. last_offset_counter follows each step.
    state.offset_block = 3;
    EXPECT_TRUE(reserve_space(state, 6));
    EXPECT_EQ(state.offset_block, 9u);
    EXPECT_EQ(state.last_offset_counter, 9u);
    EXPECT_TRUE(align_section_fill(state, 4, 0x4E71));
    EXPECT_EQ(state.offset_block, 12u);
    EXPECT_EQ(state.last_offset_counter, 12u);
    EXPECT_EQ(current_offset_or_location(state), 12u);
    EXPECT_EQ(section_pc(state.text), 0u);
    EXPECT_EQ(state.text.alignment, 0u);
    // The section size limit does not apply here; the sum is taken modulo 2^32, so 0xFFFFFFFE + 4
    // gives 2 and the call still succeeds.
    state.offset_block = 0xFFFFFFFE;
    EXPECT_TRUE(reserve_space(state, 4));  // wraps like the counter it is
    EXPECT_EQ(state.offset_block, 2u);
}

TEST_F(SectionStateTest, NonZeroBytesIntoBssAreCounted) {
    state.current_builtin = BuiltinSection::Bss;
    emit_word(state, 0);
    // A non-zero long counts with its full width, 4, although three of its bytes are zero here.
    // With the final byte 9 that makes 5; the zero word and the zero byte add nothing.
    emit_long(state, 5);
    emit_byte(state, 0);
    emit_byte(state, 9);
    EXPECT_EQ(state.bss_nonzero_bytes, 5u);
    ASSERT_TRUE(align_section_fill(state, 8, 0x4E00));  // PC 8: nothing to do
    emit_byte(state, 0);
    // Fill bytes are counted one by one. From offset 9 to 16 the pattern gives 4E 00 4E 00 4E 00
    // 4E, so four non-zero bytes raise the count from 5 to 9.
    ASSERT_TRUE(align_section_fill(state, 8, 0x4E00));  // 7 bytes, 4 of them 0x4E
    EXPECT_EQ(state.bss_nonzero_bytes, 9u);
    // The counter stops at its maximum: 0xFFFFFFFE plus 4 would wrap to 2 and hide that bss had
    // received data.
    state.bss_nonzero_bytes = 0xFFFFFFFE;
    emit_long(state, 1);
    EXPECT_EQ(state.bss_nonzero_bytes, 0xFFFFFFFFu);
    state.current_builtin = BuiltinSection::Data;
    emit_long(state, 1);
    EXPECT_EQ(state.bss_nonzero_bytes, 0xFFFFFFFFu);
}

TEST_F(SectionStateTest, AddressWrapAfterOrigin) {
    state.text.base = 0xFFFFFFFC;
    state.org_origin = OrgOrigin{0xFFFFFFFC, 0};
    // The long fills 0xFFFFFFFC to 0xFFFFFFFF, so ending exactly at 2^32 is not yet a wrap. The
    // next byte would lie at address 0, and that sets the flag.
    emit_long(state, 0);
    EXPECT_FALSE(state.address_wrapped);
    emit_byte(state, 0);
    EXPECT_TRUE(state.address_wrapped);
}

TEST_F(SectionStateTest, PositionQueries) {
    state.current_builtin = BuiltinSection::Data;
    state.data.base = 0x100;
    emit_long(state, 1);
    ASSERT_TRUE(reserve_space(state, 2));
    // The offset takes in the 2 pending bytes after the 4 written ones, and the location adds the
    // base: 0x100 + 6 = 0x106. The snapshot keeps the location beside the section and its offset,
    // so both views are taken at the same moment.
    EXPECT_EQ(section_offset(state), 6u);
    EXPECT_EQ(current_location(state), 0x106u);
    EXPECT_EQ(current_section_and_offset(state),
              (std::pair<BuiltinSection, std::uint32_t>{BuiltinSection::Data, 6}));
    EXPECT_EQ(snapshot_position(state), (PositionSnapshot{0x106, BuiltinSection::Data, 6}));
    push_section_reloc(state, SectionReloc{std::nullopt, 0, 0, 2, 0, RelocKind::Abs32, {}, SymSection::text()});
    // The recorded value is the current offset, pending space included, hence 6. The call for bss
    // below instead takes its section and offset from the arguments and ignores that data is
    // current.
    record_long_offset(state);
    EXPECT_EQ(state.data.relocs.size(), 1u);
    EXPECT_EQ(state.data.long_offsets, (std::vector<std::uint32_t>{6}));
    push_builtin_offset(state, BuiltinSection::Bss, 44);
    EXPECT_EQ(state.bss.extra_offsets, (std::vector<std::uint32_t>{44}));
}

TEST_F(SectionStateTest, SwitchBuiltinSectionNormalisesNames) {
    // Leading dots are dropped before the name is looked at, so "..." leaves nothing; it is
    // refused and no name is filed.
    EXPECT_FALSE(switch_builtin_section(state, BuiltinSection::Text, "..."));
    EXPECT_TRUE(state.section_names.empty());
    EXPECT_TRUE(switch_builtin_section(state, BuiltinSection::Text, "..CODE"));
    EXPECT_EQ(state.section_names, (std::vector<std::string>{"text"}));
    EXPECT_TRUE(switch_builtin_section(state, BuiltinSection::Data, "Data"));
    // Names are compared after normalising, with CODE becoming text and case ignored. Coming back
    // to text therefore reuses entry 0 rather than adding a third, and builtin_name_index keeps
    // pointing at the first entry for each built-in.
    EXPECT_TRUE(switch_builtin_section(state, BuiltinSection::Text, "text"));
    EXPECT_EQ(state.section_names, (std::vector<std::string>{"text", "data"}));
    EXPECT_EQ(state.section_name_selectors,
              (std::vector<BuiltinSection>{BuiltinSection::Text, BuiltinSection::Data}));
    EXPECT_EQ(state.builtin_name_index[builtin_index(BuiltinSection::Text)], 0u);
    EXPECT_EQ(state.builtin_name_index[builtin_index(BuiltinSection::Data)], 1u);
    // One bit is set for each of the two built-ins opened, and the third stays clear.
    EXPECT_EQ(state.used_builtins, 0b011);
    EXPECT_TRUE(state.section_directive_seen);
    EXPECT_FALSE(state.new_section_after_content);
}

TEST_F(SectionStateTest, SwitchResetsTheOrigin) {
    state.text.base = 0x1000;
    state.org_pc = 0;
    state.org_target = 0x2000;
    state.org_origin = OrgOrigin{0x1000, 0};
    state.org_active = true;
    ASSERT_TRUE(switch_builtin_section(state, BuiltinSection::Text, "text"));
    // Naming text while text is already current still counts as a switch: the base returns to 0
    // and the origin fields are cleared. Only org_target outlives it.
    EXPECT_EQ(state.text.base, 0u);
    EXPECT_FALSE(state.org_pc.has_value());
    EXPECT_FALSE(state.org_origin.has_value());
    EXPECT_FALSE(state.org_active);
    EXPECT_EQ(state.org_target, 0x2000u);
    // An origin set before the first section directive makes a new name a
    // second region of the image.
    EXPECT_TRUE(state.new_section_after_content);
}

TEST_F(SectionStateTest, NewSectionAfterContentAndSingleImage) {
    emit_word(state, 1);  // text content before any directive
    EXPECT_TRUE(single_section_image(state));
    ASSERT_TRUE(switch_builtin_section(state, BuiltinSection::Text, "text"));
    // Text opened by name while it already held content from the default.
    EXPECT_TRUE(state.new_section_after_content);
    EXPECT_FALSE(single_section_image(state));

    // No directive runs here, so the answer comes from the contents alone: two built-in sections
    // holding bytes cannot be one image.
    SectionState two;
    emit_word(two, 1);
    two.current_builtin = BuiltinSection::Data;
    emit_word(two, 1);
    EXPECT_FALSE(single_section_image(two));  // text and data both hold content

    SectionState named;
    ASSERT_TRUE(switch_builtin_section(named, BuiltinSection::Text, "first"));
    emit_word(named, 1);
    // Both names select the built-in text section, yet the second name, opened after content was
    // emitted, starts another region. Sharing a built-in is not enough to stay a single image.
    ASSERT_TRUE(switch_builtin_section(named, BuiltinSection::Text, "second"));
    EXPECT_TRUE(named.new_section_after_content);
    EXPECT_FALSE(single_section_image(named));
}

TEST_F(SectionStateTest, OpenNamedSection) {
    // Surrounding blanks and quotes are removed from the name, and a missing leading dot is
    // supplied, so "rodata" below finds the same entry. Reopening returns the existing index when
    // the attributes agree; different flags or a different boolean are refused with index 0, so ok
    // must be checked before index is used.
    auto first = open_named_section(state, " \".rodata\" ", BuiltinSection::Data, 0, false, 0x2, 0);
    EXPECT_EQ(first, (OpenNamedResult{true, 0}));
    EXPECT_EQ(state.named_sections[0].name, ".rodata");
    EXPECT_EQ(open_named_section(state, "rodata", BuiltinSection::Data, 0, false, 0x2, 4),
              (OpenNamedResult{true, 0}));
    EXPECT_EQ(open_named_section(state, ".rodata", BuiltinSection::Data, 0, false, 0x3, 0),
              (OpenNamedResult{false, 0}));
    EXPECT_EQ(open_named_section(state, ".rodata", BuiltinSection::Data, 0, true, 0x2, 0),
              (OpenNamedResult{false, 0}));
    // An empty name stands for .text. It gets index 1, which also shows that the two refused calls
    // above added no entry.
    EXPECT_EQ(open_named_section(state, "", BuiltinSection::Text, 0, false, 0x6, 0),
              (OpenNamedResult{true, 1}));
    EXPECT_EQ(state.named_sections[1].name, ".text");

    auto strings = open_named_section(state, ".str", BuiltinSection::Data, 0, false, 0x30, 1);
    ASSERT_TRUE(strings.ok);
    // With 0x30, changing the last argument from 1 to 2 is refused, whereas with 0x2 the change
    // from 0 to 4 was accepted above.
    EXPECT_EQ(open_named_section(state, ".str", BuiltinSection::Data, 0, false, 0x30, 2).ok, false);
}

TEST_F(SectionStateTest, NamedSectionLimit) {
    // Indexes are handed out in opening order, 0 to 251. The limit concerns new entries only: a
    // 253rd name is refused without growing the list, while a known name is still found.
    for (int i = 0; i < 252; ++i) {
        auto opened = open_named_section(state, ".s" + std::to_string(i), BuiltinSection::Text, 0,
                                         false, 0x6, 0);
        ASSERT_TRUE(opened.ok);
        ASSERT_EQ(opened.index, static_cast<std::uint32_t>(i));
    }
    EXPECT_FALSE(
        open_named_section(state, ".one_too_many", BuiltinSection::Text, 0, false, 0x6, 0).ok);
    EXPECT_EQ(state.named_sections.size(), 252u);
    // Reopening still works.
    EXPECT_TRUE(open_named_section(state, ".s251", BuiltinSection::Text, 0, false, 0x6, 0).ok);
    EXPECT_EQ(named_section_refused_message(".one_too_many"),
              "section '.one_too_many' cannot be opened (conflicting attributes, or the 252 "
              "named-section limit)");
}

TEST_F(SectionStateTest, EmissionGoesToTheCurrentNamedSection) {
    auto opened = open_named_section(state, ".bss.buf", BuiltinSection::Bss, 0, true, 0x3, 0);
    // The named section takes the bytes even though current_builtin says Bss, and the built-in bss
    // stays empty. The built-in kind still matters, because the non-zero word is added to
    // bss_nonzero_bytes.
    state.current_named = opened.index;
    state.current_builtin = BuiltinSection::Bss;
    emit_word(state, 0x1234);
    EXPECT_EQ(state.named_sections[0].section.bytes, (Bytes{0x12, 0x34}));
    EXPECT_TRUE(state.bss.bytes.empty());
    EXPECT_EQ(state.bss_nonzero_bytes, 2u);
    EXPECT_FALSE(nobits_has_relocations(state));
    // The relocation goes to the current section, which was opened with the boolean set to true;
    // having it there is what turns the query true.
    push_section_reloc(state, SectionReloc{std::string("x"), 0, 0, 0, 0, RelocKind::Abs16, {}, std::nullopt});
    EXPECT_TRUE(nobits_has_relocations(state));
}

TEST_F(SectionStateTest, BuiltinSectionsWithContent) {
    EXPECT_TRUE(builtin_sections_with_content(state).empty());
    state.current_builtin = BuiltinSection::Bss;
    ASSERT_TRUE(reserve_space(state, 4));
    state.current_builtin = BuiltinSection::Text;
    emit_byte(state, 0);
    // Reserved space counts as content, and so does a single zero byte. The result lists text
    // before bss although bss was filled first, so the order is that of the sections, not of use.
    EXPECT_EQ(builtin_sections_with_content(state), (std::vector<std::string_view>{"text", "bss"}));
}

TEST_F(SectionStateTest, ResetForPassKeepsStorageOnly) {
    emit_long(state, 1);
    state.data.base = 5;
    state.bss.overflowed = true;
    open_named_section(state, ".x", BuiltinSection::Text, 0, false, 6, 0);
    switch_builtin_section(state, BuiltinSection::Data, "data");
    state.current_builtin = BuiltinSection::Data;
    push_raw_reloc_offset(state, 3);
    state.org_target = 8;
    // The address is kept to show that the reset empties the vector without freeing its block, so
    // the next pass can write into the same memory.
    const std::uint8_t* storage = state.text.bytes.data();
    reset_sections_for_pass(state);
    EXPECT_TRUE(state.text.bytes.empty());
    EXPECT_EQ(state.text.bytes.data(), storage);
    EXPECT_EQ(state.data.base, 0u);
    EXPECT_FALSE(state.bss.overflowed);
    EXPECT_TRUE(state.named_sections.empty());
    EXPECT_TRUE(state.section_names.empty());
    EXPECT_TRUE(state.raw_reloc_offsets.empty());
    EXPECT_FALSE(state.org_target.has_value());
    EXPECT_EQ(state.current_builtin, BuiltinSection::Text);
    EXPECT_FALSE(state.section_directive_seen);
    EXPECT_FALSE(state.section_touched);
}

// Layout must not carry pass 1's relocations: their storage goes, not only
// their elements, while every section keeps its bytes.
TEST_F(SectionStateTest, ReleasedRelocationsGiveTheirStorageBack) {
    emit_long(state, 1);
    push_section_reloc(state, SectionReloc{std::nullopt, 0, 0, 0, 0, RelocKind::Abs32, {},
                                           SymSection::text()});
    open_named_section(state, ".x", BuiltinSection::Text, 0, false, 6, 0);
    state.current_named = 0;
    emit_long(state, 2);
    push_section_reloc(state, SectionReloc{std::string("x"), 0, 0, 0, 0, RelocKind::Abs32, {},
                                           std::nullopt});
    // These checks come first because a vector that never held a relocation could also have a
    // capacity of 0, and the test would then prove nothing. A plain clear() would empty the lists
    // but leave their capacity.
    ASSERT_EQ(state.text.relocs.size(), 1u);
    ASSERT_EQ(state.named_sections[0].section.relocs.size(), 1u);
    release_section_relocations(state);
    EXPECT_EQ(state.text.relocs.capacity(), 0u);
    EXPECT_EQ(state.named_sections[0].section.relocs.capacity(), 0u);
    EXPECT_EQ(state.text.bytes, (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(state.named_sections[0].section.bytes, (Bytes{0, 0, 0, 2}));
}

// Pass 1's bytes go before the layout, which reads only where each section
// ends: every size stays, pending zeros included, and the next pass starts
// with room for the bytes given back and writes them afresh.
TEST_F(SectionStateTest, ReleasedBytesKeepSizesAndReturnAsRoom) {
    emit_long(state, 0x11223344);
    ASSERT_TRUE(reserve_space(state, 6));  // pending at the end
    open_named_section(state, ".x", BuiltinSection::Text, 0, false, 6, 0);
    state.current_named = 0;
    emit_word(state, 0x4E71);
    const std::vector<std::uint32_t> before{section_pc(state.text), section_pc(state.data),
                                            section_pc(state.named_sections[0].section)};
    release_section_bytes(state);
    EXPECT_EQ(state.text.bytes.capacity(), 0u);
    EXPECT_EQ(state.named_sections[0].section.bytes.capacity(), 0u);
    EXPECT_EQ((std::vector<std::uint32_t>{section_pc(state.text), section_pc(state.data),
                                          section_pc(state.named_sections[0].section)}),
              before);
    // The 4 released bytes are folded into the pending count beside the 6 reserved ones, 4 + 6 =
    // 10, which is why section_pc gives the same end as before.
    EXPECT_EQ(state.text.pending, 10u);
    EXPECT_EQ(state.data.released_bytes, 0u);  // an empty section gives nothing back

    reset_sections_for_pass(state);
    EXPECT_TRUE(state.text.bytes.empty());
    EXPECT_EQ(state.text.pending, 0u);
    // The reset reserves room for the 4 bytes noted at release, then clears that note, so a later
    // reset does not act on an old size. The pending 10 must go too, or the next word would land
    // after ten zeros.
    EXPECT_GE(state.text.bytes.capacity(), 4u);
    EXPECT_EQ(state.text.released_bytes, 0u);
    emit_word(state, 0x4E75);
    EXPECT_EQ(state.text.bytes, (Bytes{0x4E, 0x75}));
}

TEST_F(SectionStateTest, RelocationSlotCapture) {
    RelocSlot a;
    a.section_kind = SymSectionKind::Named;
    a.named_index = 1;
    a.pin_eligible = 7;
    // The name is appended to name_arena and the slot receives its range: present, start 0, length
    // 5. capture_state is the number of slots kept, and the kept copy equals the caller's slot
    // after that change.
    record_reloc_slot(state, a, "alpha");
    EXPECT_EQ(state.capture_state, 1u);
    EXPECT_EQ(a.first, (NameRange{1, 0, 5}));
    EXPECT_EQ(state.captured_slots[0], a);

    // Same kind 3 but another sub-kind: not kept.
    RelocSlot b = a;
    b.named_index = 2;
    record_reloc_slot(state, b, std::nullopt);
    EXPECT_EQ(state.capture_state, 1u);
    // A slot that is not kept has its pin_eligible left alone, so the 7 copied from a survives.
    EXPECT_EQ(b.pin_eligible, 7);

    emit_word(state, 0);
    RelocSlot c = a;
    // This slot matches the first in kind and named index, so it is kept as the second. Its
    // pin_eligible is cleared, "beta" lands at offset 5 behind "alpha", and capture_pc takes the
    // position after the emitted word, 2.
    record_reloc_slot_pair(state, c, std::nullopt, "beta");
    EXPECT_EQ(state.capture_state, 2u);
    EXPECT_EQ(c.pin_eligible, 0);
    EXPECT_EQ(c.second, (NameRange{1, 5, 4}));
    EXPECT_EQ(state.captured_slots[1], c);
    EXPECT_EQ(state.capture_pc, 2u);

    RelocSlot d = a;
    d.pin_eligible = 9;
    record_reloc_slot(state, d, "gamma");  // a third slot is never captured
    EXPECT_EQ(state.capture_state, 2u);
    EXPECT_EQ(d.pin_eligible, 9);
    // The name of the third slot was appended even though the slot itself was not kept.
    EXPECT_EQ(state.name_arena, "alphabetagamma");

    RelocSlot first;
    first.section_kind = SymSectionKind::Data;
    // The _first variant restarts the capture: slot 0 is overwritten and the count drops from 2 to
    // 1, so the next Data slot can be kept as the second.
    record_reloc_slot_first(state, first, "f");
    EXPECT_EQ(state.capture_state, 1u);
    EXPECT_EQ(state.captured_slots[0].section_kind, SymSectionKind::Data);

    RelocSlot local;
    local.section_kind = SymSectionKind::Data;
    record_local_reloc_slot(state, local, "main", "x", false);
    EXPECT_EQ(state.capture_state, 2u);
    // A local name is stored with its scope as one string, scope, blank, dot and name.
    EXPECT_EQ(state.name_arena.substr(local.first.start, local.first.length), "main .x");
}

TEST_F(SectionStateTest, SlotsOfOtherKindsAreNotCaptured) {
    RelocSlot a;
    a.section_kind = SymSectionKind::Data;
    record_reloc_slot(state, a, std::nullopt);
    RelocSlot b;
    b.section_kind = SymSectionKind::Bss;
    // A kind mismatch stops the capture but not the naming: both ranges are still filled in. This
    // variant puts its second name in third rather than second.
    record_reloc_slot_pair_ext(state, b, "p", "q");
    EXPECT_EQ(state.capture_state, 1u);
    EXPECT_EQ(b.first, (NameRange{1, 0, 1}));
    EXPECT_EQ(b.third, (NameRange{1, 1, 1}));
    push_section_stack(state);
    EXPECT_EQ(state.section_stack,
              (std::vector<SectionStackEntry>{{BuiltinSection::Text, std::nullopt}}));
}

// Between pass 1's statements the text bytes well behind the end go back to
// the system; the kept tail, which pass 1 may still read, and every size
// stay as they were.
TEST(SectionStateGiveBackTest, PassedTextPagesGoBackAndTheTailStays) {
    struct Case {
        const char* name;
        std::size_t size;
        bool gives_back;
    };
    constexpr std::size_t mib = std::size_t{1} << 20;
    // The sizes sit on both sides of the threshold of two large pages plus the kept tail. Any two
    // large pages' worth of bytes contain one whole aligned page wherever the block starts, so at
    // the threshold there is something to give back.
    const Case cases[] = {
        {"below two large pages and the tail", 2 * host::large_page_bytes, false},
        {"just below the threshold",
         2 * host::large_page_bytes + first_pass_kept_text_tail - 1, false},
        {"at the threshold", 2 * host::large_page_bytes + first_pass_kept_text_tail, true},
        {"eight MiB", 8 * mib, true},
        {"an odd size", 11 * mib + 12345, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectionState state;
        std::vector<std::uint8_t>& bytes = state.text.bytes;
        // Room for the byte pushed below, so that the bytes stay in place.
        bytes.reserve(c.size + 1);
        bytes.resize(c.size);
        for (std::size_t i = 0; i < c.size; ++i) {
            // The value depends on the index, so a tail that was zeroed or slightly shifted would
            // show up in the comparison below.
            bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        give_back_passed_text(state);
        ASSERT_EQ(bytes.size(), c.size);
        if (!c.gives_back) {
            EXPECT_EQ(state.text_given_back, 0u);
            continue;
        }
        EXPECT_GT(state.text_given_back, 0u);
        EXPECT_LE(state.text_given_back, c.size - first_pass_kept_text_tail);
        // Whole large pages went back: they read as zero.
        EXPECT_EQ(bytes[state.text_given_back - 1], 0);
        // Mismatches are added up and checked once, which keeps a failure to one message instead
        // of millions.
        std::size_t changed = 0;
        for (std::size_t i = state.text_given_back; i < c.size; ++i) {
            changed += bytes[i] != static_cast<std::uint8_t>(i * 7 + 1) ? 1 : 0;
        }
        EXPECT_EQ(changed, 0u);
        // Nothing more goes until the text has grown past the next page.
        const std::size_t given_back = state.text_given_back;
        bytes.push_back(1);
        give_back_passed_text(state);
        EXPECT_EQ(state.text_given_back, given_back);
        EXPECT_EQ(bytes.back(), 1);
    }
}

// A text that outgrows its room moves to a fresh block holding a copy of
// what went back: the new block goes back from its own start, not from
// where the old one had reached.
TEST(SectionStateGiveBackTest, AMovedTextGoesBackFromTheNewBlocksStart) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    constexpr std::size_t page = host::large_page_bytes;
    SectionState state;
    std::vector<std::uint8_t>& bytes = state.text.bytes;
    bytes.assign(8 * mib, 1);
    give_back_passed_text(state);
    ASSERT_GT(state.text_given_back, 0u);
    const std::uint8_t* old_block = bytes.data();
    // Asking for one byte more than the capacity forces the vector to reallocate. Refilling
    // everything with 2 afterwards means that a zero can only come from the second give-back.
    bytes.resize(bytes.capacity() + 1);
    ASSERT_NE(bytes.data(), old_block);
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{2});
    give_back_passed_text(state);
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    // Distance from the block's start to its first large page boundary. A start 16 bytes past a
    // boundary gives page - 16; the outer remainder turns the result for an aligned start from
    // page into 0.
    const std::size_t first_whole_page = (page - start % page) % page;
    EXPECT_EQ(bytes[first_whole_page], 0);
    EXPECT_EQ(bytes[state.text_given_back - 1], 0);
    EXPECT_LE(state.text_given_back, bytes.size() - first_pass_kept_text_tail);
    // The mark is exact: the byte before it reads zero and the byte at it is untouched. Had the
    // old block's mark been carried over, the first whole page would still hold 2.
    EXPECT_EQ(bytes[state.text_given_back], 2);
    EXPECT_EQ(bytes.back(), 2);
}

} // namespace
} // namespace asm_core
