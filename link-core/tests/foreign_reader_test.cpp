/*
 * Tests that objects in older container formats link as their ELF form does. The first half
 * assembles DRI and a.out files by hand from small image builders, runs them through the linker's
 * readers, and checks the sections, symbols, relocations and exact diagnostic texts. The second
 * half builds an assembly-side object, writes it in a foreign container, links it with a plain ELF
 * object either directly or after conversion to ELF, and compares the image byte for byte with an
 * all-ELF reference link. A last table feeds damaged or unsupported containers to three readers
 * and expects one error and no object for each.
 */
#include "link-core/src/aout_reader.hpp"
#include "link-core/src/dri_reader.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/object/aout_object.hpp"
#include "asm-core/src/object/dri_writer.hpp"
#include "asm-core/src/object/gst_to_elf.hpp"
#include "asm-core/src/object/gst_writer.hpp"
#include "asm-core/src/object/hunk_writer.hpp"
#include "asm-core/src/object/lout_writer.hpp"
#include "asm-core/src/object/purec_object.hpp"
#include "asm-core/src/object/seka_writer.hpp"
#include "fs/src/big_endian.hpp"
#include "link-core/src/elf_reader.hpp"
#include "link-core/src/hunk_reader.hpp"
#include "link-core/src/lout_reader.hpp"
#include "link-core/src/seka_reader.hpp"
#include "link-core/src/link_driver.hpp"
#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;
using asm_core::RelocKind;
using asm_core::SymSection;

// Renders the whole list in order, so comparing it with an expected vector also catches a
// diagnostic that is missing, extra or out of sequence.
std::vector<std::string> foreign_texts(const LinkDiagnostics& list) {
    std::vector<std::string> out;
    for (const LinkDiagnostic& d : list) out.push_back(link_diagnostic_text(d));
    return out;
}

// A DRI object put together field by field.
struct DriImage {
    Bytes text;
    Bytes data;
    std::uint32_t bss = 0;
    Bytes records;
    // Entry i describes the word at offset 2 * i of text followed directly by data. A longword at
    // text offset 2 therefore takes entries 1 and 2.
    std::vector<std::uint16_t> words;
    std::optional<std::uint32_t> symbol_size;  // the stored size, when not the records' length

    // Appends one 14-byte record: eight bytes of name, the type at 8 and the value at 10, both
    // big-endian. A shorter name is padded with zeros and a longer one is cut to eight characters.
    // Returns the image so that calls can be chained; the order of the calls sets the record
    // numbers that relocation words refer to.
    DriImage& record(std::string_view name, std::uint16_t type, std::uint32_t value) {
        Bytes r(14, 0);
        std::copy(name.begin(), name.begin() + std::min<std::size_t>(name.size(), 8), r.begin());
        fs::store_be16(r.data() + 8, type);
        fs::store_be32(r.data() + 10, value);
        records.insert(records.end(), r.begin(), r.end());
        return *this;
    }
    // Takes a record as raw bytes, for entries whose type field holds arbitrary data. The length
    // is not checked here, so the caller must pass exactly 14 bytes or the records after it shift.
    DriImage& raw_record(const Bytes& r) {
        records.insert(records.end(), r.begin(), r.end());
        return *this;
    }
    // Lays the file out as header, text, data, symbol records and relocation words, in that order.
    // The image itself is not changed, so a test can alter one field and call this again.
    Bytes bytes() const {
        Bytes out{0x60, 0x1A};
        fs::append_be32(out, static_cast<std::uint32_t>(text.size()));
        fs::append_be32(out, static_cast<std::uint32_t>(data.size()));
        fs::append_be32(out, bss);
        fs::append_be32(out, symbol_size.value_or(static_cast<std::uint32_t>(records.size())));
        // The magic and four longwords fill 18 bytes; the remaining ten header bytes are zero, so
        // text starts at offset 28.
        out.resize(28, 0);
        out.insert(out.end(), text.begin(), text.end());
        out.insert(out.end(), data.begin(), data.end());
        out.insert(out.end(), records.begin(), records.end());
        std::vector<std::uint16_t> all = words;
        // Brings the table to one entry for each word of text and data. Entries a test leaves out
        // become 0, meaning no relocation, and entries beyond the sections are dropped. Six bytes
        // of text and two of data give four entries.
        all.resize((text.size() + data.size()) / 2, 0);
        for (std::uint16_t w : all) fs::append_be16(out, w);
        return out;
    }
};

DriImage dri_image(Bytes text, Bytes data = {}, std::uint32_t bss = 0) {
    DriImage image;
    image.text = std::move(text);
    image.data = std::move(data);
    image.bss = bss;
    return image;
}

// Keeps the input alive: the object's names are views into it.
struct ForeignReadResult {
    // Held through a pointer so that returning or copying the result leaves the bytes at the same
    // address, where the views in the object still point.
    std::shared_ptr<const Bytes> input;
    std::optional<LinkObject> object;
    std::vector<std::string> messages;
};

ForeignReadResult read_dri(const Bytes& bytes) {
    LinkDiagnostics diagnostics;
    ForeignReadResult result;
    result.input = std::make_shared<const Bytes>(bytes);
    // Reads the stored copy and not the parameter: callers often pass a temporary, which would be
    // gone by the time they look at a symbol name.
    result.object = read_dri_object(*result.input, "x.o", diagnostics);
    result.messages = foreign_texts(diagnostics);
    return result;
}

ForeignReadResult read_aout(const Bytes& bytes) {
    LinkDiagnostics diagnostics;
    ForeignReadResult result;
    result.input = std::make_shared<const Bytes>(bytes);
    result.object = read_aout_object(*result.input, "x.o", diagnostics);
    result.messages = foreign_texts(diagnostics);
    return result;
}

TEST(DriReader, HeaderAndSizeErrors) {
    struct DriHeaderCase {
        const char* what;
        Bytes bytes;
        std::string message;
    };
    // The complete file is 28 header bytes, 4 of text and 4 of relocation words, 36 in all.
    // Dropping one byte leaves the sections whole and cuts only the table, which gives the "need
    // 36, have 35" message.
    Bytes short_relocs = dri_image({0x4E, 0x75, 0x4E, 0x75}).bytes();
    short_relocs.pop_back();
    Bytes short_sections = dri_image({0x4E, 0x75, 0x4E, 0x75}).bytes();
    // Header and text need 32 bytes, so 31 cuts into the text itself and the section check must
    // answer before the relocation check.
    short_sections.resize(31);
    const DriHeaderCase cases[] = {
        {"27 bytes", [] { Bytes b(27, 0); b[0] = 0x60; b[1] = 0x1A; return b; }(),
         "x.o: error: DRI file too short"},
        {"magic", [] { Bytes b = DriImage{}.bytes(); b[1] = 0x1B; return b; }(),
         "x.o: error: not a DRI object (magic 0x601b)"},
        {"sections", short_sections, "x.o: error: DRI sections exceed file size (need 32, have 31)"},
        {"relocation words", short_relocs,
         "x.o: error: DRI reloc table out of bounds (need 36, have 35)"},
    };
    // Each row must give no object and exactly one message, so a failed check may not be followed
    // by complaints from later ones.
    for (const DriHeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ForeignReadResult result = read_dri(c.bytes);
        EXPECT_FALSE(result.object);
        EXPECT_EQ(result.messages, std::vector<std::string>{c.message});
    }
}

TEST(DriReader, SymbolRecords) {
    // Text and data are two bytes each and bss is four. One relocation word per section word is
    // still written, both zero.
    DriImage image = dri_image({0x4E, 0x75}, {0, 0}, 4);
    image.record("ext", 0x8800, 0)
        .record("start", 0xA200, 0)
        .record("tab", 0x8400, 2)
        .record("buf", 0x8100, 6)
        .record("equ", 0xC000, 99)
        .record("mark", 0x8000, 7);
    const ForeignReadResult result = read_dri(image.bytes());
    ASSERT_TRUE(result.object);
    const LinkObject& o = *result.object;
    ASSERT_EQ(o.sections.size(), 3u);
    // Text follows the 28-byte header and data follows the two text bytes, hence file offsets 28
    // and 30.
    EXPECT_EQ(o.sections[0].name, ".text");
    EXPECT_EQ(o.sections[0].file_offset, 28u);
    EXPECT_EQ(o.sections[1].file_offset, 30u);
    EXPECT_EQ(o.sections[2].size, 4u);
    // Symbols 0 to 2 stand for the three sections, so record n becomes symbol n + 3 here, and six
    // records make nine symbols.
    ASSERT_EQ(o.symbols.size(), 9u);
    EXPECT_EQ(o.symbols[3].kind, LinkSymbolKind::Undefined);
    EXPECT_EQ(o.symbols[3].binding, SymbolBinding::Global);
    EXPECT_EQ(o.symbols[4].section, 0);
    EXPECT_EQ(o.symbols[4].binding, SymbolBinding::Global);
    EXPECT_EQ(o.symbols[5].section, 1);
    EXPECT_EQ(o.symbols[5].binding, SymbolBinding::Local);
    EXPECT_EQ(o.symbols[6].section, 2);
    // The value stays as the record stores it. The a.out reader, by contrast, subtracts the sizes
    // of the sections in front.
    EXPECT_EQ(o.symbols[6].value, 6u);
    EXPECT_EQ(o.symbols[7].kind, LinkSymbolKind::Absolute);
    // Types 0xC000 and 0x8000 both carry plain numbers but are kept apart as two kinds of absolute
    // symbol.
    EXPECT_EQ(o.symbols[8].kind, LinkSymbolKind::AbsoluteData);

    DriImage ragged;
    ragged.record("a", 0x8200, 0).record("b", 0x8200, 0).record("c", 0x8200, 0);
    // Three records take 42 bytes, but the header claims 30. That covers two whole records and two
    // bytes over, so the reader warns, keeps two symbols and still returns the object: three
    // section symbols plus two make five.
    ragged.symbol_size = 30;
    const ForeignReadResult two = read_dri(ragged.bytes());
    ASSERT_TRUE(two.object);
    EXPECT_EQ(two.messages,
              std::vector<std::string>{"x.o: warning: DRI sym_size 30 not a multiple of 14; truncated"});
    EXPECT_EQ(two.object->symbols.size(), 5u);
}

TEST(DriReader, LongNameRunsAreSkipped) {
    // Records 1 and 2 continue "longname" and make no symbols of their own. Both have a type field
    // with the top bit clear: 0x7878 from the filler bytes, and 0. The six records therefore give
    // four named symbols after the three section symbols.
    DriImage image = dri_image({0x4E, 0x75, 0, 0});
    image.record("longname", 0x8048, 0)
        .raw_record(Bytes(14, 'x'))
        .record("ABCD", 0, 0)
        .record("next", 0xA200, 2)
        .record("other", 0x8248, 0)
        .record("stop", 0x8200, 0);  // a set top bit ends the run unconsumed
    // The number sits above the low three bits: 0x16 is 2 * 8 + 6. As the second entry it applies
    // to the word at text offset 2. Pointing at a skipped record must refuse the whole object,
    // since no symbol stands behind that number.
    image.words = {0, 0x0016};       // PC-relative to record 2, a continuation record
    const ForeignReadResult bad = read_dri(image.bytes());
    EXPECT_FALSE(bad.object);
    EXPECT_EQ(bad.messages, std::vector<std::string>{
                                "x.o: error: DRI PC-relative relocation references invalid symbol record"});

    // 0x1E is 3 * 8 + 6. Relocations count every record, skipped ones included, while symbols do
    // not, so record 3 maps to symbol 4, "next". Adding 3 to the record number would give symbol
    // 6, "stop".
    image.words = {0, 0x001E};  // record 3
    const ForeignReadResult result = read_dri(image.bytes());
    ASSERT_TRUE(result.object);
    const auto& symbols = result.object->symbols;
    ASSERT_EQ(symbols.size(), 7u);
    // The name stays at the eight characters of the first record; text from the continuation
    // records is not joined to it.
    EXPECT_EQ(symbols[3].name, "longname");
    EXPECT_EQ(symbols[4].name, "next");
    EXPECT_EQ(symbols[4].value, 2u);
    EXPECT_EQ(symbols[5].name, "other");
    EXPECT_EQ(symbols[6].name, "stop");
    ASSERT_EQ(result.object->relocs.size(), 1u);
    EXPECT_EQ(result.object->relocs[0].kind, RelocType::Pc16);
    EXPECT_EQ(result.object->relocs[0].symbol, 4u);
    EXPECT_EQ(result.object->relocs[0].offset, 2u);
}

// Checks how the second relocation word of a longword picks the target. For codes 1 to 3 the
// stored value decides the section and the code does not; a code with 4 in its low three bits
// names an external by number.
TEST(DriReader, LongwordRelocations) {
    struct DriLongCase {
        const char* what;
        std::uint16_t code;
        std::uint32_t stored;
        std::optional<std::uint32_t> symbol;  // none: no relocation
        std::int32_t addend = 0;
    };
    // T = 8, D = 8, B = 8; the longword sits at text 2.
    const DriLongCase cases[] = {
        {"data by range", 2, 8 + 6, 1, 6},
        {"text by range", 1, 4, 0, 4},
        {"code 3 reads like 1 and 2", 3, 8 + 8 + 4, 2, 4},
        {"absolute longword", 0, 5, std::nullopt},
        {"first external", 4, 0, 3},
        {"second external", 12, 0, 4},
    };
    for (const DriLongCase& c : cases) {
        SCOPED_TRACE(c.what);
        DriImage image = dri_image({0x4E, 0x71, 0, 0, 0, 0, 0x4E, 0x75}, Bytes(8, 0), 8);
        fs::store_be32(image.text.data() + 2, c.stored);
        image.record("one", 0x8800, 0).record("two", 0x8800, 0);
        // The 5 at text offset 2 marks the upper half of a longword, and the code under test
        // belongs to its lower half at offset 4. The reader must combine both entries into a
        // single relocation at offset 2.
        image.words = {0, 5, c.code};
        const ForeignReadResult result = read_dri(image.bytes());
        ASSERT_TRUE(result.object);
        const auto& relocs = result.object->relocs;
        // With code 0 the longword is a plain number. No relocation may appear, even though the
        // stored 5 would also be a valid text offset.
        if (!c.symbol) {
            EXPECT_TRUE(relocs.empty());
            continue;
        }
        ASSERT_EQ(relocs.size(), 1u);
        EXPECT_EQ(relocs[0].kind, RelocType::Abs32);
        EXPECT_EQ(relocs[0].section, 0);
        EXPECT_EQ(relocs[0].offset, 2u);
        EXPECT_EQ(relocs[0].symbol, *c.symbol);
        EXPECT_EQ(relocs[0].addend, c.addend);
    }

    // Code 12 asks for external 1, counted from 0, but the file declares only external 0. The
    // reader refuses the object instead of dropping the relocation.
    DriImage past = dri_image({0, 0, 0, 0});
    past.record("one", 0x8800, 0);
    past.words = {5, 12};
    const ForeignReadResult bad = read_dri(past.bytes());
    EXPECT_FALSE(bad.object);
    EXPECT_EQ(bad.messages,
              std::vector<std::string>{"x.o: error: DRI relocation references invalid external 1"});
}

// An a.out object put together field by field.
struct AoutImage {
    Bytes magic{0x00, 0x01, 0x01, 0x07};
    Bytes text;
    Bytes data;
    std::uint32_t bss = 0;
    Bytes text_relocs;
    Bytes data_relocs;
    Bytes symbols;
    // The table opens with its own length, and that length counts these four bytes, so an empty
    // table holds 4 and the first name starts at offset 4.
    Bytes strings{0, 0, 0, 4};

    // Appends a 12-byte entry: name offset, type, three zero bytes and value. The offset is the
    // table's size before the name is added, and the length at the front is rewritten afterwards.
    // Adding "start" to an empty table gives offset 4 and a new length of 10.
    AoutImage& symbol(std::string_view name, std::uint8_t type, std::uint32_t value) {
        fs::append_be32(symbols, static_cast<std::uint32_t>(strings.size()));
        symbols.push_back(type);
        symbols.push_back(0);
        fs::append_be16(symbols, 0);
        fs::append_be32(symbols, value);
        strings.insert(strings.end(), name.begin(), name.end());
        strings.push_back(0);
        fs::store_be32(strings.data(), static_cast<std::uint32_t>(strings.size()));
        return *this;
    }
    // The second longword holds the number in its upper 24 bits and the flags in the low byte.
    // Number 1 with flags 0xB0 becomes 0x000001B0. With flag 0x10 the number is a symbol index,
    // and without it a segment type.
    static void reloc(Bytes& list, std::uint32_t address, std::uint32_t number, std::uint8_t flags) {
        fs::append_be32(list, address);
        fs::append_be32(list, number << 8 | flags);
    }
    // Writes a 32-byte header, the magic and seven longwords, and then the parts in the order of
    // the loop below. Both relocation lists come before the symbols, although the header gives the
    // symbol size first.
    Bytes bytes() const {
        Bytes out = magic;
        for (std::size_t size : {text.size(), data.size()}) {
            fs::append_be32(out, static_cast<std::uint32_t>(size));
        }
        fs::append_be32(out, bss);
        fs::append_be32(out, static_cast<std::uint32_t>(symbols.size()));
        fs::append_be32(out, 0);
        fs::append_be32(out, static_cast<std::uint32_t>(text_relocs.size()));
        fs::append_be32(out, static_cast<std::uint32_t>(data_relocs.size()));
        for (const Bytes* part : {&text, &data, &text_relocs, &data_relocs, &symbols, &strings}) {
            out.insert(out.end(), part->begin(), part->end());
        }
        return out;
    }
};

AoutImage aout_image(Bytes text, Bytes data = {}, std::uint32_t bss = 0) {
    AoutImage image;
    image.text = std::move(text);
    image.data = std::move(data);
    image.bss = bss;
    return image;
}

TEST(AoutReader, HeaderChecksAndSymbols) {
    // The bytes are all zero, so the magic is wrong as well; the expected text shows that the
    // length is checked first.
    EXPECT_EQ(read_aout(Bytes(31, 0)).messages,
              std::vector<std::string>{"x.o: error: VBCC DRI file too short"});
    AoutImage wrong;
    wrong.magic = {0x00, 0x01, 0x01, 0x08};
    EXPECT_EQ(read_aout(wrong.bytes()).messages,
              std::vector<std::string>{"x.o: error: not an a.out OMAGIC object (magic_lo 0x0108)"});
    // Header and text need 34 bytes, and one is removed.
    Bytes cut = aout_image({0x4E, 0x75}).bytes();
    cut.resize(33);
    EXPECT_EQ(read_aout(cut).messages,
              std::vector<std::string>{
                  "x.o: error: VBCC DRI sections exceed file size (need 34, have 33)"});

    AoutImage image = aout_image({0x4E, 0x75, 0, 0}, {0, 0}, 4);
    // The reader accepts a zero in the second magic byte as well as the 1 that the builder uses by
    // default.
    image.magic = {0x00, 0x00, 0x01, 0x07};
    // Symbol values count from the start of text across all sections. With 4 bytes of text and 2
    // of data, "tab" at 5 is data + 1 and "buf" at 8 is bss + 2. An odd type makes the symbol
    // global, as "start" with 5 against "tab" with 6 shows.
    image.symbol("start", 5, 2).symbol("low", 7, 2).symbol("tab", 6, 5).symbol("buf", 9, 8)
        .symbol("ext", 1, 0).symbol("equ", 3, 77);
    const ForeignReadResult result = read_aout(image.bytes());
    ASSERT_TRUE(result.object) << testing::PrintToString(result.messages);
    const auto& s = result.object->symbols;
    ASSERT_EQ(s.size(), 9u);
    EXPECT_EQ(s[3].name, "start");
    EXPECT_EQ(s[3].binding, SymbolBinding::Global);
    EXPECT_EQ(s[4].section, 1);
    // The value 2 is smaller than the 4 bytes of text, so subtracting would wrap to a huge
    // unsigned number. The reader stops at 0 instead.
    EXPECT_EQ(s[4].value, 0u);  // below the text size
    EXPECT_EQ(s[5].section, 1);
    EXPECT_EQ(s[5].value, 1u);
    EXPECT_EQ(s[5].binding, SymbolBinding::Local);
    EXPECT_EQ(s[6].section, 2);
    EXPECT_EQ(s[6].value, 2u);
    EXPECT_EQ(s[7].kind, LinkSymbolKind::Undefined);
    EXPECT_EQ(s[8].kind, LinkSymbolKind::Absolute);
    EXPECT_EQ(s[8].value, 77u);
}

TEST(AoutReader, RelocationEntries) {
    // T = 8 (a word field at 2 and a long field at 4), D = 4, B = 4.
    AoutImage image = aout_image({0x4E, 0x71, 0xFF, 0xFE, 0, 0, 0, 0}, {0, 0, 0, 0}, 4);
    image.symbol("here", 5, 4).symbol("ext", 1, 0);
    fs::store_be32(image.text.data() + 4, 8 + 2);  // data + 2
    // Entry 1 of the file's symbol table is "ext", which becomes symbol 4 behind the three section
    // symbols and "here". The field already holds 0xFFFE, read as the signed addend -2.
    AoutImage::reloc(image.text_relocs, 2, 1, 0x80 | 0x20 | 0x10);  // Pc16 to ext
    // Without flag 0x10 the 6 names the data segment. The field holds 10, counted from the start
    // of text, and taking off the 8 bytes of text leaves addend 2 against the data section symbol.
    AoutImage::reloc(image.text_relocs, 4, 6, 0x40);                // Abs32 to data
    AoutImage::reloc(image.data_relocs, 0, 0, 0x40 | 0x10);         // Abs32 to the defined "here"
    // A bad symbol index costs only its own relocation and a warning; the object and the other
    // three relocations survive.
    AoutImage::reloc(image.data_relocs, 0, 9, 0x40 | 0x10);         // out of bounds: skipped
    const ForeignReadResult result = read_aout(image.bytes());
    ASSERT_TRUE(result.object) << testing::PrintToString(result.messages);
    EXPECT_EQ(result.messages,
              std::vector<std::string>{"x.o: warning: a.out external reloc references "
                                       "out-of-bounds symbol index 9 (total symbols 2)"});
    const auto& r = result.object->relocs;
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].kind, RelocType::Pc16);
    EXPECT_EQ(r[0].symbol, 4u);
    EXPECT_EQ(r[0].addend, -2);
    EXPECT_EQ(r[1].kind, RelocType::Abs32);
    EXPECT_EQ(r[1].symbol, 1u);
    EXPECT_EQ(r[1].addend, 2);
    EXPECT_EQ(r[2].section, 1);
    EXPECT_EQ(r[2].symbol, 3u);  // the symbol "here" produced, not the text section

    AoutImage bad = aout_image({0, 0, 0, 0});
    // The length code is the two bits under mask 0x60. The entries above use 1 for a word and 2
    // for a longword; 3 has no meaning to the reader and is reported as an error, unlike the bad
    // index, which is only a warning.
    AoutImage::reloc(bad.text_relocs, 0, 4, 0x60);
    EXPECT_EQ(read_aout(bad.bytes()).messages,
              std::vector<std::string>{"x.o: error: unknown a.out reloc length-code 3"});
}

// Links objects given as (name, bytes) to a stripped image.
std::expected<LinkOutput, LinkDiagnostics> link_foreign(
    std::vector<std::pair<std::string, Bytes>> const& files) {
    std::vector<LinkInput> inputs;
    for (const auto& [name, bytes] : files) inputs.push_back({bytes, name, false});
    LinkOptions options;
    // The callers compare whole images, so a local name that one container keeps and another loses
    // must not reach the output.
    options.strip = 2;
    return link_objects(inputs, options);
}

// A library routine (its names in upper case, as every GST flavour keeps
// them) with references of every kind the containers carry:
// an external longword, a data and a bss longword, and in data a longword
// back to its own text.
WriterObject library_object() {
    WriterObject lib;
    // The address fields lie at text offsets 2, 8 and 14, each behind a two-byte opcode, and the
    // final return is at 18. The third data longword, at offset 8, points back to that return.
    lib.text({0x20, 0x39, 0, 0, 0, 0, 0xD0, 0xB9, 0, 0, 0, 0, 0x41, 0xF9, 0, 0, 0, 0, 0x4E, 0x75})
        .data({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0})
        .bss(16)
        .label("ADDV", 0);
    // BASE is not defined here. Each test declares it as imported before it writes the object in
    // any form, so that the ELF reference and the foreign file come from the same state.
    lib.reloc_to(SymSection::text(), 2, RelocKind::Abs32, "BASE")
        .reloc_section(SymSection::text(), 8, RelocKind::Abs32, SymSection::data(), 4)
        .reloc_section(SymSection::text(), 14, RelocKind::Abs32, SymSection::bss())
        .reloc_section(SymSection::data(), 8, RelocKind::Abs32, SymSection::text(), 18);
    return lib;
}

// The other half of the pair: it calls ADDV and defines BASE, so each object needs the other and
// both directions of symbol lookup are used. It is always given as ELF, which leaves the library's
// container as the only difference between two links.
Bytes main_object() {
    WriterObject main;
    main.text({0x4E, 0xB9, 0, 0, 0, 0, 0x4E, 0x75}).data({0, 0, 0, 40}).label(
        "BASE", 0, SymSection::data());
    main.reloc_to(SymSection::text(), 2, RelocKind::Abs32, "ADDV");
    return main.elf();
}

TEST(ForeignObjects, DriObjectsLinkLikeTheirElfForm) {
    WriterObject lib = library_object();
    asm_core::declare_imported(lib.state.model.symbols, "BASE");
    const Bytes elf_lib = lib.elf();
    auto reference = link_foreign({{"main.o", main_object()}, {"lib.o", elf_lib}});
    ASSERT_TRUE(reference) << testing::PrintToString(foreign_texts(reference.error()));

    // Madmac numbers an external by its record, which this reader does not
    // read; its objects are for other linkers.
    for (asm_core::DriStyle style : {asm_core::DriStyle::Generic, asm_core::DriStyle::Alcyon}) {
        SCOPED_TRACE(static_cast<int>(style));
        auto dri = asm_core::write_dri_object(lib.object(), style);
        ASSERT_TRUE(dri) << dri.error().message;
        auto linked = link_foreign({{"main.o", main_object()}, {"lib.o", *dri}});
        ASSERT_TRUE(linked) << testing::PrintToString(foreign_texts(linked.error()));
        // Equality covers section contents, addresses and fixups together, so a relocation that is
        // lost or resolved to the wrong section shows up here.
        EXPECT_EQ(linked->image, reference->image);
    }
}

TEST(ForeignObjects, AoutObjectsLinkLikeTheirElfForm) {
    WriterObject lib = library_object();
    asm_core::declare_imported(lib.state.model.symbols, "BASE");
    // A longword to a label defined here names its symbol entry.
    lib.reloc_to(SymSection::data(), 4, RelocKind::Abs32, "ADDV", 6);
    auto reference = link_foreign({{"main.o", main_object()}, {"lib.o", lib.elf()}});
    ASSERT_TRUE(reference) << testing::PrintToString(foreign_texts(reference.error()));

    // The same bytes take two routes: the linker's own a.out reader, and conversion to ELF
    // followed by the ELF reader. Both must reach the reference image.
    const Bytes aout = asm_core::write_aout_object(lib.object(), 0);
    auto raw = link_foreign({{"main.o", main_object()}, {"lib.o", aout}});
    ASSERT_TRUE(raw) << testing::PrintToString(foreign_texts(raw.error()));
    EXPECT_EQ(raw->image, reference->image);

    auto converted = asm_core::convert_aout_to_elf(aout);
    ASSERT_TRUE(converted) << asm_core::aout_error_text(converted.error());
    auto linked = link_foreign({{"main.o", main_object()}, {"lib.o", *converted}});
    ASSERT_TRUE(linked) << testing::PrintToString(foreign_texts(linked.error()));
    EXPECT_EQ(linked->image, reference->image);
}

TEST(ForeignObjects, PureCObjectsLinkLikeTheirElfForm) {
    WriterObject lib = library_object();
    asm_core::declare_imported(lib.state.model.symbols, "BASE");
    // Local labels reach the linker as their sections.
    lib.reloc_to(SymSection::data(), 4, RelocKind::Abs32, "ADDV", 6);
    auto reference = link_foreign({{"main.o", main_object()}, {"lib.o", lib.elf()}});
    ASSERT_TRUE(reference) << testing::PrintToString(foreign_texts(reference.error()));

    auto purec = asm_core::write_purec_object(lib.object());
    ASSERT_TRUE(purec) << purec.error().message;
    // This container is tested only by way of conversion, so the linker itself sees two ELF files.
    auto converted = asm_core::convert_purec_to_elf(*purec);
    ASSERT_TRUE(converted) << asm_core::purec_error_text(converted.error());
    auto linked = link_foreign({{"main.o", main_object()}, {"lib.o", *converted}});
    ASSERT_TRUE(linked) << testing::PrintToString(foreign_texts(linked.error()));
    EXPECT_EQ(linked->image, reference->image);
}

TEST(ForeignObjects, ConvertedAoutKeepsSectionOffsets) {
    WriterObject lib;
    lib.text(Bytes(10, 0x4E)).data(Bytes(8, 0)).label("tab", 4, SymSection::data());
    // Text T + 8 against segment 6: data + 8.
    lib.reloc_section(SymSection::text(), 2, RelocKind::Abs32, SymSection::data(), 8);
    // The a.out field holds 10 + 8 = 18, which is just past the end of data. Going by address
    // range would not place it in data; only the segment number in the relocation keeps the target
    // there with addend 8. The conversion must likewise bring "tab" back to its data offset 4.
    auto converted =
        asm_core::convert_aout_to_elf(asm_core::write_aout_object(lib.object(), 0));
    ASSERT_TRUE(converted) << asm_core::aout_error_text(converted.error());
    LinkDiagnostics diagnostics;
    auto object = read_elf_object(*converted, "lib.o", diagnostics);
    ASSERT_TRUE(object) << testing::PrintToString(foreign_texts(diagnostics));
    bool found = false;
    // Looked up by name, because the test does not rely on where the converter places the symbol
    // in the ELF table.
    for (const LinkSymbol& symbol : object->symbols) {
        if (symbol.name == "tab") {
            found = true;
            EXPECT_EQ(object->sections[symbol.section].section_class, SectionClass::Data);
            EXPECT_EQ(symbol.value, 4u);
        }
    }
    EXPECT_TRUE(found);
    ASSERT_EQ(object->relocs.size(), 1u);
    const LinkReloc& r = object->relocs[0];
    EXPECT_EQ(r.addend, 8);
    const LinkSymbol& target = object->symbols[r.symbol];
    EXPECT_EQ(object->sections[target.section].section_class, SectionClass::Data);
}

// The objects of the three GST flavours that deal section ids their own way
// link like the ELF object of the same assembly.
TEST(ForeignObjects, GstObjectsLinkLikeTheirElfForm) {
    struct GstFlavorCase {
        const char* what;
        asm_core::GstFlavor flavor;
        std::vector<asm_core::BuiltinSection> selectors;
        std::uint32_t offset_counter = 0;
    };
    const GstFlavorCase cases[] = {
        {"plain", asm_core::GstFlavor::Plain, {}},
        {"devpac", asm_core::GstFlavor::Devpac, {}},
        {"data selected first",
         asm_core::GstFlavor::GstAsm,
         {asm_core::BuiltinSection::Data, asm_core::BuiltinSection::Bss,
          asm_core::BuiltinSection::Text}},
        {"OFFSET area first", asm_core::GstFlavor::Metacomco, {}, 8},
    };
    for (const GstFlavorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each row, since the row's section order and offset counter are written
        // into its model.
        WriterObject lib = library_object();
        asm_core::declare_imported(lib.state.model.symbols, "BASE");
        auto reference = link_foreign({{"main.o", main_object()}, {"lib.o", lib.elf()}});
        ASSERT_TRUE(reference) << testing::PrintToString(foreign_texts(reference.error()));

        // Set only after the reference has been written as ELF, so these settings can affect the
        // GST file alone. The image must come out the same whatever ids the flavour gives the
        // sections.
        lib.state.model.sections.section_name_selectors = c.selectors;
        lib.state.model.sections.last_offset_counter = c.offset_counter;
        auto gst =
            asm_core::write_gst_object(lib.object(), "lib.s", c.flavor, std::nullopt, std::nullopt);
        ASSERT_TRUE(gst) << gst.error().message;
        auto converted = asm_core::convert_gst_to_elf(*gst);
        ASSERT_TRUE(converted) << asm_core::gst_read_error_text(converted.error());
        auto linked = link_foreign({{"main.o", main_object()}, {"lib.o", *converted}});
        ASSERT_TRUE(linked) << testing::PrintToString(foreign_texts(linked.error()));
        EXPECT_EQ(linked->image, reference->image);
    }
}

TEST(ForeignObjects, ConvertedGstSections) {
    const std::uint8_t fb = 0xFB;
    LinkDiagnostics diagnostics;
    // A module with nothing but its end mark is valid input: it converts to an ELF object with
    // empty sections and no global symbols.
    auto only_end = asm_core::convert_gst_to_elf(Bytes{fb, 0x13});
    ASSERT_TRUE(only_end);
    auto empty = read_elf_object(*only_end, "end.o", diagnostics);
    ASSERT_TRUE(empty);
    for (const LinkSection& section : empty->sections) EXPECT_EQ(section.size, 0u);
    for (const LinkSymbol& symbol : empty->symbols) EXPECT_NE(symbol.binding, SymbolBinding::Global);

    auto bss = asm_core::convert_gst_to_elf(Bytes{fb, 0x04, 0xFF, 0xFD, fb, 0x05, 0, 0, 0, 100});
    ASSERT_TRUE(bss);
    auto with_bss = read_elf_object(*bss, "bss.o", diagnostics);
    ASSERT_TRUE(with_bss);
    std::uint32_t bss_size = 0;
    // Summed over all bss sections, so the check holds however many of them the converter creates.
    for (const LinkSection& section : with_bss->sections) {
        if (section.section_class == SectionClass::Bss) bss_size += section.size;
    }
    EXPECT_EQ(bss_size, 100u);
    EXPECT_EQ(bss->size(), only_end->size());  // no bss bytes in the file

    // A reference to the start of `ext` in the link form: the value -2
    // counts from two bytes past the field, the relocation from the field.
    const Bytes link_form = {fb, 0x10, 0x00, 0x01, 0x03, 'e', 'x', 't', fb, 0x04, 0xFF, 0xFF,
                             0x20, 0x3A, fb, 0x07, 0xFF, 0xFF, 0xFF, 0xFE, 0x0A, '-', 0xFF, 0xFF,
                             '+', 0x00, 0x01, fb};
    auto pc = asm_core::convert_gst_to_elf(link_form);
    ASSERT_TRUE(pc);
    auto with_pc = read_elf_object(*pc, "pc.o", diagnostics);
    ASSERT_TRUE(with_pc);
    ASSERT_EQ(with_pc->relocs.size(), 1u);
    EXPECT_EQ(with_pc->relocs[0].kind, RelocType::Pc16);
    EXPECT_EQ(with_pc->symbols[with_pc->relocs[0].symbol].name, "ext");
    EXPECT_EQ(with_pc->relocs[0].offset, 2u);
    EXPECT_EQ(with_pc->relocs[0].addend, 0);

    // An XDEF inside an OFFSET area keeps its value as a constant.
    const Bytes offsets = {fb, 0x10, 0xFF, 0xFC, 0x06, 'O', 'F', 'F', 'S', 'E', 'T',
                           fb, 0x06, 0x04, 'S', 'I', 'Z', 'E', 0, 0, 0, 8, 0xFF, 0xFC, fb, 0x13};
    auto offset_area = asm_core::convert_gst_to_elf(offsets);
    ASSERT_TRUE(offset_area) << asm_core::gst_read_error_text(offset_area.error());
    auto with_offsets = read_elf_object(*offset_area, "offsets.o", diagnostics);
    ASSERT_TRUE(with_offsets);
    const auto size = std::find_if(with_offsets->symbols.begin(), with_offsets->symbols.end(),
                                   [](const LinkSymbol& s) { return s.name == "SIZE"; });
    ASSERT_NE(size, with_offsets->symbols.end());
    EXPECT_EQ(size->binding, SymbolBinding::Global);
    // It must be absolute and not tied to a section, or the linker would move the 8 along with
    // that section's address.
    EXPECT_EQ(size->kind, LinkSymbolKind::Absolute);
    EXPECT_EQ(size->value, 8u);

    // Section id 0: an exported constant.
    const Bytes constant = {fb, 0x06, 0x05, 'S', 'E', 'V', 'E', 'N', 0, 0, 0, 7, 0, 0, fb, 0x13};
    auto with_constant = asm_core::convert_gst_to_elf(constant);
    ASSERT_TRUE(with_constant) << asm_core::gst_read_error_text(with_constant.error());
    auto constants = read_elf_object(*with_constant, "constant.o", diagnostics);
    ASSERT_TRUE(constants);
    const auto seven = std::find_if(constants->symbols.begin(), constants->symbols.end(),
                                    [](const LinkSymbol& s) { return s.name == "SEVEN"; });
    ASSERT_NE(seven, constants->symbols.end());
    EXPECT_EQ(seven->binding, SymbolBinding::Global);
    EXPECT_EQ(seven->kind, LinkSymbolKind::Absolute);
    EXPECT_EQ(seven->value, 7u);
}

TEST(ForeignObjects, AlcyonAbsoluteLongwordKeepsItsValue) {
    WriterObject lib;
    lib.text({0x4E, 0x75}).data({0, 0, 0, 5}).label("value", 0, SymSection::data());
    // Lists the longword at data offset 0 without giving it a relocation, so the writer knows of
    // the field but has no target for it.
    lib.state.model.sections.data.long_offsets = {0};
    auto dri = asm_core::write_dri_object(lib.object(), asm_core::DriStyle::Alcyon);
    ASSERT_TRUE(dri) << dri.error().message;
    auto linked = link_foreign({{"lib.o", *dri}});
    ASSERT_TRUE(linked) << testing::PrintToString(foreign_texts(linked.error()));
    const Bytes& prg = linked->image;
    // The program header takes 28 bytes and text 2, so data fills 30 to 33. Read as an address,
    // the 5 would fall into the data range 2 to 5 and be relocated; it has to arrive unchanged.
    EXPECT_EQ(Bytes(prg.begin() + 30, prg.begin() + 34), (Bytes{0, 0, 0, 5}));
    EXPECT_EQ(Bytes(prg.begin() + 34, prg.end()), (Bytes{0, 0, 0, 0}));  // no fixups
}

// The containers that carry little: what each writer writes links to the
// image of the same assembly linked as ELF, behind a routine that returns.
TEST(ForeignObjects, HeritageContainersLinkLikeTheirElfForm) {
    WriterObject main;
    // It refers to nothing in the second object, so the link needs no symbol from containers that
    // cannot carry one.
    main.text({0x4E, 0x75});
    const Bytes main_elf = main.elf();
    struct Case {
        const char* container;
        WriterObject lib;
    };
    std::vector<Case> cases;
    // Escaped pairs in both streams, and a last odd byte that looks like a
    // marker.
    cases.push_back({"seka", {}});
    // Fetched through back() again after each push_back, because growing the vector may move the
    // earlier elements.
    cases.back().lib.text({0x70, 0x2A, 0xA4, 0x12, 0x4E, 0x75}).data({0xA0, 0x01, 0x02, 0xA5, 0xAF});
    cases.push_back({"seka-text", {}});
    cases.back().lib.text({0x4E, 0x75, 0xA0});
    cases.push_back({"lout", {}});
    cases.back().lib.text({0x70, 0x2A, 0x4E, 0x75}).data({0, 7});
    // Its text size in the header's second slot.
    cases.push_back({"lout-sections", {}});
    cases.back().lib.text({0x70, 0x2A, 0x4E, 0x75}).data({0, 7});
    cases.back().lib.state.model.mwc_section_directive_seen = true;
    // Two commons, one named from both hunks, each field with an addend.
    cases.push_back({"hunk", {}});
    cases.back()
        .lib.text({0x20, 0x39, 0, 0, 0, 0, 0x4E, 0x75})
        .data({0, 0, 0, 0, 0, 0, 0, 0})
        .bss(8)
        .reloc_to(SymSection::text(), 2, RelocKind::Abs32, "buf", 4)
        .reloc_to(SymSection::data(), 0, RelocKind::Abs32, "buf")
        .reloc_to(SymSection::data(), 4, RelocKind::Abs32, "tab", 2);
    // The commons are 12 and 8 bytes, each aligned to 4, next to 8 bytes of the object's own bss.
    // The fields expect buf + 4, buf and tab + 2, so a wrong order or size of the commons would
    // change the image.
    asm_core::declare_common_aligned(cases.back().lib.state.model.symbols, "buf", 12, 4);
    asm_core::declare_common_aligned(cases.back().lib.state.model.symbols, "tab", 8, 4);
    for (Case& c : cases) {
        const std::string container = c.container;
        SCOPED_TRACE(container);
        auto reference = link_foreign({{"main.o", main_elf}, {"lib.o", c.lib.elf()}});
        ASSERT_TRUE(reference) << testing::PrintToString(foreign_texts(reference.error()));
        // The prefix of the case name picks the writer, and a name that starts with neither "seka"
        // nor "lout" goes to the hunk writer. A new case must be named accordingly.
        std::expected<Bytes, asm_core::ObjectWriteError> written =
            container.starts_with("seka")   ? asm_core::write_seka_object(c.lib.object())
            : container.starts_with("lout") ? asm_core::write_lout_object(c.lib.object())
                                            : asm_core::write_hunk_object(c.lib.object(), "lib");
        ASSERT_TRUE(written) << written.error().message;
        auto linked = link_foreign({{"main.o", main_elf}, {"lib.o", *written}});
        ASSERT_TRUE(linked) << testing::PrintToString(foreign_texts(linked.error()));
        EXPECT_EQ(linked->image, reference->image);
    }
}

// What a container cannot give the link, and damaged inputs: one located
// error naming the object, never a crash or a guess.
TEST(ForeignObjects, HeritageContainersRefuseWhatTheyCannotCarry) {
    WriterObject exported;
    exported.text({0x4E, 0x75}).label("main", 0);
    WriterObject referring;
    referring.text({0x4E, 0xB9, 0, 0, 0, 0});
    referring.reloc_to(SymSection::text(), 2, RelocKind::Abs32, "ext");
    // The label "main" appears as MAIN in the expected message, because the name is stored in
    // upper case.
    const Bytes seka_symbol = *asm_core::write_seka_object(exported.object());
    const Bytes seka_reloc = *asm_core::write_seka_object(referring.object());
    Bytes hunk_reloc32 = {0, 0, 3, 0xE7, 0, 0, 0, 0, 0, 0, 3, 0xE9, 0, 0, 0, 1, 0, 0, 0, 0,
                          0, 0, 3, 0xEC};
    Bytes hunk_ext_def = {0, 0, 3, 0xE7, 0, 0, 0, 0, 0, 0, 3, 0xE9, 0, 0, 0, 1, 0, 0, 0, 0,
                          0, 0, 3, 0xEF, 0x01, 0, 0, 1, 'x', 0, 0, 0};
    // The hunk holds one longword, offsets 0 to 3. A four-byte reference at offset 2 would reach
    // to 5 and so must be refused.
    Bytes hunk_far = {0, 0, 3, 0xE7, 0, 0, 0, 0, 0, 0, 3, 0xE9, 0, 0, 0, 1, 0, 0, 0, 0,
                      0, 0, 3, 0xEF, 0x82, 0, 0, 1, 'b', 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1,
                      0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3, 0xF2};
    // The count promises 100 longwords from byte 16 on, but only four bytes are left in the file.
    Bytes hunk_short = {0, 0, 3, 0xE7, 0, 0, 0, 0, 0, 0, 3, 0xEA, 0, 0, 0, 100, 0, 0, 0, 0};
    Bytes hunk_twice = {0, 0, 3, 0xE7, 0, 0, 0, 0, 0, 0, 3, 0xEB, 0, 0, 0, 1, 0, 0, 3, 0xF2,
                        0, 0, 3, 0xEB, 0, 0, 0, 1, 0, 0, 3, 0xF2};
    Bytes lout_symbols(48, 0);
    const Bytes lout_head = {0x07, 0x01, 0x10, 0x00, 0x0A, 0x00, 0x30, 0x00};
    std::copy(lout_head.begin(), lout_head.end(), lout_symbols.begin());
    // Copied before the symbol word is set below, so that the size and magic cases do not fail on
    // that word instead.
    Bytes lout_long = lout_symbols;
    // Header words are stored low byte first, so a 12 at offset 22 reads back as 0x000c.
    lout_symbols[22] = 12;
    // Announces four bytes of section contents, which the next line appends. Header and contents
    // then make 52 bytes, and the size case cuts the last one to get 51.
    lout_long[10] = 4;
    lout_long.insert(lout_long.end(), {0x70, 0x00, 0x4E, 0x75});
    Bytes lout_magic = lout_long;
    lout_magic[6] = 0x20;
    struct Case {
        const char* label;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"seka symbol", seka_symbol,
         "x.o: error: Seka symbol 'MAIN' carries no value, so the object cannot define it for "
         "the link"},
        {"seka relocation", seka_reloc,
         "x.o: error: Seka relocation at text offset 2 names no target, so the object cannot "
         "be linked"},
        {"seka marker", {0xA0, 0x01, 0xA5, 0x00, 0xA0, 0x01},
         "x.o: error: unknown Seka marker A5 00 at byte 2"},
        {"seka open", {0xA0, 0x01, 0x4E, 0x75, 0xA0, 0x00, 0xA4},
         "x.o: error: Seka escape at byte 4 is cut short"},
        {"seka trailing", {0xA0, 0x01, 0xA0, 0x01, 0, 0},
         "x.o: error: Seka object has 2 bytes after its closing frame"},
        {"seka name", {0xA3, 'A', 'B'}, "x.o: error: Seka symbol record at byte 0 is cut short"},
        {"hunk reloc32", hunk_reloc32, "x.o: error: hunk block 0x3ec at byte 20 cannot be linked"},
        {"hunk definition", hunk_ext_def,
         "x.o: error: hunk external entry of type 0x01 for 'x' cannot be linked (only common "
         "references can)"},
        {"hunk far", hunk_far,
         "x.o: error: hunk reference to 'b' at .text offset 2 lies outside the hunk"},
        {"hunk short", hunk_short,
         "x.o: error: hunk contents of 100 longwords at byte 16 runs past the end"},
        {"hunk twice", hunk_twice, "x.o: error: second .bss hunk at byte 20"},
        {"lout symbols", lout_symbols,
         "x.o: error: l.out header word at offset 22 is 0x000c: only text and data can be "
         "linked"},
        {"lout magic", lout_magic,
         "x.o: error: l.out header word at offset 6 is 0x0020, not 0x0030"},
        {"lout size", Bytes(lout_long.begin(), lout_long.end() - 1),
         "x.o: error: l.out sections do not match the file size (need 52, have 51)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LinkDiagnostics diagnostics;
        // Only the Seka reader takes this list. It is declared before the object and so is
        // destroyed after it, as anything in the object that points into these buffers requires.
        std::vector<Bytes> owned;
        const std::string label = c.label;
        // The label prefix selects the reader, with l.out as the fallback, so a row whose label
        // starts otherwise would be tested against the wrong format.
        std::optional<LinkObject> object =
            label.starts_with("seka")   ? read_seka_object(c.bytes, "x.o", diagnostics, owned)
            : label.starts_with("hunk") ? read_hunk_object(c.bytes, "x.o", diagnostics)
                                        : read_lout_object(c.bytes, "x.o", diagnostics);
        EXPECT_FALSE(object.has_value());
        EXPECT_EQ(foreign_texts(diagnostics), std::vector<std::string>{c.message});
    }
}

} // namespace
} // namespace link_core
