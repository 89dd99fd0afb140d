/*
 * Checks the DRI object writer in its three styles, which differ in the symbol records they keep
 * and in how they code relocations. Each test sets up sections, symbols and relocations in the
 * fixture, and write() or error() serializes that state in the chosen style. parse_dri then splits
 * a successful image into sizes, 14-byte symbol records and relocation words, one word for each
 * 16-bit word of text and data. The state stays in place between writes, so a test can write it
 * again in another style, and it must be reset before an unrelated case.
 */
#include "asm-core/src/object/dri_writer.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/tests/object/object_fixture.hpp"
#include "fs/tests/peer_process.hpp"

namespace asm_core {
namespace {

using object_testing::Bytes;
using object_testing::ObjectFixture;

struct DriRecordView {
    std::string name;
    std::uint16_t type;
    std::uint32_t value;

    friend bool operator==(const DriRecordView&, const DriRecordView&) = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when a record comparison
// fails. The type is shown in hex because it is a set of flag bits.
void PrintTo(const DriRecordView& r, std::ostream* os) {
    *os << "{" << r.name << ", 0x" << std::hex << r.type << ", " << std::dec << r.value << "}";
}

// The parts of a DRI object the tests look at.
struct DriView {
    Bytes bytes;
    std::uint32_t text_size = 0, data_size = 0, bss_size = 0, symbol_size = 0;
    std::vector<DriRecordView> records;
    std::vector<std::uint16_t> words;

    std::uint32_t u32(std::size_t at) const { return fs::load_be32(bytes.data() + at); }
};

// Walks the image in file order: 28 header bytes, text, data, symbol records, then relocation
// words up to the end. The checks here are non-fatal, so parsing goes on after a mismatch, and the
// caller must pass at least 28 bytes.
DriView parse_dri(Bytes bytes) {
    DriView v;
    v.bytes = std::move(bytes);
    EXPECT_EQ(fs::load_be16(v.bytes.data()), 0x601A);
    v.text_size = v.u32(2);
    v.data_size = v.u32(6);
    v.bss_size = v.u32(10);
    v.symbol_size = v.u32(14);
    std::size_t at = 28 + v.text_size + v.data_size;
    for (std::uint32_t i = 0; i < v.symbol_size / 14; ++i, at += 14) {
        std::string name(reinterpret_cast<const char*>(v.bytes.data() + at), 8);
        // The field is padded with NULs but has no terminator when the name fills all 8 bytes, so
        // the cut happens only if a NUL is found.
        name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
        v.records.push_back({name, fs::load_be16(v.bytes.data() + at + 8), v.u32(at + 10)});
    }
    for (; at + 2 <= v.bytes.size(); at += 2) {
        v.words.push_back(fs::load_be16(v.bytes.data() + at));
    }
    // Catches a relocation table that is too short or too long. With 3 bytes of text and 2 of data
    // the count must be (3 + 2 + 1) / 2 = 3.
    EXPECT_EQ(v.words.size(), (v.text_size + v.data_size + 1) / 2);
    return v;
}

using Words = std::vector<std::uint16_t>;

class DriWriterTest : public ObjectFixture {
protected:
    // Serializes the current fixture state and parses the result. A writer error is recorded as a
    // failure together with its message.
    DriView write(DriStyle style = DriStyle::Generic) {
        auto image = write_dri_object(object(), style);
        EXPECT_TRUE(image.has_value()) << image.error().message;
        // After an error, 28 zero bytes stand in for the image, so parse_dri can read a whole
        // header, finds all sizes zero and returns without records or words.
        return parse_dri(image.value_or(Bytes(28, 0)));
    }

    // The counterpart of write() for states that must be refused. If the writer succeeds after
    // all, the failure is recorded and an empty string returned, as there is no error to read.
    std::string error(DriStyle style = DriStyle::Generic) {
        auto image = write_dri_object(object(), style);
        EXPECT_FALSE(image.has_value());
        return image.has_value() ? std::string() : image.error().message;
    }
};

constexpr DriStyle all_styles[] = {DriStyle::Generic, DriStyle::Alcyon, DriStyle::Madmac};

TEST_F(DriWriterTest, TextLongwordAgainstTextInEachStyle) {
    text.bytes = {0x4E, 0x75, 0, 0, 0, 0};
    section_reloc(text, 2, RelocKind::Abs32, SymSection::text());
    auto image = write_dri_object(object(), DriStyle::Generic);
    ASSERT_TRUE(image.has_value());
    // Written out in full, so this does not depend on parse_dri. The words stand for bytes 0, 2
    // and 4 of the text: nothing, then 5 for the upper half of a relocated longword, then the code
    // for its target.
    EXPECT_EQ(*image, object_testing::concat({{0x60, 0x1A, 0, 0, 0, 6},
                                              Bytes(22, 0),
                                              {0x4E, 0x75, 0, 0, 0, 0},
                                              {0, 0, 0, 5, 0, 1}}));
    text.extra_offsets = {0};  // the instruction starts at 0
    // Only Alcyon turns the instruction start into a 7. Alcyon and Madmac name the text section
    // with 2, where Generic writes 1.
    EXPECT_EQ(write(DriStyle::Alcyon).words, (Words{7, 5, 2}));
    EXPECT_EQ(write(DriStyle::Madmac).words, (Words{0, 5, 2}));
    EXPECT_EQ(write(DriStyle::Generic).words, (Words{0, 5, 1}));
}

TEST_F(DriWriterTest, SizesAndTheWordsOfData) {
    // Odd text: the data words start at word T / 2, and W rounds up.
    text.bytes = {1, 2, 3};
    data.bytes = {0, 0};
    bss.pending = 12;
    declare_imported(symbols, "ext");
    reloc(data, 0, RelocKind::Pc16, "ext");
    DriView v = write();
    EXPECT_EQ(v.text_size, 3u);
    EXPECT_EQ(v.data_size, 2u);
    EXPECT_EQ(v.bss_size, 12u);
    // With T = 3 the data relocation lands in word 3 / 2 = 1. Its value 6 is the PC-relative code
    // with external number 0 in the bits above.
    EXPECT_EQ(v.words, (Words{0, 6, 0}));

    // Pending reserve counts as zero bytes of the image.
    state = PassState{};
    text.bytes = {0x4E, 0x71};
    // The two reserved bytes make T = 4, which moves the data to image offset 28 + 4 and its
    // relocation to word 2.
    text.pending = 2;
    data.bytes = {1, 2, 3, 4};
    section_reloc(data, 0, RelocKind::Abs32, SymSection::text());
    for (DriStyle style : all_styles) {
        SCOPED_TRACE(static_cast<int>(style));
        v = write(style);
        // The data bytes 1 to 4 are gone because the writer stores the target address, here text +
        // 0, over the longword field.
        EXPECT_EQ(Bytes(v.bytes.begin() + 28, v.bytes.begin() + 36),
                  (Bytes{0x4E, 0x71, 0, 0, 0, 0, 0, 0}));
        const std::uint16_t code = style == DriStyle::Generic ? 1 : 2;
        EXPECT_EQ(v.words, (Words{0, 0, 5, code}));
    }
}

TEST_F(DriWriterTest, SectionLongwordsHoldAddressesInTheObjectsOwnLayout) {
    // The linker reads a stored value below T as text, below T + D as data,
    // beyond as bss: a target in data or bss is offset by the sections before.
    struct Case {
        SymSection target;
        std::int32_t addend;
        std::uint32_t stored;
    };
    // Here T = 4 and D = 8. Data + 2 is stored as 4 + 2 = 6, and bss + 8 as 4 + 8 + 8 = 20.
    const Case cases[] = {
        {SymSection::text(), 2, 2},
        {SymSection::data(), 2, 6},
        {SymSection::bss(), 8, 4 + 8 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        state = PassState{};
        text.bytes = {0, 0, 0, 0};
        data.bytes = Bytes(8, 0);
        bss.pending = 16;
        section_reloc(data, 0, RelocKind::Abs32, c.target, c.addend);
        DriView v = write();
        EXPECT_EQ(v.u32(28 + 4), c.stored);
        // The code is 1 for all three targets, so in this style only the stored value tells the
        // sections apart.
        EXPECT_EQ(v.words, (Words{0, 0, 5, 1, 0, 0}));
    }
}

TEST_F(DriWriterTest, ExternalsAreNumberedByTheirRecords) {
    text.bytes = Bytes(12, 0);
    declare_imported(symbols, "first");
    declare_imported(symbols, "second");
    exported_label("start", 0);
    reloc(text, 0, RelocKind::Abs32, "first");
    reloc(text, 4, RelocKind::Abs32, "second");
    reloc(text, 8, RelocKind::Abs32, "first");
    DriView v = write();
    EXPECT_EQ(v.records, (std::vector<DriRecordView>{
                             {"first", 0x8800, 0}, {"second", 0x8800, 0}, {"start", 0xA200, 0}}));
    // An external longword is 5 followed by 4 + 8 * number: "first" is number 0 and gives 4,
    // "second" is number 1 and gives 12. Repeated references reuse the number.
    EXPECT_EQ(v.words, (Words{5, 4, 5, 12, 5, 4}));

    // A name only a relocation knows is an external too.
    reloc(text, 8, RelocKind::Abs32, "later");
    // Removes the earlier relocation against "first" at offset 8, so that "later" is the only one
    // left for that field.
    text.relocs.erase(text.relocs.begin() + 2);
    v = write(DriStyle::Alcyon);
    EXPECT_EQ(v.records.back(), (DriRecordView{"start", 0xA200, 0}));
    // The new external joins the others ahead of "start" and gets number 2, hence the word 4 + 8 *
    // 2 = 20 below. Alcyon also sets 0x2000 on externals, which turns 0x8800 into 0xA800.
    EXPECT_EQ(v.records[2], (DriRecordView{"later", 0xA800, 0}));
    EXPECT_EQ(v.words, (Words{5, 4, 5, 12, 5, 20}));
}

TEST_F(DriWriterTest, MadmacNumbersExternalsByRecordAndKeepsLocals) {
    text.bytes = Bytes(8, 0);
    label("main", 0);
    // The stored name of a local label includes the label it belongs to. Madmac writes only the
    // part from the dot on.
    label("main .loop", 4);
    declare_imported(symbols, "ext");
    reloc(text, 2, RelocKind::Abs32, "ext");
    DriView v = write(DriStyle::Madmac);
    EXPECT_EQ(v.records, (std::vector<DriRecordView>{
                             {"main", 0x8200, 0}, {".loop", 0x8200, 4}, {"ext", 0x8800, 0}}));
    // "ext" is the only external but the third record, so Madmac gives it number 2.
    EXPECT_EQ(v.words, (Words{0, 5, 4 + 8 * 2, 0}));
    // Generic writes neither local; Alcyon keeps the stored name's first 8 bytes.
    EXPECT_EQ(write(DriStyle::Generic).records, (std::vector<DriRecordView>{{"ext", 0x8800, 0}}));
    // Index 2 because Alcyon puts the external before the two labels.
    EXPECT_EQ(write(DriStyle::Alcyon).records[2].name, "main .lo");
}

TEST_F(DriWriterTest, RecordTypesByStyle) {
    struct Case {
        std::string name;
        std::function<void(SymbolTable&)> define;
        std::uint16_t generic, alcyon, madmac;  // 0: no record in that style
        std::uint32_t value;
    };
    // The flag bits can be read off by comparing rows: 0x2000 is added for an exported name,
    // 0x4000 marks an equate, and 0x0400 and 0x0100 stand for data and bss. "plain" and "used"
    // differ only in the noted reference, and that alone makes Madmac keep the equate.
    const Case cases[] = {
        {"equ",
         [](SymbolTable& t) {
             define_absolute_symbol_str(t, "equ", 7, 0, 0);
             declare_exported(t, "equ");
         },
         0xE000, 0xE000, 0xE000, 7},
        {"plain", [](SymbolTable& t) { define_absolute_symbol_str(t, "plain", 7, 0, 0); },
         0, 0xC000, 0, 7},
        {"used",
         [](SymbolTable& t) {
             define_absolute_symbol_str(t, "used", 7, 0, 0);
             note_symbol_reference(t, "used");
         },
         0, 0xC000, 0xC000, 7},
        {"regs", [](SymbolTable& t) { define_register_list_symbol(t, "regs", 0x0003, 0, 0); },
         0, 0xC020, 0xC020, static_cast<std::uint32_t>(reverse_register_mask(3))},
        {"field",
         [](SymbolTable& t) {
             define_absolute_symbol_str(t, "field", 4, 0, 0);
             // Membership in an offset block drops the equate bit, so the type is 0x8000 and not
             // 0xC000.
             lookup_symbol(t, "field")->in_offset_block = true;
         },
         0, 0x8000, 0x8000, 4},
        {"dat",
         [](SymbolTable& t) {
             define_symbol_str(t, "dat", 2, SymSection::data(), 0, 0);
             declare_exported(t, "dat");
         },
         0xA400, 0xA400, 0xA400, 2},
        {"buf", [](SymbolTable& t) { define_symbol_str(t, "buf", 6, SymSection::bss(), 0, 0); },
         0, 0x8100, 0x8100, 6},
        {"ext", [](SymbolTable& t) { declare_imported(t, "ext"); },
         0x8800, 0xA800, 0x8800, 0},
        {"comm", [](SymbolTable& t) { declare_common(t, "comm", 256); },
         0x8800, 0x8800, 0xA800, 256},
    };
    for (const Case& c : cases) {
        for (DriStyle style : all_styles) {
            SCOPED_TRACE(c.name + " style " + std::to_string(static_cast<int>(style)));
            // Without the reset, the symbols of the previous round would add records, and each
            // comparison expects exactly one or none.
            state = PassState{};
            c.define(symbols);
            const std::uint16_t type = style == DriStyle::Generic  ? c.generic
                                       : style == DriStyle::Alcyon ? c.alcyon
                                                                   : c.madmac;
            DriView v = write(style);
            if (type == 0) {
                EXPECT_TRUE(v.records.empty());
            } else {
                EXPECT_EQ(v.records, (std::vector<DriRecordView>{{c.name, type, c.value}}));
            }
        }
    }
}

TEST_F(DriWriterTest, CommonRecordAndItsReferences) {
    text.bytes = Bytes(12, 0);
    declare_imported(symbols, "ext");
    declare_common(symbols, "buf", 256);
    reloc(text, 0, RelocKind::Abs32, "ext");
    reloc(text, 4, RelocKind::Abs32, "buf");
    reloc(text, 8, RelocKind::Abs32, "buf", 4);
    DriView v = write();
    // The common came first in discovery order.
    EXPECT_EQ(v.records, (std::vector<DriRecordView>{{"buf", 0x8800, 256}, {"ext", 0x8800, 0}}));
    // "buf" was declared second but is record 0, so its references give 4 and the one to "ext"
    // gives 4 + 8 = 12. The addend of the last reference does not change its word.
    EXPECT_EQ(v.words, (Words{5, 12, 5, 4, 5, 4}));
    EXPECT_EQ(v.u32(28 + 8), 4u);  // the addend is in the field
}

TEST_F(DriWriterTest, PcRelativeWordNamesTheRecord) {
    // The field at offset 2 starts as 0xFFFF, so reading 0 there later shows that the writer
    // replaced it with the addend.
    text.bytes = {0x61, 0x00, 0xFF, 0xFF, 0x4E, 0x75};
    declare_imported(symbols, "ext");
    declare_imported(symbols, "other");
    reloc(text, 2, RelocKind::Pc16, "ext");
    reloc(text, 4, RelocKind::Abs32, "other");
    // The longword at offset 4 needs bytes 4 to 7. Growing the text after adding the relocation is
    // fine because the object is only built in write().
    text.bytes.resize(8, 0);
    DriView v = write();
    EXPECT_EQ(v.words, (Words{0, 6, 5, 12}));
    EXPECT_EQ(fs::load_be16(v.bytes.data() + 28 + 2), 0);  // the addend, 0

    state = PassState{};
    text.bytes = Bytes(4, 0);
    declare_imported(symbols, "a");
    declare_imported(symbols, "b");
    reloc(text, 2, RelocKind::Pc16, "b", -2);
    v = write(DriStyle::Madmac);
    // "b" is record 1 although "a" is never referenced, which gives (1 << 3) | 6 = 14.
    EXPECT_EQ(v.words, (Words{0, (1 << 3) | 6}));
    EXPECT_EQ(fs::load_be16(v.bytes.data() + 28 + 2), 0xFFFE);
}

// Each case adds one relocation to 4 bytes of text and 4 of data. All three styles must refuse it
// with the same message, so the refusal does not depend on how a style numbers its records.
TEST_F(DriWriterTest, RelocationsWithoutAnEncodingFail) {
    struct Case {
        const char* what;
        std::function<void(PassState&)> add;
        std::string message;
    };
    const Case cases[] = {
        {"pc32", [](PassState& s) { reloc(s.model.sections.text, 0, RelocKind::Pc32, "ext"); },
         "relocation Pc32 has no DRI encoding"},
        {"abs16", [](PassState& s) { reloc(s.model.sections.text, 0, RelocKind::Abs16, "ext"); },
         "relocation Abs16 has no DRI encoding"},
        {"abs8", [](PassState& s) { reloc(s.model.sections.data, 1, RelocKind::Abs8, "ext"); },
         "relocation Abs8 has no DRI encoding"},
        {"pc8", [](PassState& s) { reloc(s.model.sections.text, 1, RelocKind::Pc8, "ext"); },
         "relocation Pc8 has no DRI encoding"},
        {"gstlink",
         [](PassState& s) { reloc(s.model.sections.text, 0, RelocKind::GstLink, "ext"); },
         "relocation GstLink has no DRI encoding"},
        {"sub16", [](PassState& s) { reloc(s.model.sections.text, 0, RelocKind::Sub16, "ext"); },
         "relocation Sub16 has no DRI encoding"},
        {"pc16 to a section",
         [](PassState& s) {
             section_reloc(s.model.sections.text, 0, RelocKind::Pc16, SymSection::data());
         },
         "relocation Pc16 has no DRI encoding"},
        {"longword to a named section",
         [](PassState& s) {
             section_reloc(s.model.sections.text, 0, RelocKind::Abs32, SymSection::named(0));
         },
         "relocation Abs32 has no DRI encoding"},
        {"field past the section",
         [](PassState& s) {
             // Four bytes from offset 2 would end at 6, past the 4 bytes of data.
             section_reloc(s.model.sections.data, 2, RelocKind::Abs32, SymSection::text());
         },
         "internal: the 4-byte field of a relocation at data offset 2 lies outside the section (if "
         "this was not triggered by a local change, please report the input)"},
    };
    for (const Case& c : cases) {
        for (DriStyle style : all_styles) {
            SCOPED_TRACE(std::string(c.what) + " style " + std::to_string(static_cast<int>(style)));
            state = PassState{};
            text.bytes = Bytes(4, 0);
            data.bytes = Bytes(4, 0);
            c.add(state);
            EXPECT_EQ(error(style), c.message);
        }
    }
}

TEST_F(DriWriterTest, ReferencesByNameNeedARecordOfTheRightKind) {
    // Generic writes no record for a local label, so a PC-relative word
    // cannot name it.
    text.bytes = Bytes(4, 0);
    label("local", 0, SymSection::data());
    reloc(text, 2, RelocKind::Pc16, "local");
    EXPECT_EQ(error(DriStyle::Generic), "relocation Pc16 has no DRI encoding");
    // Alcyon does write a record for the label. A PC-relative word uses the record number, here 0,
    // so a symbol defined in this object can be named.
    EXPECT_EQ(write(DriStyle::Alcyon).words, (Words{0, 6}));

    // A longword names externals by their number among the externals; a
    // symbol defined here has none (Madmac numbers every record).
    state = PassState{};
    text.bytes = Bytes(4, 0);
    exported_label("here", 0);
    reloc(text, 0, RelocKind::Abs32, "here");
    EXPECT_EQ(error(DriStyle::Generic), "relocation Abs32 has no DRI encoding");
    EXPECT_EQ(error(DriStyle::Alcyon), "relocation Abs32 has no DRI encoding");
    EXPECT_EQ(write(DriStyle::Madmac).words, (Words{5, 4}));
}

TEST_F(DriWriterTest, NumbersBeyondThirteenBitsFail) {
    text.bytes = Bytes(4, 0);
    // Creates 8193 externals, numbered 0 to 8192. Starting the suffix at 100000 keeps all names at
    // 7 characters, within the 8-byte name field, and lets the number be read from the name.
    for (int i = 0; i <= 8192; ++i) {
        declare_imported(symbols, "x" + std::to_string(100000 + i));
    }
    reloc(text, 0, RelocKind::Abs32, "x108191");  // external 8191 still fits
    // The number sits above three code bits in a 16-bit word. 4 + 8 * 8191 = 65532 still fits,
    // while 8 * 8192 = 65536 does not.
    EXPECT_EQ(write().words, (Words{5, static_cast<std::uint16_t>(4 + 8 * 8191)}));
    text.relocs.clear();
    reloc(text, 0, RelocKind::Abs32, "x108192");
    EXPECT_EQ(error(), "relocation Abs32 has no DRI encoding");
    text.relocs.clear();
    reloc(text, 2, RelocKind::Pc16, "x108192");
    EXPECT_EQ(error(), "relocation Pc16 has no DRI encoding");
}

TEST_F(DriWriterTest, AlcyonMarksAbsoluteLongwordsAndChecksTheTable) {
    text.bytes = {0x4E, 0xB9, 0, 0, 0, 0, 0x4E, 0x75};
    // Offsets 0 and 6 mark instruction starts and the long offsets mark absolute longwords. Both
    // kinds of mark show up only in Alcyon output, as the Generic words below confirm.
    text.extra_offsets = {0, 6};
    text.long_offsets = {2};
    data.bytes = Bytes(6, 0);
    data.long_offsets = {0};
    declare_imported(symbols, "ext");
    reloc(text, 2, RelocKind::Abs32, "ext");  // a relocation overrides the mark
    // Word by word: 7 at the first instruction, 5 and 4 for the relocation against "ext", 7 at the
    // second instruction, then 5 and 0 for the marked longword in data, which has no relocation,
    // and 0 for the rest.
    EXPECT_EQ(write(DriStyle::Alcyon).words, (Words{7, 5, 4, 7, 5, 0, 0}));
    EXPECT_EQ(write(DriStyle::Generic).words, (Words{0, 5, 4, 0, 0, 0, 0}));

    // Offset 4 in data is 8 + 4 = 12 in the image. The longword would need bytes up to 16, but
    // text and data end at 14. The message counts from the start of text, not of data.
    data.long_offsets = {4};
    EXPECT_EQ(error(DriStyle::Alcyon),
              "relocated longword at byte offset 12 does not fit the relocation table");
    data.long_offsets.clear();
    text.long_offsets = {6};
    // With the data gone the table has four words, and a longword at offset 6 would need a fifth.
    data.bytes.clear();
    EXPECT_EQ(error(DriStyle::Alcyon),
              "relocated longword at byte offset 6 does not fit the relocation table");
}

TEST(DriStyleForDialect, FollowsTheToolFamilies) {
    EXPECT_EQ(dri_style_for_dialect(Dialect::Madmac), DriStyle::Madmac);
    // Rmac does not share Madmac's style: it gets Generic, like Vasm.
    EXPECT_EQ(dri_style_for_dialect(Dialect::Rmac), DriStyle::Generic);
    EXPECT_EQ(dri_style_for_dialect(Dialect::Vasm), DriStyle::Generic);
    for (Dialect d : {Dialect::Alcyon, Dialect::Sozobon, Dialect::Josy}) {
        EXPECT_EQ(dri_style_for_dialect(d), DriStyle::Alcyon);
    }
}

// The symbol table as the hatari tools read it.
TEST_F(DriWriterTest, SymbolListerSeesTheSectionsOfExportedLabels) {
    // The peer program is optional, so a machine without it skips this test instead of failing it.
    if (fs::testing::find_on_path("gst2ascii").empty()) {
        GTEST_SKIP() << "gst2ascii is not installed (package hatari); skipping the peer check";
    }
    fs::testing::ScratchDir dir;
    text.bytes = {0x4E, 0x71, 0x4E, 0x75};
    data.bytes = {0, 0, 0, 1};
    bss.pending = 8;
    // All three labels are exported because Generic writes no records for local ones.
    exported_label("start", 2);
    exported_label("table", 0, SymSection::data());
    exported_label("buffer", 4, SymSection::bss());
    auto image = write_dri_object(object(), DriStyle::Generic);
    ASSERT_TRUE(image.has_value());
    dir.write("a.o", std::string(image->begin(), image->end()));
    auto run = fs::testing::run_peer({"gst2ascii", dir / "a.o"}, dir);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // Looks only for the section letter and the name, so the addresses and the layout of the
    // listing are left open.
    for (const char* line : {" T start", " D table", " B buffer"}) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
}

} // namespace
} // namespace asm_core
