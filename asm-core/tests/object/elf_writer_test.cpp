/*
 * Checks the ELF32 big-endian m68k objects that write_elf_object builds, by parsing the finished
 * bytes back. A test fills the fixture's PassState with sections, symbols and relocations; write()
 * then passes it through assembled_object and write_elf_object, and parse_elf turns the image into
 * an ElfView to query by name or index. The helpers change one shared state, so labels and
 * relocations must be in place before write(). Many expected indexes rest on one symbol order:
 * null symbol, section symbols, other locals, globals. A derived fixture gives such objects to GNU
 * tools and an emulator, and skips when those are not installed.
 */
#include "asm-core/src/object/elf_writer.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/passes/pass_object.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "atari-text/src/codec.hpp"
#include "fs/src/big_endian.hpp"
#include "fs/tests/peer_process.hpp"

namespace asm_core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The parts of an ELF32 big-endian image the tests look at.
struct ElfSectionView {
    std::string name;
    // The order follows the ELF section header without its address word, and parse_elf fills the
    // struct by position, so the two must change together.
    std::uint32_t type, flags, offset, size, link, info, align, entsize;
};

struct ElfSymbolView {
    std::string name;
    std::uint32_t value, size;
    // The high four bits of info are the binding and the low four the type: 0x10 is a global
    // without a type, 0x02 a local function. The low bits of other hold the visibility, where 2
    // means hidden.
    std::uint8_t info, other;
    std::uint16_t shndx;
};

struct ElfRelaView {
    // The symbol index sits above the low eight bits of info and the relocation type in them, so
    // 0x101 is symbol 1 with type 1.
    std::uint32_t offset, info;
    std::int32_t addend;
};

struct ElfView {
    // The view keeps the whole image because relocs() and c_string() go on reading from it after
    // parsing.
    Bytes bytes;
    std::uint32_t shoff = 0;
    std::uint16_t shnum = 0, shstrndx = 0;
    std::vector<ElfSectionView> sections;
    std::vector<ElfSymbolView> symbols;

    // Takes a file offset and does no bounds check, so the four bytes starting there must lie
    // inside the image.
    std::uint32_t u32(std::size_t at) const { return fs::load_be32(bytes.data() + at); }
    std::uint16_t u16(std::size_t at) const { return fs::load_be16(bytes.data() + at); }
    // Stops at the zero byte or at the end of the image, whichever comes first.
    std::string c_string(std::size_t at) const {
        std::string s;
        while (at < bytes.size() && bytes[at] != 0) s.push_back(static_cast<char>(bytes[at++]));
        return s;
    }
    // Gives the first section of that name, or null. Names can repeat, so the test with two
    // .rela.foo sections goes by index instead. The pointer refers into this view and is good only
    // while the view lives.
    const ElfSectionView* section(std::string_view name) const {
        for (const auto& s : sections)
            if (s.name == name) return &s;
        return nullptr;
    }
    std::vector<std::string> symbol_names() const {
        std::vector<std::string> names;
        for (const auto& s : symbols) names.push_back(s.name);
        return names;
    }
    // Null means that the symbol was left out of the table, which the import test checks for. An
    // empty name matches the null symbol at index 0.
    const ElfSymbolView* symbol(std::string_view name) const {
        for (const auto& s : symbols)
            if (s.name == name) return &s;
        return nullptr;
    }
    // Decodes the 12-byte entries of offset, info and addend. A missing section gives an empty
    // list, just like one of size zero, and an incomplete last entry is ignored. The entries are
    // copies, so the result may outlive a temporary view.
    std::vector<ElfRelaView> relocs(std::string_view name) const {
        std::vector<ElfRelaView> out;
        const ElfSectionView* s = section(name);
        for (std::uint32_t i = 0; s != nullptr && i + 12 <= s->size; i += 12) {
            out.push_back({u32(s->offset + i), u32(s->offset + i + 4),
                           static_cast<std::int32_t>(u32(s->offset + i + 8))});
        }
        return out;
    }
};

// Expects a complete image that has a .symtab and a .strtab. Sections are read in two passes
// because their names can be resolved only once the header of the section name table is known.
// Symbols come last, since they need the finished section list.
ElfView parse_elf(Bytes bytes) {
    ElfView v;
    v.bytes = std::move(bytes);
    // The ELF header holds the section header offset at byte 32, the number of sections at 48 and
    // the index of the section name table at 50.
    v.shoff = v.u32(32);
    v.shnum = v.u16(48);
    v.shstrndx = v.u16(50);
    for (std::uint32_t i = 0; i < v.shnum; ++i) {
        // Section headers are 40 bytes each. The word at h + 12 is the load address, which no test
        // looks at.
        const std::size_t h = v.shoff + 40 * i;
        v.sections.push_back({"", v.u32(h + 4), v.u32(h + 8), v.u32(h + 16), v.u32(h + 20),
                              v.u32(h + 24), v.u32(h + 28), v.u32(h + 32), v.u32(h + 36)});
    }
    // The first word of a section header is an offset into this table, not a file offset, so the
    // table's own offset has to be added.
    const std::uint32_t names = v.sections[v.shstrndx].offset;
    for (std::uint32_t i = 0; i < v.shnum; ++i) {
        v.sections[i].name = v.c_string(names + v.u32(v.shoff + 40 * i));
    }
    const ElfSectionView* symtab = v.section(".symtab");
    const ElfSectionView* strtab = v.section(".strtab");
    // Symbol entries are 16 bytes: three words for name, value and size, then the info and other
    // bytes and a 16-bit section index. The section pointers stay valid in this loop because only
    // v.symbols grows.
    for (std::uint32_t i = 0; i + 16 <= symtab->size; i += 16) {
        const std::size_t e = symtab->offset + i;
        v.symbols.push_back({v.c_string(strtab->offset + v.u32(e)), v.u32(e + 4), v.u32(e + 8),
                             v.bytes[e + 12], v.bytes[e + 13], v.u16(e + 14)});
    }
    return v;
}

// GoogleTest builds a new fixture for each test, so the state starts empty every time.
class ElfWriterTest : public ::testing::Test {
protected:
    PassState state;
    // Must be declared after state, which it refers into. Assigning a new PassState to state keeps
    // the reference good, because the object stays where it is.
    SymbolTable& symbols = state.model.symbols;

    // Can be called more than once in a test to compare options on the same state. With discovery
    // set, symbols keep the order they were defined in; otherwise they are sorted by name.
    // drop_dot_l removes local .L labels from the defined symbols.
    ElfView write(bool discovery = true, bool drop_dot_l = false) {
        return parse_elf(write_elf_object(assembled_object(state), discovery, drop_dot_l));
    }

    // Defines a symbol without exporting it, so it is written as a local unless the test also
    // declares it exported or weak.
    void label(std::string_view name, std::int32_t value, SymSection section = SymSection::text()) {
        define_symbol_str(symbols, name, value, section, 0, 0);
    }

    // Appends in call order, which is the order the tests expect in the rela section. The
    // relocation refers either to a symbol by name or to a section through target, so callers set
    // one of the two.
    void reloc(Section& section, std::uint32_t offset, RelocKind kind,
               std::optional<std::string> symbol, std::int32_t addend = 0,
               std::optional<SymSection> target = std::nullopt) {
        SectionReloc r;
        r.offset = offset;
        r.kind = kind;
        r.symbol = std::move(symbol);
        r.addend = addend;
        r.target_section = target;
        section.relocs.push_back(r);
    }

    // Callers use the returned reference within the same statement, because a later call adds
    // another element and may move the earlier ones.
    NamedSection& named(std::string name, std::uint32_t alignment = 0) {
        NamedSection section;
        section.name = std::move(name);
        section.flags = 2;
        section.section.alignment = alignment;
        state.model.sections.named_sections.push_back(std::move(section));
        return state.model.sections.named_sections.back();
    }
};

TEST_F(ElfWriterTest, EmptyAssemblyGivesTheMinimalObject) {
    Bytes image = write_elf_object(assembled_object(state), true, false);
    // The 548 bytes are the 52-byte header, 64 bytes of symbols up to 116, the 2-byte .strtab
    // padded to 120, the 67-byte .shstrtab padded to 188, and nine section headers of 40 bytes.
    ASSERT_EQ(image.size(), 548u);
    // The identification bytes say 32-bit, big-endian, version 1; the two halfwords after them are
    // type 1, a relocatable file, and machine 4, the 68000 family.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 20),
              (Bytes{0x7F, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 4}));
    ElfView v = parse_elf(image);
    EXPECT_EQ(v.shoff, 188u);
    EXPECT_EQ(v.shnum, 9);
    EXPECT_EQ(v.shstrndx, 8);
    EXPECT_EQ(v.u16(40), 52);
    EXPECT_EQ(v.u16(42), 32);
    EXPECT_EQ(v.u16(46), 40);
    const ElfSectionView* symtab = v.section(".symtab");
    ASSERT_NE(symtab, nullptr);
    EXPECT_EQ(symtab->offset, 52u);
    EXPECT_EQ(symtab->size, 64u);
    // For a symbol table, info is the index of the first symbol that is not local: here 4, after
    // the null symbol and three section symbols.
    EXPECT_EQ(symtab->info, 4u);
    EXPECT_EQ(symtab->link, 7u);
    EXPECT_EQ(v.sections[7].name, ".strtab");
    EXPECT_EQ(v.sections[7].offset, 116u);
    EXPECT_EQ(v.sections[7].size, 2u);
    EXPECT_EQ(v.sections[8].name, ".shstrtab");
    EXPECT_EQ(v.sections[8].offset, 120u);
    EXPECT_EQ(v.sections[8].size, 67u);
    const std::vector<std::string> names = {"",           ".text",      ".data",
                                            ".bss",       ".rela.text", ".rela.data",
                                            ".symtab",    ".strtab",    ".shstrtab"};
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(v.sections[i].name, names[i]);
    // The null symbol is all zero; then the three section symbols.
    EXPECT_EQ(v.symbols[0].name, "");
    EXPECT_EQ(v.symbols[0].value, 0u);
    EXPECT_EQ(v.symbols[0].size, 0u);
    EXPECT_EQ(v.symbols[0].info, 0);
    EXPECT_EQ(v.symbols[0].other, 0);
    EXPECT_EQ(v.symbols[0].shndx, 0);
    for (std::uint16_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(v.symbols[i].info, 3);
        EXPECT_EQ(v.symbols[i].shndx, i);
    }
    // Type 8 marks .bss as taking no file space. The info of a relocation section is the index of
    // the section it patches: 1 for .text and 2 for .data.
    EXPECT_EQ(v.sections[3].type, 8u);
    EXPECT_EQ(v.sections[4].info, 1u);
    EXPECT_EQ(v.sections[5].info, 2u);
    EXPECT_EQ(v.sections[4].entsize, 12u);
}

TEST_F(ElfWriterTest, TextRelocationAgainstTheTextSection) {
    state.model.sections.text.bytes = {0x4E, 0x75, 0, 0, 0, 0};
    label("start", 0);
    reloc(state.model.sections.text, 2, RelocKind::Abs32, std::nullopt, 0, SymSection::text());
    ElfView v = write();
    // The six text bytes are padded to eight, so .rela.text starts at 60. Its 12 bytes, five
    // symbols of 16, 8 bytes of .strtab, 68 of padded .shstrtab and 360 of section headers bring
    // the file to 588.
    EXPECT_EQ(v.bytes.size(), 588u);
    EXPECT_EQ(Bytes(v.bytes.begin() + 52, v.bytes.begin() + 60),
              (Bytes{0x4E, 0x75, 0, 0, 0, 0, 0, 0}));
    const ElfSectionView* rela = v.section(".rela.text");
    ASSERT_NE(rela, nullptr);
    EXPECT_EQ(rela->offset, 0x3Cu);
    ASSERT_EQ(v.relocs(".rela.text").size(), 1u);
    EXPECT_EQ(v.relocs(".rela.text")[0].offset, 2u);
    // Symbol 1 is the section symbol of .text, used because the relocation gives a target section
    // and no name.
    EXPECT_EQ(v.relocs(".rela.text")[0].info, 0x101u);
    EXPECT_EQ(v.relocs(".rela.text")[0].addend, 0);
    const ElfSymbolView* start = v.symbol("start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->info, 0);  // local, no type
    EXPECT_EQ(start->shndx, 1);
    // The local label start takes index 4, which moves the first global position to 5.
    EXPECT_EQ(v.section(".symtab")->info, 5u);
}

TEST_F(ElfWriterTest, NamedSectionsGetTheirOwnRelocationSections) {
    named(".foo");
    named("foo");
    named(".bss2").nobits = true;
    ElfView v = write();
    // Fifteen sections: the null one, text, data and bss, three named ones, five relocation
    // sections, and the symbol and two string tables.
    EXPECT_EQ(v.shnum, 15);
    EXPECT_EQ(v.shstrndx, 14);
    EXPECT_EQ(v.sections[12].name, ".symtab");
    EXPECT_EQ(v.sections[12].link, 13u);
    // Relocation sections patch text, data and the named sections at 4 to 6. Index 3 is absent
    // because .bss gets none, while the named nobits section does get one.
    const std::vector<std::uint32_t> infos = {1, 2, 4, 5, 6};
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(v.sections[7 + i].type, 4u);
        EXPECT_EQ(v.sections[7 + i].info, infos[i]);
        EXPECT_EQ(v.sections[7 + i].link, 12u);
    }
    // Both .foo and foo lead to .rela.foo, since a dot is put in when the name does not start with
    // one. They can be told apart only by position or by info.
    EXPECT_EQ(v.sections[9].name, ".rela.foo");
    EXPECT_EQ(v.sections[10].name, ".rela.foo");
    EXPECT_EQ(v.sections[11].name, ".rela.bss2");
    EXPECT_EQ(v.sections[6].type, 8u);
    // Section symbols of the named sections follow those of text, data, bss.
    EXPECT_EQ(v.symbols[4].shndx, 4);
    EXPECT_EQ(v.symbols[6].shndx, 6);
    EXPECT_EQ(v.section(".symtab")->info, 7u);
}

TEST_F(ElfWriterTest, AlignmentsAreWrittenAsPowersOfTwoOfAtLeastTwo) {
    struct Case {
        std::uint32_t alignment;
        std::uint32_t written;
    };
    // Values are rounded up to a power of two, so 3 becomes 4 and 5 becomes 8. Above 0x80000000
    // the next power does not fit in 32 bits, and the result stays at 0x80000000.
    const Case cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {5, 8}, {16, 16},
                          {0x80000000u, 0x80000000u}, {0x80000001u, 0x80000000u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        // Without a fresh state the .x section of an earlier case would remain, and section()
        // would find that one first.
        state = PassState{};
        state.model.sections.data.alignment = c.alignment;
        named(".x", c.alignment);
        ElfView v = write();
        EXPECT_EQ(v.section(".data")->align, c.written);
        EXPECT_EQ(v.section(".x")->align, c.written);
    }
}

TEST_F(ElfWriterTest, PendingReserveIsWrittenAsZerosAndPadded) {
    state.model.sections.text.bytes = {1, 2, 3};
    state.model.sections.text.pending = 2;
    state.model.sections.bss.pending = 100;
    ElfView v = write();
    // Three real bytes and two pending ones make a size of 5. Padding to the next multiple of
    // four, from 57 to 60, is not counted in the size but does move .data.
    EXPECT_EQ(v.section(".text")->size, 5u);
    EXPECT_EQ(Bytes(v.bytes.begin() + 52, v.bytes.begin() + 60), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(v.section(".data")->offset, 60u);
    // The reserve of .bss shows only in its size, as no bytes are stored in the file for it.
    EXPECT_EQ(v.section(".bss")->size, 100u);
    EXPECT_EQ(v.section(".bss")->offset, 0u);
}

TEST_F(ElfWriterTest, SymbolFields) {
    label("code", 4);
    declare_exported(symbols, "code");
    label("var", 8, SymSection::data());
    declare_weak(symbols, "var");
    label("equ", 0x1234, SymSection::absolute());
    label("sized", 2, SymSection::bss());
    set_symbol_size(symbols, "sized", 12);
    set_symbol_type(symbols, "sized", 2);
    // The label has to be defined before this lookup, because the result is dereferenced at once.
    lookup_symbol(symbols, "sized")->hidden = true;
    declare_common(symbols, "comm", 6);  // alignment 0
    declare_common_aligned(symbols, "acomm", 64, 4);
    Diagnostics sink;
    define_label(symbols, "field", 4, SymSection::absolute(), true, 0, 0, sink, "", true, false);
    ElfView v = write();
    struct Case {
        const char* name;
        std::uint32_t value, size;
        std::uint8_t info, other;
        std::uint16_t shndx;
    };
    // Section index 0xFFF1 means an absolute value and 0xFFF2 a common symbol. A common symbol
    // stores its alignment as its value, so comm with alignment 0 is written with 1 and acomm with
    // 4.
    const Case cases[] = {
        {"code", 4, 0, 0x10, 0, 1},         {"var", 8, 0, 0x20, 0, 2},
        {"equ", 0x1234, 0, 0x00, 0, 0xFFF1}, {"sized", 2, 12, 0x02, 2, 3},
        {"comm", 1, 6, 0x01, 0, 0xFFF2},    {"acomm", 4, 64, 0x11, 0, 0xFFF2},
        {"field", 4, 0, 0x01, 0, 0xFFF1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ElfSymbolView* s = v.symbol(c.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->value, c.value);
        EXPECT_EQ(s->size, c.size);
        EXPECT_EQ(s->info, c.info);
        EXPECT_EQ(s->other, c.other);
        EXPECT_EQ(s->shndx, c.shndx);
    }
}

TEST_F(ElfWriterTest, OrderOfSymbols) {
    label("b", 0);
    label("a", 0);
    label("ab", 0);
    // Names that tie on their first eight bytes, or hold bytes above 0x7F.
    label("loop_counter_b", 0);
    label("loop_counter_a", 0);
    label("loop_co", 0);
    label("\xC3\xA9", 0);
    label("g2", 0);
    declare_exported(symbols, "g2");
    label("g1", 0);
    declare_exported(symbols, "g1");
    // An entry that never entered the discovery order.
    symbols.symbols.set_present(*symbols.symbols.claim("0late", Symbol{}).first, true);
    // Skips the null symbol and the three section symbols. The fixed 4 holds only while the test
    // adds no named section.
    auto names_after_sections = [](const ElfView& v) {
        std::vector<std::string> names = v.symbol_names();
        return std::vector<std::string>(names.begin() + 4, names.end());
    };
    // Locals come before globals, and each group is sorted by unsigned bytes, which puts 0xC3
    // after the ASCII letters. A shorter name goes before a longer one that begins with it, as a
    // does before ab.
    EXPECT_EQ(names_after_sections(write(false)),
              (std::vector<std::string>{"0late", "a", "ab", "b", "loop_co", "loop_counter_a",
                                        "loop_counter_b", "\xC3\xA9", "g1", "g2"}));
    // Each group now keeps the order of definition, and the local missing from that order follows
    // the other locals.
    EXPECT_EQ(names_after_sections(write(true)),
              (std::vector<std::string>{"b", "a", "ab", "loop_counter_b", "loop_counter_a",
                                        "loop_co", "\xC3\xA9", "0late", "g2", "g1"}));
    // Four leading symbols and eight locals put the first global at index 12.
    EXPECT_EQ(write(true).section(".symtab")->info, 12u);
}

TEST_F(ElfWriterTest, ManySymbolsAreWrittenInNameOrder) {
    // Enough names for the counting sort of long lists, defined out of
    // order: names that tie on their first eight bytes, short names padded
    // with zeros, bytes above 0x7F, and one name a prefix of another.
    std::vector<std::string> names;
    for (int i = 0; i < 150; ++i) {
        // 67 and 150 share no factor, so i runs through every number from 0 to 149 once, out of
        // order: 0, 67, 134, 51 and so on. No name is therefore defined twice.
        const int scrambled = (i * 67) % 150;
        names.push_back("label_00_" + std::to_string(scrambled));
        names.push_back("x" + std::to_string(scrambled));
    }
    names.push_back("\xC3\xA9t\xC3\xA9");
    names.push_back("\xC3\xA9");
    names.push_back("label_00");
    names.push_back("label_0");
    for (const std::string& name : names) {
        label(name, 0);
    }
    std::vector<std::string> expected = names;
    // std::string compares characters as unsigned bytes, so this gives the same order that the
    // writer must produce for bytes above 0x7F.
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> written = write(false).symbol_names();
    ASSERT_EQ(written.size(), 4 + expected.size());
    EXPECT_EQ(std::vector<std::string>(written.begin() + 4, written.end()), expected);
}

TEST_F(ElfWriterTest, DotLLocalsDroppedForGnuDialects) {
    label(".Lfoo", 2);
    label("main", 0);
    // The .L part follows a space here, so the drop must also recognise labels that do not begin
    // with .L.
    label("main .Lloop", 4);
    label(".Lbar", 6);
    // Exporting the label protects it: only local .L labels are dropped, and this one keeps its
    // section.
    declare_exported(symbols, ".Lbar");
    reloc(state.model.sections.text, 0, RelocKind::Pc16, ".Lfoo");
    reloc(state.model.sections.text, 2, RelocKind::Pc16, "main .Lloop");
    state.model.sections.text.bytes.assign(4, 0);

    ElfView kept = write(true, false);
    EXPECT_EQ(kept.symbol(".Lfoo")->info, 0);
    EXPECT_EQ(kept.symbol("main .Lloop")->shndx, 1);

    ElfView v = write(true, true);
    // The dropped locals reappear as undefined globals, sorted by name.
    const std::vector<std::string> names = v.symbol_names();
    EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.end()),
              (std::vector<std::string>{"main", ".Lbar", ".Lfoo", "main .Lloop"}));
    EXPECT_EQ(v.symbol(".Lfoo")->info, 0x10);
    EXPECT_EQ(v.symbol(".Lfoo")->shndx, 0);
    EXPECT_EQ(v.symbol(".Lbar")->shndx, 1);
    const auto relocs = v.relocs(".rela.text");
    ASSERT_EQ(relocs.size(), 2u);
    // After the four leading symbols, main is 4, .Lbar 5, .Lfoo 6 and main .Lloop 7. Type 5 is the
    // 16-bit PC-relative relocation.
    EXPECT_EQ(relocs[0].info, (6u << 8) | 5);
    EXPECT_EQ(relocs[1].info, (7u << 8) | 5);
}

TEST_F(ElfWriterTest, UnusedImportsAreLeftOut) {
    declare_imported(symbols, "unused");
    declare_imported(symbols, "used");
    declare_imported(symbols, "named");
    // A noted reference is enough to keep an import in the table, even though no relocation uses
    // this name.
    note_symbol_reference(symbols, "named");
    declare_exported(symbols, "xdef_only");
    reloc(state.model.sections.data, 0, RelocKind::Abs32, "used");
    reloc(state.model.sections.bss, 0, RelocKind::Abs32, "xdef_only");
    ElfView v = write();
    EXPECT_EQ(v.symbol("unused"), nullptr);
    ASSERT_NE(v.symbol("used"), nullptr);
    EXPECT_EQ(v.symbol("used")->shndx, 0);
    EXPECT_EQ(v.symbol("used")->info, 0x10);
    ASSERT_NE(v.symbol("named"), nullptr);
    // Declared global but never defined: undefined, and kept because a bss
    // relocation names it although bss relocations are not written.
    ASSERT_NE(v.symbol("xdef_only"), nullptr);
    EXPECT_EQ(v.symbol("xdef_only")->shndx, 0);
    // Undefined symbols are sorted by name, so named takes index 4 and used takes 5.
    EXPECT_EQ(v.relocs(".rela.data")[0].info >> 8, 5u);
}

// Only the names relocations use are looked up again after the symbols are
// written: their indexes are the places they were written at, among
// symbols that no relocation names, local, global and undefined alike.
TEST_F(ElfWriterTest, RelocationsNameTheIndexesTheirSymbolsWereWrittenAt) {
    state.model.sections.text.bytes.assign(8, 0);
    for (const char* name : {"d", "c", "b", "a"}) {
        label(name, 0);
    }
    for (const char* name : {"g2", "g1"}) {
        label(name, 0);
        declare_exported(symbols, name);
    }
    reloc(state.model.sections.text, 0, RelocKind::Abs32, "c");
    reloc(state.model.sections.text, 2, RelocKind::Abs32, "g2");
    reloc(state.model.sections.text, 4, RelocKind::Abs32, "undef");
    reloc(state.model.sections.text, 6, RelocKind::Abs32, "a");
    const ElfView v = write(false);
    const std::vector<std::string> names = v.symbol_names();
    EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.end()),
              (std::vector<std::string>{"a", "b", "c", "d", "g1", "g2", "undef"}));
    const auto relocs = v.relocs(".rela.text");
    ASSERT_EQ(relocs.size(), 4u);
    // Four leading symbols put a at 4, b at 5, c at 6 and d at 7; g1 and g2 follow at 8 and 9, and
    // undef at 10. The relocations name them in a different order, so an index taken from the
    // order of use would fail.
    EXPECT_EQ(relocs[0].info, (6u << 8) | 1);
    EXPECT_EQ(relocs[1].info, (9u << 8) | 1);
    EXPECT_EQ(relocs[2].info, (10u << 8) | 1);
    EXPECT_EQ(relocs[3].info, (4u << 8) | 1);
}

TEST_F(ElfWriterTest, RelocationTypesAndTargets) {
    state.model.sections.text.bytes.assign(16, 0);
    named(".n1");
    label("x", 0);
    struct Case {
        RelocKind kind;
        std::optional<std::string> symbol;
        std::optional<SymSection> target;
        std::uint32_t info;
    };
    // Section symbols are 1 to 3 for text, data and bss and 4 for .n1, which leaves x at 5. A
    // named section that does not exist, or an external target, falls back to symbol 0 while the
    // relocation type is kept.
    const Case cases[] = {
        {RelocKind::Abs32, std::nullopt, SymSection::data(), (2u << 8) | 1},
        {RelocKind::Abs16, "x", std::nullopt, (5u << 8) | 2},
        {RelocKind::Sub16, "x", std::nullopt, (5u << 8) | 0x80},
        {RelocKind::Abs8, std::nullopt, SymSection::bss(), (3u << 8) | 3},
        {RelocKind::Pc32, std::nullopt, SymSection::named(0), (4u << 8) | 4},
        {RelocKind::Pc16, std::nullopt, SymSection::named(5), (0u << 8) | 5},
        {RelocKind::Pc8, std::nullopt, SymSection::external(0), (0u << 8) | 6},
        {RelocKind::GstLink, "x", std::nullopt, (5u << 8) | 0},
    };
    std::uint32_t offset = 0;
    // Each case gets its own offset, which ties the written entry to its case. The negative addend
    // checks that the sign survives the 32-bit field.
    for (const Case& c : cases)
        reloc(state.model.sections.text, offset++, c.kind, c.symbol, -3, c.target);
    const auto relocs = write().relocs(".rela.text");
    ASSERT_EQ(relocs.size(), std::size(cases));
    for (std::size_t i = 0; i < relocs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(relocs[i].offset, i);
        EXPECT_EQ(relocs[i].info, cases[i].info);
        EXPECT_EQ(relocs[i].addend, -3);
    }
}

TEST_F(ElfWriterTest, NamesAreWrittenInTheAtariCharacterSet) {
    // The decoded form of the source byte 0x84 (an Atari a-umlaut).
    const std::string name = std::string(atari_text::escape_mark_utf8) + "\xEE\x82\x84" + "x";
    label(name, 0);
    named(".s" + name);
    ElfView v = write();
    // The null symbol, three standard section symbols and one for the named section come first, so
    // the label is at index 5.
    ASSERT_EQ(v.symbols.size(), 6u);
    EXPECT_EQ(v.symbols[5].name, "\x84x");
    EXPECT_EQ(v.sections[4].name, ".s\x84x");
}

// Objects of the writer as an independent toolchain sees them.
class ElfWriterPeerTest : public ElfWriterTest {
protected:
    fs::testing::ScratchDir dir;

    // GTEST_SKIP returns only from this helper, so a test must check IsSkipped() itself after its
    // calls and return.
    void require(std::string_view tool) {
        if (fs::testing::find_on_path(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed (package binutils-m68k-linux-gnu or "
                         << "qemu-user); skipping the peer check";
        }
    }

    void write_file(std::string_view name, const Bytes& bytes) {
        dir.write(name, std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(ElfWriterPeerTest, ReadelfAcceptsTheObjects) {
    require("m68k-linux-gnu-readelf");
    if (IsSkipped()) return;
    state.model.sections.text.bytes = {0x4E, 0x75, 0, 0, 0, 0, 0, 0};
    state.model.sections.data.bytes = {0, 0, 0, 0, 0, 0};
    state.model.sections.data.alignment = 4;
    state.model.sections.bss.pending = 10;
    named(".rodata", 16).section.bytes = {1, 2, 3};
    named(".sbss").nobits = true;
    label("start", 0);
    declare_exported(symbols, "start");
    label("d", 2, SymSection::data());
    declare_common_aligned(symbols, "buf", 256, 2);
    reloc(state.model.sections.text, 2, RelocKind::Abs32, std::nullopt, 0, SymSection::text());
    reloc(state.model.sections.text, 6, RelocKind::Pc16, "ext");
    reloc(state.model.sections.data, 0, RelocKind::Abs32, "buf");
    // The section is reached by index because adding .sbss may have moved .rodata since named()
    // returned it.
    reloc(state.model.sections.named_sections[0].section, 0, RelocKind::Abs16, "d");
    write_file("a.o", write_elf_object(assembled_object(state), true, false));
    write_file("empty.o", write_elf_object(assembled_object(PassState{}), false, false));
    for (const char* object : {"a.o", "empty.o"}) {
        SCOPED_TRACE(object);
        auto run = fs::testing::run_peer({"m68k-linux-gnu-readelf", "-a", "-W", dir / object}, dir);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.exit_code, 0) << run.output;
        // Leaving out the first letter matches both Warning and warning, and likewise for errors.
        // The output is searched as well because readelf may report a problem and still exit with
        // 0.
        EXPECT_EQ(run.output.find("arning"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("REL (Relocatable file)"), std::string::npos) << run.output;
    }
}

TEST_F(ElfWriterPeerTest, LinkedByAnIndependentLinkerAndRun) {
    require("m68k-linux-gnu-as");
    require("m68k-linux-gnu-ld");
    require("qemu-m68k");
    if (IsSkipped()) return;
    // moveq #1,d0; move.l value,d1; trap #0: the exit call with status `value`.
    state.model.sections.text.bytes = {0x70, 0x01, 0x22, 0x39, 0, 0, 0, 0, 0x4E, 0x40};
    label("_start", 0);
    declare_exported(symbols, "_start");
    // The address operand of move.l starts at offset 4, after the two-byte moveq and the two-byte
    // opcode.
    reloc(state.model.sections.text, 4, RelocKind::Abs32, "value");
    write_file("main.o", write_elf_object(assembled_object(state), true, false));
    dir.write("value.s", "\t.data\n\t.globl value\nvalue:\t.long 57\n");

    auto as = fs::testing::run_peer(
        {"m68k-linux-gnu-as", "-m68000", "-o", dir / "value.o", dir / "value.s"}, dir);
    ASSERT_EQ(as.exit_code, 0) << as.output;
    auto ld = fs::testing::run_peer(
        {"m68k-linux-gnu-ld", "-o", dir / "prog", dir / "main.o", dir / "value.o"}, dir);
    ASSERT_EQ(ld.exit_code, 0) << ld.output;
    auto run = fs::testing::run_peer({"qemu-m68k", "-cpu", "m68000", dir / "prog"}, dir);
    // The exit status is 57 only if the linker accepted the object, found _start and put the
    // address of value into the instruction.
    EXPECT_EQ(run.exit_code, 57) << run.output;
}

} // namespace
} // namespace asm_core
