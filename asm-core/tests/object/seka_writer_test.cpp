/*
 * Compares complete object images, byte for byte, with streams written out by hand, and compares
 * the messages given for refused input. The tests fill the section and symbol state of the
 * fixture, and two helpers pass that state through the writer, one expecting an image and the
 * other an error. An image consists of records for exported symbols, an opening frame, text,
 * optional data behind A0 02, and a closing frame equal to the opening one.
 */
#include "asm-core/src/object/seka_writer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/tests/object/object_fixture.hpp"

namespace asm_core {
namespace {

using object_testing::Bytes;
using object_testing::concat;
using object_testing::ObjectFixture;

const Bytes frame{0xA0, 0x01};
const Bytes marker{0xA1, 0x02, 0, 0, 0, 0};

class SekaWriterTest : public ObjectFixture {
protected:
    Bytes write() {
        auto image = write_seka_object(object());
        EXPECT_TRUE(image.has_value()) << image.error().message;
        return image.value_or(Bytes{});
    }

    // A write that unexpectedly succeeds gives an empty string here, so the caller's message
    // comparison fails as well.
    std::string error() {
        auto image = write_seka_object(object());
        EXPECT_FALSE(image.has_value());
        return image.has_value() ? std::string() : image.error().message;
    }
};

TEST_F(SekaWriterTest, SectionStreams) {
    struct Case {
        const char* what;
        Bytes text;
        std::vector<std::uint32_t> longs;  // Abs32 relocations in text
        Bytes data;
        Bytes stream;  // between the frames
    };
    // Bytes are taken in pairs, and A0 00 goes before a pair whose first byte could be read as a
    // marker: A4 12 becomes A0 00 A4 12, while 12 A4 stays as it is. A single last byte such as A5
    // forms no pair and is not escaped. The four bytes of a relocated long are replaced by the
    // six-byte marker.
    const Case cases[] = {
        {"rts", {0x4E, 0x75}, {}, {}, {0x4E, 0x75}},
        {"escaped pair", {0xA4, 0x12}, {}, {}, {0xA0, 0x00, 0xA4, 0x12}},
        {"odd last byte", {0x01, 0x02, 0xA5}, {}, {}, {0x01, 0x02, 0xA5}},
        {"only pairs are escaped", {0x12, 0xA4}, {}, {}, {0x12, 0xA4}},
        {"reference", {0x4E, 0xB9, 0, 0, 0, 0}, {2}, {}, concat({{0x4E, 0xB9}, marker})},
        {"pairs restart after a reference",
         {0x4E, 0xB9, 0, 0, 0, 0, 0xA0, 0x12, 0x34},
         {2},
         {},
         concat({{0x4E, 0xB9}, marker, {0xA0, 0x00, 0xA0, 0x12, 0x34}})},
        {"references in offset order", Bytes(8, 0), {4, 0}, {}, concat({marker, marker})},
        {"data",
         {0x4E, 0x75},
         {},
         {0xAF, 0x01, 0x02},
         {0x4E, 0x75, 0xA0, 0x02, 0xA0, 0x00, 0xAF, 0x01, 0x02}},
        {"data without text", {}, {}, {0x01}, {0xA0, 0x02, 0x01}},
        {"empty", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset has to come before the bytes and relocations are set: they live in this state,
        // and entries of the previous case would otherwise remain.
        state = PassState{};
        text.bytes = c.text;
        data.bytes = c.data;
        for (std::uint32_t offset : c.longs) {
            reloc(text, offset, RelocKind::Abs32, "ext");
        }
        EXPECT_EQ(write(), concat({frame, c.stream, frame}));
    }
}

// Of the five symbols, just main and the absolute one are both exported and defined; the others
// leave no record. Names are written in upper case with bit 7 set in the last letter, so the N of
// MAIN (4E) becomes CE.
TEST_F(SekaWriterTest, ExportedDefinitionsComeFirst) {
    text.bytes = {0x4E, 0x75};
    exported_label("main", 0);
    label("local", 0);
    declare_imported(symbols, "ext");
    declare_exported(symbols, "undefined");
    // The literal is split because a hex escape takes every hex digit that follows it: joined, the
    // final e would become part of \x9F. The sharp s is written as SS.
    define_absolute_symbol_str(symbols, "stra\xC3\x9F" "e", 1, 0, 0);
    declare_exported(symbols, "stra\xC3\x9F" "e");
    EXPECT_EQ(write(), concat({{0xA3, 'M', 'A', 'I', 'N' | 0x80, 0, 1, 0, 0, 0, 0},
                               {0xA3, 'S', 'T', 'R', 'A', 'S', 'S', 'E' | 0x80, 0, 1, 0, 0, 0, 0},
                               frame, {0x4E, 0x75}, frame}));
}

TEST_F(SekaWriterTest, FailuresBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        void (*add)(PassState&);
        std::string message;
    };
    // Each case starts from 6 bytes of text and 4 of data. A long at 0 covers bytes 0 to 3 and
    // moves the cursor to 4, so one at 2 overlaps it. Offset 8 lies past the end, while a long at
    // 4 starts inside but would need bytes 4 to 7. One pending byte brings text to the odd size 7.
    const Case cases[] = {
        {"bss", [](PassState& s) { s.model.sections.bss.pending = 2; },
         "BSS section not supported in Vemrath linkable emit yet"},
        {"data reference",
         [](PassState& s) {
             section_reloc(s.model.sections.data, 0, RelocKind::Abs32, SymSection::text());
         },
         "cannot represent relocation Abs32 at data offset 0"},
        {"word reference",
         [](PassState& s) { reloc(s.model.sections.text, 2, RelocKind::Abs16, "ext"); },
         "cannot represent relocation Abs16 at text offset 2"},
        {"pc-relative",
         [](PassState& s) { reloc(s.model.sections.text, 2, RelocKind::Pc16, "ext"); },
         "cannot represent relocation Pc16 at text offset 2"},
        {"addend",
         [](PassState& s) { reloc(s.model.sections.text, 2, RelocKind::Abs32, "ext", 4); },
         "cannot represent relocation Abs32 at text offset 2"},
        {"overlap",
         [](PassState& s) {
             reloc(s.model.sections.text, 0, RelocKind::Abs32, "a");
             reloc(s.model.sections.text, 2, RelocKind::Abs32, "b");
         },
         "overlapping abs reloc at 2 (cursor 4)"},
        {"past the end",
         [](PassState& s) { reloc(s.model.sections.text, 8, RelocKind::Abs32, "ext"); },
         "reloc offset 8 past section end"},
        {"field overflows",
         [](PassState& s) { reloc(s.model.sections.text, 4, RelocKind::Abs32, "ext"); },
         "reloc field at 4 overflows section"},
        // Its last byte would pair with the data marker when read back.
        {"odd text before data", [](PassState& s) { s.model.sections.text.pending = 1; },
         "text of odd size 7 cannot be followed by data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state = PassState{};
        text.bytes = Bytes(6, 0);
        data.bytes = Bytes(4, 0);
        c.add(state);
        EXPECT_EQ(error(), c.message);
    }
}

} // namespace
} // namespace asm_core
