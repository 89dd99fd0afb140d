/*
 * Checks the writer of Amiga hunk objects by building the expected image from 32-bit big-endian
 * words and padded names. Tests fill the fixture's pass state and pass it to write_hunk_object
 * with a unit name; the image is then a unit header followed by one hunk for each section that has
 * something to hold. References to common symbols travel in a block inside the hunk, and other
 * relocations must produce an error. The last test covers how the unit name is derived from a
 * source path.
 */
#include "asm-core/src/object/hunk_writer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/tests/object/object_fixture.hpp"

namespace asm_core {
namespace {

using object_testing::be32;
using object_testing::Bytes;
using object_testing::bytes_of;
using object_testing::concat;
using object_testing::ObjectFixture;

Bytes longs(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (std::uint32_t v : values) {
        const Bytes b = be32(v);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// A name is preceded by its length in longwords, not bytes, and filled with zeros to that length:
// "prog" and "TEXT" count as 1, while the five letters of "UDATA" need 2 and three zero bytes.
const Bytes unit_prog = concat({longs({0x3E7, 1}), bytes_of("prog")});
const Bytes text_name = concat({longs({0x3E8, 1}), bytes_of("TEXT")});
const Bytes data_name = concat({longs({0x3E8, 1}), bytes_of("DATA")});
const Bytes bss_name = concat({longs({0x3E8, 2}), bytes_of("UDATA"), {0, 0, 0}});
const Bytes hunk_end = longs({0x3F2});

class HunkWriterTest : public ObjectFixture {
protected:
    // The default unit name matches unit_prog, so the expected images can start with that
    // constant.
    Bytes write(std::string_view unit = "prog") {
        auto image = write_hunk_object(object(), unit);
        EXPECT_TRUE(image.has_value()) << image.error().message;
        return image.value_or(Bytes{});
    }
};

TEST_F(HunkWriterTest, HunksPresentByContent) {
    struct Case {
        const char* what;
        Bytes text, data;
        std::uint32_t bss;
        Bytes hunks;  // after the unit header
    };
    // Sizes are counted in longwords and rounded up: 6 text bytes become 2 longwords with two
    // zeros added, and 5 bss bytes become a size of 2 with no contents. With all sections empty, a
    // text hunk of size 0 is still written.
    const Case cases[] = {
        {"empty", {}, {}, 0, concat({text_name, longs({0x3E9, 0}), hunk_end})},
        {"text padded", {1, 2, 3, 4, 5, 6}, {}, 0,
         concat({text_name, longs({0x3E9, 2}), {1, 2, 3, 4, 5, 6, 0, 0}, hunk_end})},
        {"data only", {}, {9}, 0, concat({data_name, longs({0x3EA, 1}), {9, 0, 0, 0}, hunk_end})},
        {"bss only", {}, {}, 5, concat({bss_name, longs({0x3EB, 2}), hunk_end})},
        {"all three", {0x4E, 0x75}, {1, 2, 3, 4}, 4,
         concat({text_name, longs({0x3E9, 1}), {0x4E, 0x75, 0, 0}, hunk_end, data_name,
                 longs({0x3EA, 1}), {1, 2, 3, 4}, hunk_end, bss_name, longs({0x3EB, 1}),
                 hunk_end})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state for each case keeps the contents of the previous one from leaking in.
        state = PassState{};
        text.bytes = c.text;
        data.bytes = c.data;
        bss.pending = c.bss;
        EXPECT_EQ(write(), concat({unit_prog, c.hunks}));
    }
    state = PassState{};
    // The unit header and the section name take 12 bytes each, the empty code hunk 8 and the end
    // marker 4, which makes 36.
    EXPECT_EQ(write().size(), 36u);
    const Bytes lattice = write("IN");
    // Bytes 4-11 hold the name's length in longwords and the name, here two letters and two zeros.
    EXPECT_EQ(Bytes(lattice.begin() + 4, lattice.begin() + 12),
              (Bytes{0, 0, 0, 1, 'I', 'N', 0, 0}));
}

TEST_F(HunkWriterTest, CommonReferencesInExternalBlocks) {
    text.bytes = Bytes(12, 0);
    data.bytes = Bytes(4, 0);
    declare_common(symbols, "buf", 10);
    declare_common(symbols, "shared", 4);
    declare_common(symbols, "zz_unused", 1);
    declare_common(symbols, "datum", 8);
    reloc(text, 2, RelocKind::Abs32, "buf");
    reloc(text, 8, RelocKind::Abs32, "buf", 4);
    // This field at 4-7 overlaps the one at 2-5, and both data relocations below share offset 0.
    // The writer accepts this, as the references are only listed by offset.
    reloc(text, 4, RelocKind::Abs32, "shared");
    reloc(data, 0, RelocKind::Abs32, "shared");
    reloc(data, 0, RelocKind::Abs32, "datum");
    Bytes field_text(12, 0);
    field_text[11] = 4;  // the addend is in the field; the loader adds the address
    // An entry holds 0x82 in its top byte with the name length in longwords below, then the name,
    // the common's size in longwords, the number of references and their offsets. For "buf", 10
    // bytes round up to 3 longwords, with 2 references at 2 and 8. A zero longword ends the block.
    // The unused common is listed once, in the text hunk, and "datum" only where it is referenced.
    EXPECT_EQ(write(),
              concat({unit_prog, text_name, longs({0x3E9, 3}), field_text,
                      longs({0x3EF, 0x82000001}), bytes_of("buf"), {0}, longs({3, 2, 2, 8}),
                      longs({0x82000002}), bytes_of("shared"), {0, 0}, longs({1, 1, 4}),
                      longs({0x82000003}), bytes_of("zz_unused"), {0, 0, 0}, longs({1, 0}),
                      longs({0}), hunk_end,
                      data_name, longs({0x3EA, 1}), Bytes(4, 0),
                      longs({0x3EF, 0x82000002}), bytes_of("shared"), {0, 0}, longs({1, 1, 0}),
                      longs({0x82000002}), bytes_of("datum"), {0, 0, 0}, longs({2, 1, 0}),
                      longs({0}), hunk_end}));

    // An unused common alone still makes a code hunk for its block.
    state = PassState{};
    bss.pending = 4;
    declare_common(symbols, "c", 4);
    // The three longwords after the name are the size 1, a reference count of 0 and the zero that
    // ends the block.
    EXPECT_EQ(write(), concat({unit_prog, text_name, longs({0x3E9, 0, 0x3EF, 0x82000001}),
                               bytes_of("c"), {0, 0, 0}, longs({1, 0, 0}), hunk_end, bss_name,
                               longs({0x3EB, 1}), hunk_end}));
}

TEST_F(HunkWriterTest, OtherRelocationsFail) {
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing; each receives
        // the state of its own case and adds one relocation to it.
        void (*add)(PassState&);
        std::string message;
    };
    // An absolute 32-bit reference to a common is the form that can be written. The first three
    // cases each break one part of that: an import, a section as target, and a pc-relative kind.
    // The last has the right form, but its field at 4-7 runs past the 6 bytes of text.
    const Case cases[] = {
        {[](PassState& s) { reloc(s.model.sections.text, 2, RelocKind::Abs32, "ext"); },
         "cannot represent relocation Abs32 at text offset 2"},
        {[](PassState& s) {
             section_reloc(s.model.sections.data, 0, RelocKind::Abs32, SymSection::text());
         },
         "cannot represent relocation Abs32 at data offset 0"},
        {[](PassState& s) { reloc(s.model.sections.text, 0, RelocKind::Pc16, "buf"); },
         "cannot represent relocation Pc16 at text offset 0"},
        {[](PassState& s) { reloc(s.model.sections.text, 4, RelocKind::Abs32, "buf"); },
         "internal: the 4-byte field of a relocation at text offset 4 lies outside the section "
         "(if this was not triggered by a local change, please report the input)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        state = PassState{};
        text.bytes = Bytes(6, 0);
        data.bytes = Bytes(4, 0);
        declare_imported(symbols, "ext");
        declare_common(symbols, "buf", 4);
        c.add(state);
        auto image = write_hunk_object(object(), "prog");
        // Stops here if the write succeeded, since the next line reads error().
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error().message, c.message);
    }
}

TEST_F(HunkWriterTest, WithoutASymbolTable) {
    text.bytes = {0x4E, 0x75};
    data.bytes = {1, 2, 3, 4};
    auto image = write_hunk_object_without_symbols(object(), "prog");
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ(*image, concat({unit_prog, text_name, longs({0x3E9, 1}), {0x4E, 0x75, 0, 0},
                              hunk_end, data_name, longs({0x3EA, 1}), {1, 2, 3, 4}, hunk_end}));
    // A reference to a name the table would hold as a common cannot be
    // written without it.
    text.bytes = Bytes(6, 0);
    declare_common(symbols, "buf", 4);
    reloc(text, 2, RelocKind::Abs32, "buf");
    // The same state first succeeds with the symbol table, so the failure that follows comes from
    // its absence and not from the relocation.
    ASSERT_TRUE(write_hunk_object(object(), "prog").has_value());
    image = write_hunk_object_without_symbols(object(), "prog");
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message, "cannot represent relocation Abs32 at text offset 2");
}

TEST(HunkUnitName, CutBeforeTheFirstDot) {
    struct Case {
        const char* path;
        Dialect dialect;
        const char* unit;
    };
    // Directories are dropped at either kind of slash, then the name ends at its first dot, so
    // "a.b.s" gives "a" and ".hidden" gives an empty name. The Lattice case gives "IN" in place of
    // the file's own name.
    const Case cases[] = {
        {"prog.s", Dialect::Vasm, "prog"},
        {"src/a.b.s", Dialect::Devpac3, "a"},
        {"C:\\SRC\\MAIN.ASM", Dialect::Vasm, "MAIN"},
        {"noext", Dialect::Vasm, "noext"},
        {".hidden", Dialect::Vasm, ""},
        {"dir/prog.s", Dialect::Lattice, "IN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(hunk_unit_name(c.path, c.dialect), c.unit);
    }
}

} // namespace
} // namespace asm_core
