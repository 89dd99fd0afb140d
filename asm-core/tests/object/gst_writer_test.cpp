/*
 * Checks the GST object writer, mostly by comparing whole output streams with streams assembled
 * from small record builders. A test fills the sections, relocations and symbols of the fixture's
 * pass state, then calls write() or error(), which hand that state to write_gst_object together
 * with the optional module name and extras kept in the fixture. The same state is often written in
 * several flavours, so the expectations show where they differ: letter case, padding, section ids
 * and the place of exported symbols. Changes add up within a test, so relocations or the whole
 * state are cleared before an unrelated case.
 */
#include "asm-core/src/object/gst_writer.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/tests/object/object_fixture.hpp"

namespace asm_core {
namespace {

using object_testing::be32;
using object_testing::Bytes;
using object_testing::concat;
using object_testing::ObjectFixture;

// The records of an expected stream.
Bytes counted(std::string_view text) {
    // The length goes into a single byte, so a text of 256 bytes would wrap to a count of 0. Names
    // passed here must stay at 255 bytes or fewer.
    Bytes out{static_cast<std::uint8_t>(text.size())};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}
Bytes id16(std::int16_t id) {
    // Section ids are negative and external ids positive. Going through the unsigned type gives
    // the two's complement bits, so -2 becomes 0xFFFE and is stored as 0xFF, 0xFE, high byte
    // first.
    const auto u = static_cast<std::uint16_t>(id);
    return {static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}
Bytes source(std::string_view name) { return concat({{0xFB, 0x01}, counted(name)}); }
Bytes comment(std::string_view text) { return concat({{0xFB, 0x02}, counted(text)}); }
Bytes section(std::int16_t id) { return concat({{0xFB, 0x04}, id16(id)}); }
Bytes reserve(std::uint32_t n) { return concat({{0xFB, 0x05}, be32(n)}); }
Bytes define(std::int16_t id, std::string_view name) {
    return concat({{0xFB, 0x10}, id16(id), counted(name)});
}
// The id comes last here, after the value, whereas define() puts it before the name.
Bytes xdef(std::string_view name, std::uint32_t value, std::int16_t id) {
    return concat({{0xFB, 0x06}, counted(name), be32(value), id16(id)});
}
// The record closes with a 0xFB of its own after the id. It takes the place of the relocated
// field, so expected streams leave out the field's bytes and carry the addend in `value`.
Bytes xref(std::uint32_t value, std::uint8_t code, std::int16_t id) {
    return concat({{0xFB, 0x07}, be32(value), {code, 0x2B}, id16(id), {0xFB}});
}
const Bytes end_record{0xFB, 0x13};

class GstWriterTest : public ObjectFixture {
protected:
    // Both are unset at the start of each test and go into each write() and error() call until the
    // test changes them. They lie outside the pass state, so assigning a new PassState does not
    // clear them.
    std::optional<std::string_view> module_name;
    std::optional<GstExtras> extras;

    // A failed write is recorded without ending the test, and the empty result then fails the
    // comparison with the expected stream as well. The message is only read when the check fails,
    // because the streamed part is not evaluated otherwise.
    Bytes write(GstFlavor flavor) {
        auto image = write_gst_object(object(), "x.s", flavor, module_name, extras);
        EXPECT_TRUE(image.has_value()) << image.error().message;
        return image.value_or(Bytes{});
    }

    // An unexpected success gives an empty string, because error() may only be read from a failed
    // result.
    std::string error(GstFlavor flavor) {
        auto image = write_gst_object(object(), "x.s", flavor, module_name, extras);
        EXPECT_FALSE(image.has_value());
        return image.has_value() ? std::string() : image.error().message;
    }
};

TEST_F(GstWriterTest, SmallestObjectsOfEachFlavour) {
    text.bytes = {0x4E, 0x75};
    Bytes devpac = write(GstFlavor::Devpac);
    // With no module name set, Devpac puts ANON_MODULE where the other flavours put the source
    // name.
    EXPECT_EQ(devpac, concat({source("ANON_MODULE"), define(-1, "TEXT"), section(-1),
                              {0x4E, 0x75}, end_record}));
    // The source record takes 2 + 1 + 11 = 14 bytes, define 9, section 4, the code 2 and the end
    // record 2, which makes 31.
    EXPECT_EQ(devpac.size(), 31u);
    EXPECT_EQ(write(GstFlavor::Plain),
              concat({source("x.s"), define(-1, "text"), section(-1), {0x4E, 0x75}, end_record}));
    // Metacomco fills section contents up to a multiple of four, so the two code bytes gain two
    // zeros.
    EXPECT_EQ(write(GstFlavor::Metacomco), concat({source("x.s"), define(-1, "TEXT"), section(-1),
                                                   {0x4E, 0x75, 0, 0}, end_record}));
    // GstAsm with no section directive still writes the code.
    EXPECT_EQ(write(GstFlavor::GstAsm),
              concat({source("x.s"), define(-1, "TEXT"), section(-1), {0x4E, 0x75}, end_record}));

    module_name = "Mine";
    // Index 3 is the first letter of the name, after 0xFB, 0x01 and the count. Devpac and GstAsm
    // use the module name; Plain and Metacomco keep the source name.
    EXPECT_EQ(write(GstFlavor::Devpac)[3], 'M');
    EXPECT_EQ(write(GstFlavor::GstAsm)[3], 'M');
    EXPECT_EQ(write(GstFlavor::Plain)[3], 'x');
    EXPECT_EQ(write(GstFlavor::Metacomco)[3], 'x');
}

TEST_F(GstWriterTest, EscapeByteIsDoubled) {
    data.bytes = {0xFB, 0x00, 0x13};
    // Three data bytes become four, since 0xFB also introduces records and a literal one has to be
    // told apart. The later 0x13 stays single because no lone 0xFB precedes it. Data keeps id -2
    // although there is no text section.
    EXPECT_EQ(write(GstFlavor::Plain), concat({source("x.s"), define(-2, "data"), section(-2),
                                               {0xFB, 0xFB, 0x00, 0x13}, end_record}));
}

TEST_F(GstWriterTest, BssSizeIsKeptInEveryFlavour) {
    text.bytes = {0x4E, 0x75};
    bss.pending = 16;
    // The bss id stays -3 with no data section present: in this flavour the ids are fixed per
    // section, not counted.
    EXPECT_EQ(write(GstFlavor::Plain),
              concat({source("x.s"), define(-1, "text"), define(-3, "bss"), section(-1),
                      {0x4E, 0x75}, section(-3), reserve(16), end_record}));
    exported_label("buf", 4, SymSection::bss());
    exported_label("main", 0);
    // Devpac places each section's exports between its section record and its contents, so "main"
    // comes before "buf" although it was declared later.
    EXPECT_EQ(write(GstFlavor::Devpac),
              concat({source("ANON_MODULE"), define(-1, "TEXT"), define(-3, "BSS"), section(-1),
                      xdef("main", 0, -1), {0x4E, 0x75}, section(-3), xdef("buf", 4, -3),
                      reserve(16), end_record}));
    // Metacomco differs in three ways: ids are consecutive, so bss becomes -2; the exports stand
    // before the first section, "buf" ahead of "main"; and the 16 bss bytes are written out as
    // zeros instead of a reserve record.
    EXPECT_EQ(write(GstFlavor::Metacomco),
              concat({source("x.s"), define(-1, "TEXT"), define(-2, "BSS"), xdef("buf", 4, -2),
                      xdef("main", 0, -1), section(-1), {0x4E, 0x75, 0, 0}, section(-2),
                      Bytes(16, 0), end_record}));
}

TEST_F(GstWriterTest, ExportedSymbolsByFlavour) {
    text.bytes = {0x4E, 0x75};
    data.bytes = {0, 0, 0, 0};
    exported_label("zeta", 2);
    exported_label("Alpha", 0, SymSection::data());
    exported_label("alpha", 2, SymSection::data());
    // Neither this label, which is not exported, nor the import "ext", which no relocation uses,
    // leaves a record in the streams below.
    label("hidden", 0);
    define_absolute_symbol_str(symbols, "equ", 5, 0, 0);
    declare_exported(symbols, "equ");
    declare_common_aligned(symbols, "comm", 16, 2);  // never an XDEF: defined elsewhere
    declare_imported(symbols, "ext");
    // Shared by Plain and GstAsm only. Devpac puts an export between the section record and the
    // code, so its expectation spells the parts out.
    const Bytes body = concat({section(-1), {0x4E, 0x75}});
    // Plain writes the exports after the last section, sorted by byte value across sections:
    // "Alpha" comes before "alpha" because upper-case letters have lower codes.
    EXPECT_EQ(write(GstFlavor::Plain),
              concat({source("x.s"), define(-1, "text"), define(-2, "data"), body, section(-2),
                      {0, 0, 0, 0}, xdef("Alpha", 0, -2), xdef("alpha", 2, -2),
                      xdef("equ", 5, 0), xdef("zeta", 2, -1), end_record}));
    // An exported constant has section id 0; Devpac writes it after the
    // sections' own.
    EXPECT_EQ(write(GstFlavor::Devpac),
              concat({source("ANON_MODULE"), define(-1, "TEXT"), define(-2, "DATA"), section(-1),
                      xdef("zeta", 2, -1), {0x4E, 0x75}, section(-2), xdef("Alpha", 0, -2),
                      xdef("alpha", 2, -2), {0, 0, 0, 0}, xdef("equ", 5, 0), end_record}));
    // GstAsm upper-cases; equal names keep the order of their stored bytes.
    EXPECT_EQ(write(GstFlavor::GstAsm),
              concat({source("x.s"), define(-1, "TEXT"), define(-2, "DATA"), xdef("ALPHA", 0, -2),
                      xdef("ALPHA", 2, -2), xdef("EQU", 5, 0), xdef("ZETA", 2, -1), body,
                      section(-2), {0, 0, 0, 0}, end_record}));
}

TEST_F(GstWriterTest, DefaultFormIsPlainWithoutModuleOrExtras) {
    text.bytes = {0x4E, 0x75};
    exported_label("start", 0);
    // Set on purpose although the default form takes neither: the expected stream holds the plain
    // source name and no trace of the extras.
    module_name = "mod";
    extras = GstExtras{"note", 0x1000};
    const Bytes expected = concat({source("x.s"), define(-1, "text"), section(-1), {0x4E, 0x75},
                                   xdef("start", 0, -1), end_record});
    auto image = write_gst_object_default(object(), "x.s");
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ(*image, expected);
    EXPECT_NE(write(GstFlavor::Devpac), expected);
}

TEST_F(GstWriterTest, RelocationRecords) {
    text.bytes = Bytes(20, 0);
    // A non-zero last byte proves that the literal bytes after the last relocation are still
    // copied.
    text.bytes[19] = 0x99;
    declare_imported(symbols, "ext");
    // The fields cover offsets 0-3, 4-5, 6-7, 9, 10-13, 15 and 16-17. The gaps at 8 and 14 and the
    // tail at 18-19 must appear as literal bytes between the records.
    section_reloc(text, 0, RelocKind::Abs32, SymSection::data(), 8);
    reloc(text, 4, RelocKind::Pc16, "ext", -2);
    section_reloc(text, 6, RelocKind::Abs16, SymSection::bss(), 2);
    reloc(text, 9, RelocKind::Abs8, "ext");
    section_reloc(text, 10, RelocKind::Pc32, SymSection::text(), 4);
    reloc(text, 15, RelocKind::Pc8, "ext");
    section_reloc(text, 16, RelocKind::Abs16, SymSection::external(), 0);
    // In these records the code is 0x50 plus the field width for absolute kinds and 0x28 plus the
    // width for pc-relative ones, so Abs32 gives 0x54 and Pc16 gives 0x2A. The addend -2 is stored
    // as 0xFFFFFFFE. Data and bss are referred to by -2 and -3 although they are empty and have no
    // define record, and the external section is written as id 0.
    EXPECT_EQ(write(GstFlavor::Plain),
              concat({source("x.s"), define(-1, "text"), define(1, "ext"), section(-1),
                      xref(8, 0x54, -2), xref(0xFFFFFFFE, 0x2A, 1), xref(2, 0x52, -3), {0},
                      xref(0, 0x51, 1), xref(4, 0x2C, -1), {0}, xref(0, 0x29, 1),
                      xref(0, 0x52, 0), {0, 0x99}, end_record}));
}

TEST_F(GstWriterTest, LinkReferencesAndTheirErrors) {
    text.bytes = {0x4E, 0xBA, 0, 0};
    reloc(text, 2, RelocKind::GstLink, "sub", 0);
    // The link record names two ids: the section holding the field, -1, after 0x2D, and then the
    // external name, 1, after 0x2B. It replaces the two-byte field at offset 2, so only 0x4E, 0xBA
    // remain literal.
    EXPECT_EQ(write(GstFlavor::GstAsm),
              concat({source("x.s"), define(-1, "TEXT"), define(1, "SUB"), section(-1),
                      {0x4E, 0xBA, 0xFB, 0x07}, be32(0), {0x0A, 0x2D}, id16(-1), {0x2B},
                      id16(1), {0xFB}, end_record}));
    for (GstFlavor flavor : {GstFlavor::Plain, GstFlavor::Devpac, GstFlavor::Metacomco}) {
        EXPECT_EQ(error(flavor),
                  "GstLink relocation requires GST ASM (-LINK) output; use --dialect=gstasm");
    }
    text.relocs.clear();
    reloc(text, 2, RelocKind::Abs16, "a");
    // This second relocation sits at the same offset as the Abs16 one. GstAsm rejects the pair
    // with its own message, while Devpac answers with the GstLink text although no GstLink
    // relocation is left.
    reloc(text, 2, RelocKind::Sub16, "b");
    EXPECT_EQ(error(GstFlavor::GstAsm), "unsupported relocation type in GST ASM emit");
    EXPECT_EQ(error(GstFlavor::Devpac),
              "GstLink relocation requires GST ASM (-LINK) output; use --dialect=gstasm");
}

TEST_F(GstWriterTest, NamesDifferingInCase) {
    text.bytes = Bytes(8, 0);
    reloc(text, 0, RelocKind::Abs32, "Foo");
    reloc(text, 4, RelocKind::Abs32, "FOO");
    // GstAsm upper-cases external names before numbering them, so both references share id 1 and
    // one define record. Devpac keeps the spelling and needs two ids.
    EXPECT_EQ(write(GstFlavor::GstAsm),
              concat({source("x.s"), define(-1, "TEXT"), define(1, "FOO"), section(-1),
                      xref(0, 0x54, 1), xref(0, 0x54, 1), end_record}));
    EXPECT_EQ(write(GstFlavor::Devpac),
              concat({source("ANON_MODULE"), define(-1, "TEXT"), define(1, "Foo"), define(2, "FOO"),
                      section(-1), xref(0, 0x54, 1), xref(0, 0x54, 2), end_record}));
}

TEST_F(GstWriterTest, MetacomcoOffsetSectionAndConsecutiveIds) {
    state.model.sections.last_offset_counter = 6;
    data.bytes = {1, 2};
    // The offset counter of 6 yields a section of 8 zero bytes, rounded up to a multiple of four.
    // It comes first and takes id -1, which moves data to -2.
    EXPECT_EQ(write(GstFlavor::Metacomco),
              concat({source("x.s"), define(-1, "OFFSET"), define(-2, "DATA"), section(-1),
                      Bytes(8, 0), section(-2), {1, 2, 0, 0}, end_record}));
    // An open block counts with its running value.
    state.model.sections.offset_block = 0;
    // The open block's value 0 overrides the earlier 6, so the OFFSET section disappears and data
    // moves up to id -1.
    EXPECT_EQ(write(GstFlavor::Metacomco),
              concat({source("x.s"), define(-1, "DATA"), section(-1), {1, 2, 0, 0}, end_record}));
    // 0x10000001 is 268435457, the size quoted in the message.
    state.model.sections.offset_block = 0x10000001;
    EXPECT_EQ(error(GstFlavor::Metacomco),
              "OFFSET area of 268435457 bytes is larger than a section may be");
}

TEST_F(GstWriterTest, GstAsmIdsFollowFirstSelection) {
    text.bytes = {0x4E, 0x75};
    data.bytes = {1, 2};
    data.pending = 100;
    // The runs are offset and length: 2 + 60 = 62, where the second begins, so together they cover
    // the 100 pending bytes after the two literal ones.
    data.reserved = {{2, 60}, {62, 40}};  // joined into one run
    state.model.sections.section_name_selectors = {BuiltinSection::Data, BuiltinSection::Text,
                                                   BuiltinSection::Data};
    exported_label("main", 0);
    // Data is selected first and gets -1, text gets -2, and the repeated selection of data changes
    // nothing. The define records still list TEXT first, while the section contents follow the
    // ids.
    EXPECT_EQ(write(GstFlavor::GstAsm),
              concat({source("x.s"), define(-2, "TEXT"), define(-1, "DATA"), xdef("MAIN", 0, -2),
                      section(-1), {1, 2}, reserve(100), section(-2), {0x4E, 0x75}, end_record}));

    // A relocation inside the run leaves its bytes literal.
    section_reloc(data, 50, RelocKind::Abs32, SymSection::text());
    // The section is 102 bytes long. Two literal bytes and 48 zeros lead up to offset 50, the
    // record covers 50-53, and 48 zeros fill 54-101. The run is not split into two reserve
    // records.
    EXPECT_EQ(write(GstFlavor::GstAsm),
              concat({source("x.s"), define(-2, "TEXT"), define(-1, "DATA"), xdef("MAIN", 0, -2),
                      section(-1), {1, 2}, Bytes(48, 0), xref(0, 0x54, -2), Bytes(48, 0),
                      section(-2), {0x4E, 0x75}, end_record}));

    // An empty section gets no id; one with content that was never selected
    // follows the selected ones.
    state = PassState{};
    // The fixture's references still point into `state` after the assignment above, because it
    // replaces the contents and not the object.
    text.bytes = {0x4E, 0x75};
    bss.pending = 4;
    bss.reserved = {{0, 4}};
    state.model.sections.section_name_selectors = {BuiltinSection::Bss, BuiltinSection::Data};
    EXPECT_EQ(write(GstFlavor::GstAsm),
              concat({source("x.s"), define(-2, "TEXT"), define(-1, "BSS"), section(-1), reserve(4),
                      section(-2), {0x4E, 0x75}, end_record}));
}

TEST_F(GstWriterTest, OrgAndComment) {
    struct Case {
        std::string_view comment;
        std::string_view written;
    };
    // A blank is added unless the comment already ends in one, so an empty comment still yields a
    // record holding one blank.
    const Case cases[] = {{"hello", "hello "}, {"", " "}, {"done ", "done "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        extras = GstExtras{c.comment, 0x1000};
        EXPECT_EQ(write(GstFlavor::GstAsm),
                  concat({source("x.s"), {0xFB, 0x03}, be32(0x1000), comment(c.written),
                          end_record}));
        // Only GstAsm writes them.
        EXPECT_EQ(write(GstFlavor::Plain), concat({source("x.s"), end_record}));
    }
}

TEST_F(GstWriterTest, LengthLimits) {
    const std::string long_name(256, 'n');
    const std::string longest(255, 'n');
    // The count before a name is one byte, so 255 is the longest name that fits. The limit is
    // tried on the source name, then on an external name and an exported symbol.
    EXPECT_EQ(write_gst_object(object(), long_name, GstFlavor::Plain, {}, {}).error().message,
              "name '" + long_name + "' is longer than 255 bytes");
    EXPECT_TRUE(write_gst_object(object(), longest, GstFlavor::Plain, {}, {}).has_value());

    text.bytes = Bytes(4, 0);
    reloc(text, 0, RelocKind::Abs32, long_name);
    EXPECT_EQ(error(GstFlavor::Devpac), "name '" + long_name + "' is longer than 255 bytes");
    text.relocs.clear();
    exported_label(long_name, 0);
    for (GstFlavor flavor : {GstFlavor::Plain, GstFlavor::Devpac, GstFlavor::GstAsm}) {
        // Only the end of the message is compared, not the name quoted in it.
        EXPECT_NE(error(flavor).find("is longer than 255 bytes"), std::string::npos);
    }

    state = PassState{};
    extras = GstExtras{std::string_view(longest), std::nullopt};  // 255 letters and a blank
    EXPECT_EQ(error(GstFlavor::GstAsm), "comment is longer than 255 bytes");
    // Dropping one letter leaves 254, and with the added blank the comment is exactly 255 bytes
    // long. The view stays valid because `longest` outlives the write.
    extras = GstExtras{std::string_view(longest).substr(1), std::nullopt};
    EXPECT_TRUE(write_gst_object(object(), "x.s", GstFlavor::GstAsm, {}, extras).has_value());

    extras.reset();
    // One four-byte field for each of 32768 different names. Ids are signed 16-bit values counting
    // up from 1, so 32767 is the highest, and the last name has none left.
    text.bytes = Bytes(4 * 32768, 0);
    for (std::uint32_t i = 0; i < 32768; ++i) {
        reloc(text, 4 * i, RelocKind::Abs32, "n" + std::to_string(i));
    }
    EXPECT_EQ(error(GstFlavor::Plain), "more than 32767 external names");
    text.relocs.pop_back();
    auto image = write_gst_object(object(), "x.s", GstFlavor::Plain, {}, {});
    ASSERT_TRUE(image.has_value());
    // With the last relocation removed, the name "n32766" gets id 32767. Finding its record shows
    // that the highest id is written unchanged.
    const Bytes last = xref(0, 0x54, 32767);
    EXPECT_NE(std::search(image->begin(), image->end(), last.begin(), last.end()), image->end());
}

TEST_F(GstWriterTest, BrokenRelocationFieldsAreInternalErrors) {
    text.bytes = Bytes(4, 0);
    // The field would cover offsets 2-5 of a section that ends after offset 3.
    section_reloc(text, 2, RelocKind::Abs32, SymSection::text());
    EXPECT_EQ(error(GstFlavor::Plain),
              "internal: the 4-byte field of a relocation at text offset 2 lies outside the "
              "section (if this was not triggered by a local change, please report the input)");
    text.relocs.clear();
    // Each field lies inside the section here, but they overlap in bytes 2-3. Since a record
    // replaces its field, the two cannot both be written.
    section_reloc(text, 0, RelocKind::Abs32, SymSection::text());
    section_reloc(text, 2, RelocKind::Abs16, SymSection::text());
    EXPECT_NE(error(GstFlavor::GstAsm).find("internal: "), std::string::npos);
}

// The three Devpac versions share one flavour, while Vasm and Brainstorm both map to Plain.
TEST(GstFlavorForDialect, FollowsTheToolFamilies) {
    for (Dialect d : {Dialect::Devpac1, Dialect::Devpac2, Dialect::Devpac3}) {
        EXPECT_EQ(gst_flavor_for_dialect(d), GstFlavor::Devpac);
    }
    EXPECT_EQ(gst_flavor_for_dialect(Dialect::Metacomco), GstFlavor::Metacomco);
    EXPECT_EQ(gst_flavor_for_dialect(Dialect::GstAsm), GstFlavor::GstAsm);
    EXPECT_EQ(gst_flavor_for_dialect(Dialect::Vasm), GstFlavor::Plain);
    EXPECT_EQ(gst_flavor_for_dialect(Dialect::Brainstorm), GstFlavor::Plain);
}

} // namespace
} // namespace asm_core
