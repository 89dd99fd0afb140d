/*
 * Tests the ELF reader on one well-formed sample object and on copies of it damaged at chosen
 * bytes. Image patches header fields in place, read collects both the object and the diagnostics,
 * and the tests compare the exact message texts. Damage to the file header or the section name
 * table yields no object, while a bad section body leaves an object with that part empty. The
 * patches rely on the sample's header numbers: 1 to 5 for the contents, 6 for .rela.text, 10 for
 * the symbol table and 12 for the section names.
 */
#include "link-core/src/elf_reader.hpp"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "atari-text/src/codec.hpp"
#include "fs/src/big_endian.hpp"
#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;
using asm_core::RelocKind;
using asm_core::SymSection;

// Field offsets in a section header.
constexpr std::size_t sh_name = 0, sh_offset = 16, sh_size = 20, sh_addralign = 32;

// Offsets passed to the accessors are file offsets, and header turns a section number into one by
// reading the table position from the file, so a patched position moves later lookups too.
struct Image {
    Bytes bytes;

    std::uint32_t shoff() const { return fs::load_be32(bytes.data() + 32); }
    std::size_t header(std::uint32_t index) const { return shoff() + 40 * std::size_t{index}; }
    std::uint32_t get32(std::size_t at) const { return fs::load_be32(bytes.data() + at); }
    void set32(std::size_t at, std::uint32_t v) { fs::store_be32(bytes.data() + at, v); }
    void set16(std::size_t at, std::uint16_t v) { fs::store_be16(bytes.data() + at, v); }
};

struct ReadResult {
    std::optional<LinkObject> object;
    LinkDiagnostics diagnostics;
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& d : diagnostics) out.push_back(link_diagnostic_text(d));
        return out;
    }
};

// Section contents in the object are spans, so callers keep the bytes in a variable that outlives
// the result.
ReadResult read(const Bytes& bytes) {
    ReadResult r;
    r.object = read_elf_object(bytes, "in.o", r.diagnostics);
    return r;
}

// text, data, bss, then .rodata (allocated) and .comment (not allocated),
// with symbols in each and relocations in text.
Image sample() {
    WriterObject w;
    w.text({0x4E, 0x71, 0x4E, 0x75, 0, 0, 0, 0}).data({1, 2, 3, 4}, 4).bss(32);
    asm_core::NamedSection rodata;
    rodata.name = ".rodata";
    // Flag 2 marks the section as allocated. The .comment section below goes without it, which is
    // what makes the reader leave it out.
    rodata.flags = 2;
    rodata.section.bytes = {'h', 'i', 0};
    asm_core::NamedSection comment;
    comment.name = ".comment";
    comment.section.bytes = {'c', 0};
    w.state.model.sections.named_sections = {rodata, comment};
    w.label("start", 0).label("var", 2, SymSection::data()).label("buf", 4, SymSection::bss());
    // Index 1 among the named sections is .comment, so this symbol belongs to a section that is
    // not loaded.
    w.label("text_in_comment", 0, SymSection::named(1), false);
    w.label("func_equ", 0x100, SymSection::absolute()).label("data_equ", 0x200, SymSection::absolute());
    // Type 2 is a function and 1 a data object; for absolute symbols the type decides between
    // Absolute and AbsoluteData.
    asm_core::set_symbol_type(w.state.model.symbols, "func_equ", 2);
    asm_core::set_symbol_type(w.state.model.symbols, "data_equ", 1);
    // Both relocations sit at offset 4, one through a section symbol and one through an undefined
    // name.
    w.reloc_section(SymSection::text(), 4, RelocKind::Abs32, SymSection::data(), 2);
    w.reloc_to(SymSection::text(), 4, RelocKind::Pc16, "ext", -2);
    return Image{w.elf()};
}

TEST(ElfReader, ReadsSectionsSymbolsAndRelocations) {
    Image image = sample();
    ReadResult r = read(image.bytes);
    ASSERT_TRUE(r.object.has_value()) << testing::PrintToString(r.texts());
    EXPECT_TRUE(r.diagnostics.empty());
    const LinkObject& o = *r.object;
    EXPECT_EQ(o.name, "in.o");
    EXPECT_EQ(o.object_type, 1);
    ASSERT_EQ(o.sections.size(), 4u);  // .comment is not allocated
    EXPECT_EQ(o.sections[0].name, ".text");
    EXPECT_EQ(o.sections[0].section_class, SectionClass::Text);
    EXPECT_EQ(Bytes(o.sections[0].data.begin(), o.sections[0].data.end()),
              (Bytes{0x4E, 0x71, 0x4E, 0x75, 0, 0, 0, 0}));
    EXPECT_EQ(o.sections[0].align, 2u);
    EXPECT_EQ(o.sections[1].section_class, SectionClass::Data);
    EXPECT_EQ(o.sections[1].align, 4u);
    EXPECT_EQ(o.sections[2].section_class, SectionClass::Bss);
    EXPECT_EQ(o.sections[2].size, 32u);
    EXPECT_TRUE(o.sections[2].data.empty());
    EXPECT_EQ(o.sections[2].file_offset, 0u);
    EXPECT_EQ(o.sections[3].name, ".rodata");
    EXPECT_EQ(o.sections[3].section_class, SectionClass::Data);

    auto symbol = [&o](std::string_view name) -> const LinkSymbol& {
        for (const LinkSymbol& s : o.symbols)
            if (s.name == name) return s;
        ADD_FAILURE() << "no symbol " << name;
        return o.symbols[0];
    };
    EXPECT_EQ(o.symbols[0].kind, LinkSymbolKind::Undefined);  // the null symbol is kept
    EXPECT_EQ(symbol("start").kind, LinkSymbolKind::Section);
    EXPECT_EQ(symbol("start").binding, SymbolBinding::Global);
    EXPECT_EQ(symbol("var").section, 1);
    EXPECT_EQ(symbol("var").value, 2u);
    EXPECT_EQ(symbol("buf").section, 2);
    // The symbol is kept even though its section is not, so that relocation symbol indices still
    // match the file's table.
    EXPECT_EQ(symbol("text_in_comment").section, no_section);
    EXPECT_EQ(symbol("text_in_comment").binding, SymbolBinding::Local);
    EXPECT_EQ(symbol("func_equ").kind, LinkSymbolKind::Absolute);
    EXPECT_EQ(symbol("data_equ").kind, LinkSymbolKind::AbsoluteData);
    EXPECT_EQ(symbol("ext").kind, LinkSymbolKind::Undefined);

    ASSERT_EQ(o.relocs.size(), 2u);
    EXPECT_EQ(o.relocs[0].kind, RelocType::Abs32);
    EXPECT_EQ(o.relocs[0].symbol, 2u);  // the data section symbol
    EXPECT_EQ(o.relocs[0].addend, 2);
    EXPECT_EQ(o.relocs[0].section, 0);
    EXPECT_EQ(o.relocs[1].kind, RelocType::Pc16);
    EXPECT_EQ(o.symbols[o.relocs[1].symbol].name, "ext");
    EXPECT_EQ(o.relocs[1].addend, -2);
}

TEST(ElfReader, HeaderChecks) {
    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
        std::string message;
    };
    const Case cases[] = {
        {"51 bytes", [](Image& i) { i.bytes.resize(51); }, "ELF file too short"},
        {"52 bytes without section headers",
         [](Image& i) {
             // At 52 bytes the file header is just complete, so the length check passes, and the
             // 13 headers claimed at offset 0 would need 520 bytes.
             i.bytes.resize(52);
             i.set32(32, 0);
         },
         "ELF section header table out of bounds"},
        {"magic", [](Image& i) { i.bytes[1] = 'e'; }, "not an ELF file (bad magic)"},
        {"class", [](Image& i) { i.bytes[4] = 2; }, "not ELF32"},
        {"encoding", [](Image& i) { i.bytes[5] = 1; }, "not big-endian ELF"},
        {"entry size", [](Image& i) { i.set16(46, 39); }, "ELF section header entry too small"},
        {"table past the end", [](Image& i) { i.set16(48, 100); },
         "ELF section header table out of bounds"},
        {"table offset near 2^32",
         [](Image& i) {
             i.set32(32, 0xFFFFFFF0u);
             i.set16(46, 0xFFFF);
             i.set16(48, 0xFFFF);
         },
         "ELF section header table out of bounds"},
        {"shstrndx", [](Image& i) { i.set16(50, 13); }, "ELF shstrndx out of range"},
        {"alignment 3", [](Image& i) { i.set32(i.header(1) + sh_addralign, 3); },
         "ELF section 1 has invalid alignment 0x3; expected zero or a power of two"},
        {"name table past the end",
         [](Image& i) {
             // In 32 bits, 0xFFFFFFF0 + 0x20 wraps to 0x10, which would look like a range inside
             // the file.
             i.set32(i.header(12) + sh_offset, 0xFFFFFFF0u);
             i.set32(i.header(12) + sh_size, 0x20);
         },
         "section data out of bounds (off=4294967280 size=32 file=@)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image = sample();
        // Each case damages a fresh sample, so no damage carries over to the next.
        c.damage(image);
        ReadResult r = read(image.bytes);
        EXPECT_FALSE(r.object.has_value());
        std::string expected = "in.o: error: " + c.message;
        // The at sign stands for the file size, which is known only after the sample is built and
        // damaged.
        if (auto at = expected.find('@'); at != std::string::npos) {
            expected.replace(at, 1, std::to_string(image.bytes.size()));
        }
        // Comparing the whole list also proves that reading stops at the first fatal error, with
        // no follow-up messages.
        EXPECT_EQ(r.texts(), std::vector<std::string>{expected});
    }
}

TEST(ElfReader, ForeignMachineIsOnlyAWarning) {
    Image image = sample();
    // Offset 18 holds the machine number, and 4 is the 68000 family.
    image.set16(18, 3);
    ReadResult r = read(image.bytes);
    ASSERT_TRUE(r.object.has_value());
    EXPECT_EQ(r.texts(), std::vector<std::string>{
                             "in.o: warning: unexpected e_machine 0x3 (expected EM_68K 0x0004)"});
    EXPECT_EQ(r.object->sections.size(), 4u);
}

TEST(ElfReader, SectionBodiesOutOfBoundsLeaveAnErrorAndEmptyContents) {
    struct Case {
        std::uint32_t header;
        std::uint32_t offset;
        std::uint32_t size;
    };
    // .data, .symtab and .rela.text, each moved near 2^32 so that offset +
    // size would wrap in 32 bits.
    const Case cases[] = {{2, 0xFFFFFFFCu, 8}, {10, 0xFFFFFFF0u, 0x20}, {6, 0x7FFFFFFFu, 0x80000010u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        Image image = sample();
        image.set32(image.header(c.header) + sh_offset, c.offset);
        image.set32(image.header(c.header) + sh_size, c.size);
        ReadResult r = read(image.bytes);
        ASSERT_TRUE(r.object.has_value());
        EXPECT_EQ(r.texts(), std::vector<std::string>{fmt::format(
                                 "in.o: error: section data out of bounds (off={} size={} file={})",
                                 c.offset, c.size, image.bytes.size())});
        const LinkObject& o = *r.object;
        // Each line applies to one case: the condition holds at once for the other headers and
        // checks the emptied part for its own.
        EXPECT_TRUE(c.header != 2 || o.sections[1].data.empty());
        EXPECT_TRUE(c.header != 10 || o.symbols.empty());
        EXPECT_TRUE(c.header != 6 || o.relocs.empty());
    }
}

TEST(ElfReader, SectionRolesByName) {
    // Header 1 renamed CODE and header 4 (.rodata) renamed .text: the later
    // .text is the text section, CODE is looked at no further.
    Image image = sample();
    const std::size_t names = image.get32(image.header(12) + sh_offset);
    // The literal's own terminator is copied too, so 6 bytes replace exactly the .text name and
    // its zero.
    std::copy_n("CODE\0", 6, image.bytes.begin() + names + image.get32(image.header(1) + sh_name));
    // Eight bytes cover .rodata and its zero; the shorter name is padded so nothing of the old one
    // remains.
    std::copy_n(".text\0\0", 8,
                image.bytes.begin() + names + image.get32(image.header(4) + sh_name));
    ReadResult r = read(image.bytes);
    ASSERT_TRUE(r.object.has_value());
    // The former .rodata now fills the text place at index 0, followed by .data and .bss.
    ASSERT_EQ(r.object->sections.size(), 3u);
    EXPECT_EQ(r.object->sections[0].name, ".text");
    EXPECT_EQ(Bytes(r.object->sections[0].data.begin(), r.object->sections[0].data.end()),
              (Bytes{'h', 'i', 0}));
}

TEST(ElfReader, RelocationTypesAndPartialTables) {
    Image image = sample();
    const std::size_t rela = image.get32(image.header(6) + sh_offset);
    const std::uint32_t info = image.get32(rela + 4);
    // Only the low byte, the type, changes; the symbol index above it stays. The second entry's
    // info word is at 12 + 4 = 16.
    image.set32(rela + 4, (info & ~0xFFu) | 9);
    image.set32(rela + 16, (image.get32(rela + 16) & ~0xFFu) | 0x80);
    const std::size_t symtab_size = image.header(10) + sh_size;
    // Taking away 8 bytes leaves half of the last 16-byte entry. The division in the final check
    // rounds down and so leaves that half out.
    image.set32(symtab_size, image.get32(symtab_size) - 8);
    ReadResult r = read(image.bytes);
    ASSERT_TRUE(r.object.has_value());
    // An unknown type is no read error: the entry stays in place, and raw_type keeps the number
    // from the file.
    EXPECT_EQ(r.object->relocs[0].kind, RelocType::Unsupported);
    EXPECT_EQ(r.object->relocs[0].raw_type, 9);
    EXPECT_EQ(r.object->relocs[1].kind, RelocType::Sub16);
    EXPECT_EQ(r.object->relocs[1].raw_type, 0x80);
    // The cut last entry is not read.
    EXPECT_EQ(r.object->symbols.size(), image.get32(symtab_size) / 16);
}

TEST(ElfReader, NamesAreByteStrings) {
    WriterObject w;
    // The decoded form of the Atari byte 0x84.
    const std::string name = std::string(atari_text::escape_mark_utf8) + "\xEE\x82\x84";
    // The writer takes names as UTF-8 text and stores Atari bytes. The reader hands back the
    // stored byte without decoding it, so the several bytes given here return as one.
    w.text({0x4E, 0x75}).label(name, 0);
    Bytes bytes = w.elf();
    ReadResult r = read(bytes);
    ASSERT_TRUE(r.object.has_value());
    EXPECT_EQ(r.object->symbols.back().name, "\x84");
}

} // namespace
} // namespace link_core
