/*
 * Tests the linker's relocatable ELF output by linking small objects made in memory and decoding
 * the result by hand. LinkedElf reads headers, symbols and relocations straight from the bytes,
 * relying on a fixed section order: .text, .data and .bss as 1 to 3, their relocations for text
 * and data as 4 and 5, then the symbol table, its strings and the section names. The last test
 * hands the output to external binutils and an emulator, and is skipped from the point where a
 * tool is absent.
 */
#include "link-core/src/output/elf_output.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fs/src/big_endian.hpp"
#include "link-core/src/link_driver.hpp"
#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;
using asm_core::RelocKind;
using asm_core::SymSection;

// The parts of a linked ELF file the tests read back.
struct LinkedElf {
    Bytes file;

    std::uint32_t u32(std::size_t at) const { return fs::load_be32(file.data() + at); }
    // A header is 40 bytes, and field counts its 32-bit words: 4 is the file offset, 5 the size.
    // The word at file offset 32 says where the header table starts.
    std::uint32_t header(std::size_t index, std::size_t field) const {
        return u32(u32(32) + 40 * index + 4 * field);
    }
    std::uint32_t offset_of(std::size_t section) const { return header(section, 4); }
    std::uint32_t size_of(std::size_t section) const { return header(section, 5); }

    struct Symbol {
        std::string name;
        std::uint32_t value;
        std::uint32_t size;
        std::uint8_t info;
        std::uint16_t shndx;
    };
    std::vector<Symbol> symbols() const {
        std::vector<Symbol> out;
        const std::uint32_t strtab = offset_of(7);
        // Symbol entries are 16 bytes. The name word is an offset into the string table, where the
        // name ends at a zero byte.
        for (std::uint32_t at = offset_of(6); at < offset_of(6) + size_of(6); at += 16) {
            out.push_back({std::string(reinterpret_cast<const char*>(file.data()) + strtab + u32(at)),
                           u32(at + 4), u32(at + 8), file[at + 12],
                           fs::load_be16(file.data() + at + 14)});
        }
        return out;
    }
    struct Rela {
        std::uint32_t offset;
        std::uint32_t symbol;
        std::uint32_t type;
        std::int32_t addend;
        friend bool operator==(const Rela&, const Rela&) = default;
    };
    std::vector<Rela> relas(std::size_t section) const {
        std::vector<Rela> out;
        for (std::uint32_t at = offset_of(section); at < offset_of(section) + size_of(section);
             at += 12) {
            // The info word packs the symbol index into its upper 24 bits and the type into the
            // low 8.
            out.push_back({u32(at), u32(at + 4) >> 8, u32(at + 4) & 0xFF,
                           static_cast<std::int32_t>(u32(at + 8))});
        }
        return out;
    }
    const Symbol* symbol(std::string_view name) const {
        // The returned pointer leads into this shared vector, so it holds only until the next call
        // on the same thread. Finish with one symbol before asking for another.
        static thread_local std::vector<Symbol> all;
        all = symbols();
        for (const Symbol& s : all) {
            if (s.name == name) return &s;
        }
        return nullptr;
    }
};

LinkedElf link_elf(const std::vector<std::pair<std::string, Bytes>>& objects) {
    std::vector<LinkInput> inputs;
    for (const auto& [name, bytes] : objects) inputs.push_back({bytes, name, false});
    LinkOptions options;
    options.elf_output = true;
    auto out = link_objects(inputs, options);
    if (!out) {
        ADD_FAILURE() << "link failed: " << out.error().front().message;
        return {};
    }
    EXPECT_FALSE(out->prg_sizes.has_value());
    return {out->image};
}

TEST(ElfOutput, EmptyLink) {
    const SectionLayout layout;
    const PlacementIndex index = build_placement_index(layout.placements, 0);
    const LinkedElf elf{write_linked_elf({}, layout, index, new_link_symbol_table(), {}, {})};
    // The whole file can be added up: a 52-byte header, four symbols of 16 bytes to 116, 18 bytes
    // of symbol names to 134, 66 bytes of section names to 200, then nine headers of 40 bytes to
    // 560.
    EXPECT_EQ(elf.file.size(), 560u);
    EXPECT_EQ(elf.u32(32), 200u);  // e_shoff
    EXPECT_EQ(elf.offset_of(1), 52u);
    EXPECT_EQ(elf.offset_of(4), 52u);
    EXPECT_EQ(elf.size_of(4), 0u);
    EXPECT_EQ(elf.offset_of(5), 52u);
    EXPECT_EQ(elf.offset_of(6), 52u);
    EXPECT_EQ(elf.size_of(6), 64u);
    EXPECT_EQ(elf.offset_of(7), 116u);
    EXPECT_EQ(elf.size_of(7), 18u);
    EXPECT_EQ(elf.offset_of(8), 134u);
    EXPECT_EQ(elf.size_of(8), 66u);
    const auto symbols = elf.symbols();
    ASSERT_EQ(symbols.size(), 4u);
    EXPECT_EQ(symbols[2].name, ".data");
    // Info 3 is a local symbol of section type.
    EXPECT_EQ(symbols[2].info, 3);
    EXPECT_EQ(symbols[2].shndx, 2);
}

TEST(ElfOutput, SymbolsInNameOrderAtMergedOffsets) {
    WriterObject first;
    first.data(Bytes(0x20, 0)).label("b", 0).label("a", 2).label("ab", 4);
    WriterObject second;
    second.data(Bytes(0x14, 0)).label("g", 0x10, SymSection::data());
    second.reloc_to(SymSection::data(), 0, RelocKind::Abs32, "zz_undefined");
    second.reloc_to(SymSection::data(), 4, RelocKind::Abs32, "aa_undefined");
    const LinkedElf elf = link_elf({{"a.o", first.elf()}, {"b.o", second.elf()}});
    const auto symbols = elf.symbols();
    std::vector<std::string> names;
    // The first four entries are the null symbol and the three section symbols, so named globals
    // start at 4. Undefined names follow the defined ones, each group sorted by itself.
    for (std::size_t i = 4; i < symbols.size(); ++i) names.push_back(symbols[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "ab", "b", "g", "aa_undefined",
                                               "zz_undefined"}));
    const auto* g = elf.symbol("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->shndx, 2);
    // The first object's 0x20 bytes of data come before the second's, so 0x10 moves to 0x30.
    EXPECT_EQ(g->value, 0x30u);
    EXPECT_EQ(g->info, 0x10);
    EXPECT_EQ(elf.symbol("aa_undefined")->shndx, 0);
    EXPECT_EQ(elf.symbol("aa_undefined")->info, 0x10);
}

TEST(ElfOutput, Relocations) {
    WriterObject filler;
    filler.text(Bytes(0x100, 0));
    WriterObject w;
    w.text(Bytes(0x14, 0)).label("here", 8, SymSection::text(), false);
    w.reloc_to(SymSection::text(), 0x10, RelocKind::Abs32, "here", 2);
    w.label("x", 0).label("y", 4);
    w.reloc_to(SymSection::text(), 2, RelocKind::Abs16, "x");
    w.reloc_to(SymSection::text(), 2, RelocKind::Sub16, "y");
    w.bss(8).reloc_to(SymSection::bss(), 0, RelocKind::Abs32, "x");
    const LinkedElf elf = link_elf({{"f.o", filler.elf()}, {"w.o", w.elf()}});
    const auto relas = elf.relas(4);
    ASSERT_EQ(relas.size(), 3u);
    // The symbol difference stays a pair at one offset, the 16-bit add (type 2) before the
    // subtraction (type 128).
    EXPECT_EQ(relas[0].offset, 0x102u);
    EXPECT_EQ(relas[0].type, 2u);
    EXPECT_EQ(relas[1].offset, 0x102u);
    EXPECT_EQ(relas[1].type, 128u);
    // A local target is expressed through its section symbol, here 1 for .text. The addend takes
    // up the position: 0x100 of filler + 8 for the label + 2 from the reference = 0x10A.
    EXPECT_EQ(relas[2], (LinkedElf::Rela{0x110, 1, 1, 0x10A}));
    // The relocation placed in .bss turns up in neither table.
    EXPECT_TRUE(elf.relas(5).empty());
}

TEST(ElfOutput, CommonsStayCommons) {
    WriterObject w;
    w.text({0x4E, 0x75});
    asm_core::declare_common_aligned(w.state.model.symbols, "buf", 256, 8);
    w.reloc_to(SymSection::text(), 0, RelocKind::Abs32, "buf");
    const LinkedElf elf = link_elf({{"c.o", w.elf()}});
    const auto* buf = elf.symbol("buf");
    ASSERT_NE(buf, nullptr);
    // 0xFFF2 is the ELF index for commons; for these the value field holds the alignment, not an
    // address.
    EXPECT_EQ(buf->shndx, 0xFFF2);
    EXPECT_EQ(buf->value, 8u);
    EXPECT_EQ(buf->size, 256u);
    EXPECT_EQ(elf.size_of(3), 0u);  // no storage in .bss
}

TEST(ElfOutput, LocalFallbackReferenceLandsAtTheLocal) {
    // user.o refers to `lf` before def.o, collected later, defines it locally.
    WriterObject user;
    user.text({0, 0, 0, 0}).reloc_to(SymSection::text(), 0, RelocKind::Abs32, "lf", 1);
    WriterObject def;
    def.data({1, 2, 3, 4, 5, 6}).label("lf", 4, SymSection::data(), false);
    const LinkedElf elf = link_elf({{"user.o", user.elf()}, {"def.o", def.elf()}});
    EXPECT_EQ(elf.symbol("lf"), nullptr);
    // The reference becomes .data (symbol 2) with addend 4 + 1 = 5, and the local name itself is
    // not written.
    EXPECT_EQ(elf.relas(4), (std::vector<LinkedElf::Rela>{{0, 2, 1, 5}}));
}

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body. Checks
// made before a missing tool is noticed still count.
#define REQUIRE_ELF_PEER(tool)                                                          \
    if (!have_peer(tool)) {                                                             \
        GTEST_SKIP() << tool << " is not installed (packages binutils-m68k-linux-gnu "  \
                     << "and qemu-user); skipping the peer check";                      \
    }

TEST(ElfOutput, PeersReadAndLinkTheOutput) {
    REQUIRE_ELF_PEER("m68k-linux-gnu-as");
    REQUIRE_ELF_PEER("m68k-linux-gnu-readelf");
    fs::testing::ScratchDir dir;
    // moveq #1,d0; move.l value,d1; trap #0: the exit system call.
    auto start = peer_assemble(dir, "start",
                               "\t.text\n\t.globl _start\n_start:\tmoveq #1,d0\n"
                               "\tmove.l value,d1\n\ttrap #0\n");
    auto value = peer_assemble(dir, "value", "\t.data\n\t.globl value\nvalue:\t.long 57\n");
    ASSERT_TRUE(start && value);
    const LinkedElf linked = link_elf({{"start.o", *start}});
    // Contents start right after the 52-byte header. The address of the undefined value stays zero
    // in the code, as its relocation is left for the next linker.
    EXPECT_EQ(Bytes(linked.file.begin() + 52, linked.file.begin() + 62),
              (Bytes{0x70, 0x01, 0x22, 0x39, 0, 0, 0, 0, 0x4E, 0x40}));
    dir.write("linked.o", std::string(linked.file.begin(), linked.file.end()));

    // A second output with a symbol difference and a common for the reader.
    WriterObject w;
    w.text(Bytes(4, 0)).label("x", 0).label("y", 2);
    w.reloc_to(SymSection::text(), 2, RelocKind::Abs16, "x");
    w.reloc_to(SymSection::text(), 2, RelocKind::Sub16, "y");
    asm_core::declare_common_aligned(w.state.model.symbols, "buf", 16, 4);
    w.reloc_to(SymSection::text(), 0, RelocKind::Abs16, "buf");
    const LinkedElf pair = link_elf({{"w.o", w.elf()}});
    dir.write("pair.o", std::string(pair.file.begin(), pair.file.end()));
    for (const char* name : {"linked.o", "pair.o"}) {
        SCOPED_TRACE(name);
        auto read = fs::testing::run_peer({"m68k-linux-gnu-readelf", "-a", "-W", dir / name}, dir);
        EXPECT_EQ(read.exit_code, 0);
        // The first letter is left out so that both capitalised and lower-case messages match.
        EXPECT_EQ(read.output.find("arning"), std::string::npos) << read.output;
        EXPECT_EQ(read.output.find("rror"), std::string::npos) << read.output;
    }

    REQUIRE_ELF_PEER("m68k-linux-gnu-ld");
    auto ld = fs::testing::run_peer({"m68k-linux-gnu-ld", "-o", dir / "prog", dir / "linked.o",
                                     dir / "value.o"},
                                    dir);
    ASSERT_EQ(ld.exit_code, 0) << ld.output;
    REQUIRE_ELF_PEER("qemu-m68k");
    auto run = fs::testing::run_peer({"qemu-m68k", "-cpu", "m68000", dir / "prog"}, dir);
    // The exit code is the longword loaded from value.o, so 57 proves that the relocation carried
    // over survived a second link and points at the right place.
    EXPECT_EQ(run.exit_code, 57) << run.output;
}

} // namespace
} // namespace link_core
