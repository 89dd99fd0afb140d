/*
 * Links small objects and archives built in memory and compares the GEMDOS image, the symbol
 * outputs and the diagnostics with exact expected values. A Link collects the files in
 * command-line order together with the options; run turns them into inputs and calls link_objects,
 * while image and errors also report a test failure when the link ends the other way. The helpers
 * below cut a segment or the fixup table out of an image by the sizes in its 28-byte header. The
 * expected bytes are traced by hand from the layout, so a change in padding or placement order
 * shows up in many tests.
 */
#include "link-core/src/link_driver.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ar-core/src/archive.hpp"
#include "ar-core/src/archive_writer.hpp"
#include "ar-core/tests/archive_builder.hpp"
#include "atari-text/src/codec.hpp"
#include "fs/src/big_endian.hpp"
#include "link-core/tests/link_test_support.hpp"

namespace link_core {
namespace {

using namespace link_core::test_support;
using ar_core::test_support::ArchiveBuilder;
using asm_core::RelocKind;
using asm_core::SymSection;

// The inputs of one link; they outlive it.
struct Link {
    struct File {
        std::string name;
        Bytes bytes;
        bool archive;
    };
    std::vector<File> files;
    LinkOptions options;

    Link& object(std::string name, Bytes bytes) {
        files.push_back({std::move(name), std::move(bytes), false});
        return *this;
    }
    Link& archive(std::string name, Bytes bytes) {
        files.push_back({std::move(name), std::move(bytes), true});
        return *this;
    }
    // The inputs are built anew on each call, so a test may change the options or add files and
    // run the same Link again.
    std::expected<LinkOutput, LinkDiagnostics> run() const {
        std::vector<LinkInput> inputs;
        for (const File& f : files) inputs.push_back({f.bytes, f.name, f.archive});
        return link_objects(inputs, options);
    }
    // The image of a link that must succeed.
    Bytes image() const {
        auto out = run();
        if (!out) {
            ADD_FAILURE() << "link failed: " << testing::PrintToString(texts(out.error()));
            return {};
        }
        return out->image;
    }
    // The diagnostics of a link that must fail.
    std::vector<std::string> errors() const {
        auto out = run();
        if (out) {
            ADD_FAILURE() << "link succeeded";
            return {};
        }
        return texts(out.error());
    }
    static std::vector<std::string> texts(const LinkDiagnostics& list) {
        std::vector<std::string> out;
        for (const LinkDiagnostic& d : list) out.push_back(link_diagnostic_text(d));
        return out;
    }
};

// The header holds the sizes as big-endian longwords: text at offset 2, data at 6, bss at 10 and
// symbols at 14. The image must be complete, as nothing is checked against its length.
Bytes text_of(const Bytes& prg) {
    const std::uint32_t size = fs::load_be32(prg.data() + 2);
    return Bytes(prg.begin() + 28, prg.begin() + 28 + size);
}

Bytes data_of(const Bytes& prg) {
    const std::uint32_t text = fs::load_be32(prg.data() + 2);
    const std::uint32_t size = fs::load_be32(prg.data() + 6);
    return Bytes(prg.begin() + 28 + text, prg.begin() + 28 + text + size);
}

std::uint32_t bss_size_of(const Bytes& prg) { return fs::load_be32(prg.data() + 10); }

// The fixup table follows text, data and the symbol table. The bss size is left out of the sum
// because bss takes no room in the file.
Bytes fixups_of(const Bytes& prg) {
    const std::size_t body = 28 + std::size_t{fs::load_be32(prg.data() + 2)} +
                             fs::load_be32(prg.data() + 6) + fs::load_be32(prg.data() + 14);
    return Bytes(prg.begin() + static_cast<std::ptrdiff_t>(body), prg.end());
}

// move.w value,-(sp); move.w #$4c,-(sp); trap #1 with value: dc.w 42.
Bytes pterm_value_object() {
    WriterObject w;
    w.text({0x3F, 0x39, 0, 0, 0, 0, 0x3F, 0x3C, 0x00, 0x4C, 0x4E, 0x41}).data({0x00, 0x2A});
    // The operand of the first instruction, at text offset 2, is to receive the address of the
    // data word.
    w.reloc_section(SymSection::text(), 2, RelocKind::Abs32, SymSection::data());
    return w.elf();
}

TEST(LinkDriver, GemdosImageOfOneObject) {
    Link link;
    link.object("p.o", pterm_value_object());
    link.options.strip = 2;
    // The text is 12 bytes long, so the data word is at 0x0C, and that is the value in the
    // relocated field. The last five bytes are the fixup table: a longword with the first offset,
    // 2, and a zero byte that ends the list.
    const Bytes expected = {0x60, 0x1A, 0, 0, 0, 0x0C, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0,
                            0,    0,    0, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0x3F, 0x39,
                            0,    0,    0, 0x0C, 0x3F, 0x3C, 0, 0x4C, 0x4E, 0x41, 0, 0x2A,
                            0,    0,    0, 0x02, 0};
    auto out = link.run();
    ASSERT_TRUE(out.has_value()) << testing::PrintToString(Link::texts(out.error()));
    EXPECT_EQ(out->image, expected);
    // The total adds up as 28 + 12 + 2 + 5 = 47, with no bss and no symbols.
    EXPECT_EQ(out->prg_sizes, (PrgHeaderSizes{28, 12, 2, 0, 0, 5, 47}));
    EXPECT_TRUE(out->warnings.empty());
    EXPECT_FALSE(out->sym_listing.has_value());
}

// The archive stands before the object that needs it and its members are in the wrong order on
// purpose: g.o comes before f.o, whose reference first makes it needed. One pass over the members
// is not enough, so the search repeats until nothing new is pulled. unused.o must not appear in
// the image.
TEST(LinkDriver, ArchiveMembersArePulledRoundByRound) {
    WriterObject main_object;
    main_object.text({0x61, 0x00, 0, 0}).label("_start", 0);
    main_object.reloc_to(SymSection::text(), 2, RelocKind::Pc16, "f", 0);
    WriterObject f;
    f.text({0x4E, 0xF9, 0, 0, 0, 0}).label("f", 0).reloc_to(SymSection::text(), 2, RelocKind::Abs32, "g");
    WriterObject g;
    g.text({0x4E, 0x75}).label("g", 0);
    WriterObject unused;
    unused.text({0x4E, 0x71}).label("unused", 0);
    ArchiveBuilder archive;
    archive.member("g.o/", g.elf()).member("unused.o/", unused.elf()).member("f.o/", f.elf());
    Link link;
    link.archive("lib.a", archive.bytes).object("main.o", main_object.elf());
    // The branch field is at 2 and f at 4, so the displacement is 2; g follows the 6 bytes of f at
    // 0x0A.
    const Bytes prg = link.image();
    // main, then f.o (first round), then g.o (second round).
    EXPECT_EQ(text_of(prg), (Bytes{0x61, 0x00, 0x00, 0x02, 0x4E, 0xF9, 0, 0, 0, 0x0A, 0x4E, 0x75}));
    // The PC-relative branch needs no fixup; only the longword at 6 does.
    EXPECT_EQ(fixups_of(prg), (Bytes{0, 0, 0, 6, 0}));
}

TEST(LinkDriver, ArchiveSearchOrder) {
    WriterObject needs_x;
    needs_x.data({0, 0, 0, 0}).reloc_to(SymSection::data(), 0, RelocKind::Abs32, "x");
    WriterObject defines_x;
    defines_x.data({0, 0}).label("x", 0, SymSection::data());
    WriterObject needs_y;  // defines y twice over for the test below
    needs_y.data({0, 0, 0, 0}).label("y1", 0, SymSection::data()).label("y2", 2, SymSection::data());
    ArchiveBuilder first;
    first.member("x.o/", defines_x.elf());
    ArchiveBuilder second;
    second.member("needs_x.o/", needs_x.elf());

    // A later archive's member that needs an earlier archive: not found.
    WriterObject main_object;
    main_object.data({0, 0, 0, 0}).reloc_to(SymSection::data(), 0, RelocKind::Abs32, "needs");
    WriterObject needs;
    needs.data({0, 0, 0, 0}).label("needs", 0, SymSection::data());
    needs.reloc_to(SymSection::data(), 0, RelocKind::Abs32, "x");
    ArchiveBuilder later;
    later.member("needs.o/", needs.elf());
    Link link;
    link.archive("first.a", first.bytes).archive("later.a", later.bytes).object("m.o", main_object.elf());
    // Members are searched repeatedly within one archive, but an archive that has been passed is
    // not searched again for a later one. So x stays undefined although first.a defines it, and a
    // library must come before the ones it depends on.
    EXPECT_EQ(link.errors(), (std::vector<std::string>{"vi-redu: error: undefined symbol 'x'"}));

    // Two names of one member: the member is read once (no duplicates).
    WriterObject both;
    both.text({0x4E, 0x75}).data({0, 0, 0, 0, 0, 0, 0, 0});
    both.reloc_to(SymSection::data(), 0, RelocKind::Abs32, "y1");
    both.reloc_to(SymSection::data(), 4, RelocKind::Abs32, "y2");
    ArchiveBuilder ys;
    ys.member("y.o/", needs_y.elf());
    Link once;
    once.object("both.o", both.elf()).archive("ys.a", ys.bytes);
    const Bytes prg = once.image();
    // With 2 bytes of text and 8 of data before it, the data of y.o starts at 10, which gives y1 =
    // 10 and y2 = 12. A second copy of the member would add 4 more bytes here.
    EXPECT_EQ(data_of(prg), (Bytes{0, 0, 0, 10, 0, 0, 0, 12, 0, 0, 0, 0}));
}

// An archive the library's writer pieces make, with its index and a long
// member name, is known by its magic as the driver knows every input, and
// links as one that GNU ar wrote: only the member a name needs is pulled.
TEST(LinkDriver, ArchiveOfTheWriterPiecesLinksByItsMagic) {
    WriterObject main_object;
    main_object.text({0x4E, 0xB9, 0, 0, 0, 0}).label("_start", 0);
    main_object.reloc_to(SymSection::text(), 2, RelocKind::Abs32, "getval");
    WriterObject val;
    val.text({0x70, 0x07, 0x4E, 0x75}).label("getval", 0);
    WriterObject unused;
    unused.text({0x4A, 0xFC, 0x4E, 0x75}).label("never", 0);
    const std::vector<Bytes> members = {unused.elf(), val.elf()};
    // Each name in the long-name table ends with a slash and a newline, and a member header refers
    // to a name by its offset in the table.
    const std::string long_names = "a_value_of_seven_member.o/\n";

    // The index holds the offsets of the member headers, which in turn depend on the size of the
    // index. The offsets have a fixed width, so an index with zeros in them has its final size and
    // can be measured first.
    std::vector<ar_core::OwnedSymbolIndexEntry> entries = {
        {ar_core::member_global_names(members[0]), 0}, {ar_core::member_global_names(members[1]), 0}};
    const std::size_t index_size = ar_core::write_symbol_index(entries).size();
    // The first member header comes after the 8-byte magic, the index and the long-name table,
    // each of these two with a 60-byte header and padded to an even length. The padding here must
    // match what append does, or the index would point into the middle of a member.
    std::uint64_t offset = 8 + 60 + index_size + index_size % 2 + 60 + long_names.size() +
                           long_names.size() % 2;
    for (std::size_t i = 0; i < members.size(); ++i) {
        entries[i].header_offset = static_cast<std::uint32_t>(offset);
        offset += 60 + members[i].size() + members[i].size() % 2;
    }
    Bytes bytes = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
    // The header records the size without the padding, and a newline is added after odd data
    // because member headers start at even offsets.
    auto append = [&bytes](const ar_core::MemberNameField& name, const Bytes& data) {
        const ar_core::MemberHeader header = *ar_core::format_member_header(name, data.size());
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        if (bytes.size() % 2 != 0) bytes.push_back('\n');
    };
    ar_core::MemberNameField slash;
    // A name field is filled up with spaces. A single slash names the symbol index and two slashes
    // the long-name table, and both have to come before the members.
    slash.fill(' ');
    slash[0] = '/';
    append(slash, ar_core::write_symbol_index(entries));
    ar_core::MemberNameField slash_slash = slash;
    slash_slash[1] = '/';
    append(slash_slash, Bytes(long_names.begin(), long_names.end()));
    append(*ar_core::short_member_name("unused.o"), members[0]);
    append(*ar_core::long_name_field(0), members[1]);

    const Bytes main_bytes = main_object.elf();
    ASSERT_TRUE(ar_core::has_archive_magic(bytes));
    ASSERT_FALSE(ar_core::has_archive_magic(main_bytes));
    // The archive flag is taken from the contents, so the extension .lib plays no part.
    const std::vector<LinkInput> inputs = {
        {main_bytes, "main.o", ar_core::has_archive_magic(main_bytes)},
        {bytes, "values.lib", ar_core::has_archive_magic(bytes)}};
    LinkOptions options;
    options.strip = 2;
    auto out = link_objects(inputs, options);
    ASSERT_TRUE(out.has_value()) << testing::PrintToString(Link::texts(out.error()));
    EXPECT_EQ(text_of(out->image), (Bytes{0x4E, 0xB9, 0, 0, 0, 6, 0x70, 0x07, 0x4E, 0x75}));

    const Bytes thin = {'!', '<', 't', 'h', 'i', 'n', '>', '\n'};
    EXPECT_FALSE(ar_core::has_archive_magic(thin));
}

// A relocation that names a weak definition binds by name: a strong
// definition in another object takes it, the object's own weak one only
// stands when there is none.
TEST(LinkDriver, StrongDefinitionTakesReferencesToAWeakOne) {
    WriterObject main_object;
    main_object.text({0x61, 0x00, 0, 0, 0x4E, 0xB9, 0, 0, 0, 0, 0x70, 0x01, 0x4E, 0x75})
        .label("_start", 0);
    // The weak "pick" is at offset 10, behind the two calls, and is called once relative to the
    // program counter and once by absolute address, so both kinds of relocation are checked.
    asm_core::define_symbol_str(main_object.state.model.symbols, "pick", 10, SymSection::text(), 0,
                                0);
    asm_core::declare_weak(main_object.state.model.symbols, "pick");
    main_object.reloc_to(SymSection::text(), 2, RelocKind::Pc16, "pick");
    main_object.reloc_to(SymSection::text(), 6, RelocKind::Abs32, "pick");
    WriterObject strong;
    strong.text({0x70, 0x00, 0x4E, 0x75}).label("pick", 0);

    Link alone;
    alone.object("main.o", main_object.elf());
    alone.options.strip = 2;
    // Alone, the weak definition stands: 10 - 2 = 8 for the branch and 10 for the absolute call.
    EXPECT_EQ(text_of(alone.image()), (Bytes{0x61, 0x00, 0x00, 0x08, 0x4E, 0xB9, 0, 0, 0, 10,
                                             0x70, 0x01, 0x4E, 0x75}));
    Link both;
    both.object("main.o", main_object.elf()).object("strong.o", strong.elf());
    both.options.strip = 2;
    // The strong definition is placed behind the 14 bytes of main.o, giving 14 - 2 = 0x0C and 14.
    // The weak code remains in the text; only the references move.
    EXPECT_EQ(text_of(both.image()), (Bytes{0x61, 0x00, 0x00, 0x0C, 0x4E, 0xB9, 0, 0, 0, 14,
                                            0x70, 0x01, 0x4E, 0x75, 0x70, 0x00, 0x4E, 0x75}));
}

TEST(LinkDriver, InputRecognition) {
    Link link;
    // Each bad object is reported in input order and the good one between them adds nothing, so
    // one run shows the user the whole list. A known magic number followed by too few bytes gets
    // its own message.
    link.object("three.o", {1, 2, 3})
        .object("coff.o", {0x4C, 0x01, 0, 0, 0, 0})
        .object("good.o", pterm_value_object())
        .object("dri.o", {0x60, 0x1A, 0, 0})
        .object("aout.o", {0x00, 0x00, 0x01, 0x07});
    EXPECT_EQ(link.errors(),
              (std::vector<std::string>{
                  "three.o: error: unknown object format (not ELF or DRI)",
                  "coff.o: error: unknown object format (not ELF or DRI)",
                  "dri.o: error: DRI file too short",
                  "aout.o: error: VBCC DRI file too short"}));

    Link bad_archive;
    // Archives are opened before objects are read, and a failure there ends the link, so three.o
    // is not reported although it comes first.
    bad_archive.object("three.o", {1, 2, 3}).archive("lib.a", {'!', '<', 'a', 'r'});
    EXPECT_EQ(bad_archive.errors(),
              (std::vector<std::string>{"lib.a: error: not a valid ar archive (bad magic)"}));
}

TEST(LinkDriver, EntrySectionAndProvenanceTag) {
    WriterObject first;
    first.text({0x4E, 0x71, 0x4E, 0x71});
    WriterObject entry;
    entry.text({0x4E, 0x75}).label("_start", 0);
    Link link;
    link.object("a.o", first.elf()).object("b.o", entry.elf());
    // With no entry name given, the section that defines _start goes first, although b.o is second
    // on the command line.
    EXPECT_EQ(text_of(link.image()), (Bytes{0x4E, 0x75, 0x4E, 0x71, 0x4E, 0x71}));
    link.options.entry_symbol = "missing";
    // An entry name that nobody defines is no error; the input order then stands.
    EXPECT_EQ(text_of(link.image()), (Bytes{0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x75}));
    link.options.entry_symbol.reset();
    link.options.provenance_tag = true;
    // The tag starts with a short branch over the 4 bytes behind it: 2 + 4 = 6, where the entry
    // section begins. Execution from the first byte therefore still reaches the entry.
    EXPECT_EQ(text_of(link.image()),
              (Bytes{0x60, 0x04, 0x56, 0x5A, 0x43, 0x43, 0x4E, 0x75, 0x4E, 0x71, 0x4E, 0x71}));
}

TEST(LinkDriver, ImageSizeLimit) {
    // A text section without file contents but of 0x10000001 bytes.
    WriterObject w;
    w.text({0x4E, 0x75});
    Bytes elf = w.elf();
    // The longword at 32 of an ELF header is the offset of the section headers, which are 40 bytes
    // each; adding 40 skips the null section. Without file contents the large size cannot be
    // refused as a truncated file, so the limit on the image, one byte below this size, is what
    // stops the link.
    const std::size_t text_header = fs::load_be32(elf.data() + 32) + 40;
    fs::store_be32(elf.data() + text_header + 4, 8);  // SHT_NOBITS
    fs::store_be32(elf.data() + text_header + 20, 0x10000001);
    Link link;
    link.object("huge.o", elf);
    EXPECT_EQ(link.errors(), (std::vector<std::string>{
                                 "<link>: error: layout exceeds maximum supported image size (256 MiB)"}));
}

TEST(LinkDriver, DefinitionsFromOptionsAndLinkerSymbols) {
    WriterObject w;
    w.text({0x4E, 0x75}).data(Bytes(24, 0)).bss(6).label("mine", 0x10, SymSection::data());
    const char* names[] = {"mine", "given", "__etext", "__text", "__data", "__bss"};
    for (std::uint32_t i = 0; i < 6; ++i) {
        w.reloc_to(SymSection::data(), 4 * i, RelocKind::Abs32, names[i]);
    }
    Link link;
    link.object("a.o", w.elf());
    link.options.defsyms = {{"mine", 0x999}, {"given", 0x1234}};
    const Bytes prg = link.image();
    // mine keeps its own definition (data start 2 + 0x10), given is 0x1234;
    // __etext 2, __text 0, __data 2, __bss 0x1C. The linker's symbols are
    // program addresses and get fixups; the option's equate does not.
    EXPECT_EQ(data_of(prg), (Bytes{0, 0, 0, 0x12, 0, 0, 0x12, 0x34, 0, 0, 0, 2, 0, 0, 0, 0,
                                   0, 0, 0, 2,    0, 0, 0,    0x1C, 0, 0}));
    // The fields are at 2, 6, 10, 14, 18 and 22. The table starts with 2 and then stores
    // distances: 8 skips the equate at 6, and three steps of 4 reach the rest.
    EXPECT_EQ(fixups_of(prg), (Bytes{0, 0, 0, 2, 8, 4, 4, 4, 0}));

    link.options.defsyms.clear();
    link.options.no_linker_symbols = true;
    link.options.undefined_names = {"wanted"};
    // Names come out sorted and once each. "wanted" is listed although no object refers to it,
    // because a name from undefined_names has to be resolved like a reference. "mine" is absent as
    // a.o defines it.
    EXPECT_EQ(link.errors(),
              (std::vector<std::string>{"vi-redu: error: undefined symbol '__bss'",
                                        "vi-redu: error: undefined symbol '__data'",
                                        "vi-redu: error: undefined symbol '__etext'",
                                        "vi-redu: error: undefined symbol '__text'",
                                        "vi-redu: error: undefined symbol 'given'",
                                        "vi-redu: error: undefined symbol 'wanted'"}));
}

TEST(LinkDriver, DuplicateDefinitionsStopTheLink) {
    WriterObject a;
    a.text({0x4E, 0x75}).label("twice", 0);
    Link link;
    // The same object under two names clashes with itself, and the error is charged to the later
    // file.
    link.object("a.o", a.elf()).object("b.o", a.elf());
    EXPECT_EQ(link.errors(), (std::vector<std::string>{
                                 "b.o: error: duplicate symbol 'twice': already defined in another object"}));
}

TEST(LinkDriver, WarningsReachTheCallerEitherWay) {
    ArchiveBuilder damaged;
    damaged.member("x.o/", {1, 2}).member("y.o/", {3, 4}, "x");
    const std::string warning = "lib.a: warning: bad member size at offset 70; stopping scan";
    Link link;
    link.object("p.o", pterm_value_object()).archive("lib.a", damaged.bytes);
    auto out = link.run();
    ASSERT_TRUE(out.has_value());
    // A link that succeeds returns its warnings with the output.
    EXPECT_EQ(Link::texts(out->warnings), std::vector<std::string>{warning});
    // A link that fails has no output to carry them, so the warnings are in the error list, ahead
    // of the error because archives are opened first.
    link.object("bad.o", {0});
    EXPECT_EQ(link.errors(),
              (std::vector<std::string>{warning, "bad.o: error: unknown object format (not ELF or DRI)"}));
}

TEST(LinkDriver, SymbolOutputs) {
    WriterObject w;
    w.text({0x4E, 0x75}).data({0, 0}).label("_start", 0).label("dat", 0, SymSection::data());
    Link link;
    link.object("a.o", w.elf());
    link.options.sym_format = 2;
    link.options.label_script = true;
    auto out = link.run();
    ASSERT_TRUE(out.has_value());
    // Lines are sorted by address and then by name. The linker's own symbols are listed with A,
    // even those that mark the start of a segment.
    EXPECT_EQ(out->sym_listing, "00000000 A __text\n00000000 T _start\n00000002 A __data\n"
                                "00000002 A __etext\n00000002 D dat\n00000004 A __bss\n");
    EXPECT_EQ(out->label_script, "al A:000000 .__text\nal C:000000 ._start\nal A:000002 .__data\n"
                                 "al A:000002 .__etext\nal D:000002 .dat\nal A:000004 .__bss\n");
    EXPECT_EQ(out->prg_sizes->symbols, 0u);

    link.options.sym_format = 0;
    link.options.label_script = false;
    link.options.no_linker_symbols = true;
    out = link.run();
    ASSERT_TRUE(out.has_value());
    // Two symbols of 14 bytes each, _start and dat, now go into the image itself; with sym_format
    // 2 above they went to the listing and the image had none.
    EXPECT_EQ(out->prg_sizes->symbols, 28u);
    EXPECT_FALSE(out->sym_listing.has_value());
    link.options.strip = 2;
    EXPECT_EQ(link.run()->prg_sizes->symbols, 0u);
    link.options.absflag = true;
    const Bytes prg = link.image();
    // The header word at 26 tells the loader not to relocate when it is not zero. A single zero
    // byte then stands where the fixup table would be.
    EXPECT_EQ(prg[26], 0xFF);
    EXPECT_EQ(fixups_of(prg), Bytes{0});
}

// The faults the plain reading of the linker's rules would let through.
TEST(LinkDriver, CommonSymbolsGetStorage) {
    WriterObject a;
    a.text({0x4E, 0x75}).bss(6);
    // The two declarations differ in both size and alignment: 256 bytes aligned to 2 here, 16
    // bytes aligned to 8 in b.o. The storage takes the larger of each, so neither declaration wins
    // as a whole.
    asm_core::declare_common_aligned(a.state.model.symbols, "buf", 256, 2);
    a.data({0, 0, 0, 0}).reloc_to(SymSection::data(), 0, RelocKind::Abs32, "buf", 4);
    WriterObject b;
    asm_core::declare_common_aligned(b.state.model.symbols, "buf", 16, 8);
    b.data({0, 0}).reloc_to(SymSection::data(), 0, RelocKind::Abs16, "buf");
    Link link;
    link.object("a.o", a.elf()).object("b.o", b.elf());
    auto out = link.run();
    ASSERT_TRUE(out.has_value()) << testing::PrintToString(Link::texts(out.error()));
    const Bytes& prg = out->image;
    // Text 2, data 6 from 2, bss from 8: a.o's 6 bytes, then buf aligned to
    // 8 and as large as its largest declaration.
    EXPECT_EQ(bss_size_of(prg), 8u + 256u);
    // The bss starts at 8 and a.o's part ends at 14, so buf goes to 16. The reference with addend
    // 4 gives 0x14, and the 16-bit one gives 0x10.
    EXPECT_EQ(data_of(prg), (Bytes{0, 0, 0, 0x14, 0, 0x10}));
    // Only the longword gets an entry, since the fixup table describes longwords and nothing else.
    EXPECT_EQ(fixups_of(prg), (Bytes{0, 0, 0, 2, 0}));
    EXPECT_EQ(Link::texts(out->warnings),
              (std::vector<std::string>{
                  "b.o: warning: 16-bit absolute reference to 'buf' resolves to the program "
                  "address 0x10, which GEMDOS does not relocate at load time; the field keeps "
                  "its link-time value"}));
}

TEST(LinkDriver, LocalCommonsGetStorageInTheirObject) {
    WriterObject w;
    w.text({0x4E, 0x75}).data({0, 0, 0, 0});
    asm_core::declare_common(w.state.model.symbols, "lbuf", 100); // a local common
    w.reloc_to(SymSection::data(), 0, RelocKind::Abs32, "lbuf");
    Link link;
    link.object("a.o", w.elf());
    const Bytes prg = link.image();
    // Text 2, data 4 at 2 (padded to the bss), bss from 8.
    EXPECT_EQ(data_of(prg), (Bytes{0, 0, 0, 8, 0, 0}));
    EXPECT_EQ(bss_size_of(prg), 100u);
    // The reference to a local common is a program address like any other and gets a fixup.
    EXPECT_EQ(fixups_of(prg), (Bytes{0, 0, 0, 2, 0}));
}

TEST(LinkDriver, FixupTableProblems) {
    WriterObject first_long;
    first_long.text({0, 0, 0, 0, 0x4E, 0x75});
    // Relocates the very first longword. The table's first offset would be 0, the value that means
    // no fixups at all.
    first_long.reloc_section(SymSection::text(), 0, RelocKind::Abs32, SymSection::text(), 4);
    Link at_zero;
    at_zero.object("a.o", first_long.elf());
    EXPECT_EQ(at_zero.errors(),
              (std::vector<std::string>{
                  "<link>: error: the longword at image offset 0x0 needs relocation, but a GEMDOS "
                  "fixup table cannot start at offset 0 (a first offset of 0 means the program "
                  "has no fixups), so the loader would relocate none of its pointers; put at "
                  "least one word of code before the first relocated longword"}));

    WriterObject twice;
    twice.text(Bytes(0x14, 0));
    // Two relocations of one field would need a distance of 0 between them, but a zero byte ends
    // the table. Offsets must therefore strictly increase. The message shows 0x10 in hex without a
    // prefix.
    twice.reloc_section(SymSection::text(), 0x10, RelocKind::Abs32, SymSection::text());
    twice.reloc_section(SymSection::text(), 0x10, RelocKind::Abs32, SymSection::text());
    Link repeated;
    repeated.object("a.o", twice.elf());
    EXPECT_EQ(repeated.errors(),
              (std::vector<std::string>{
                  "<link>: error: internal: the relocation table could not be built "
                  "(Some(NotStrictlyAscending { prev: 10, next: 10 })) yet no earlier diagnostic "
                  "refused it"}));
}

TEST(LinkDriver, NamesThatAreNotUtf8LinkLikeOthers) {
    // The Atari byte 0x84, as the assembler holds it and writes it.
    const std::string name = std::string(atari_text::escape_mark_utf8) + "\xEE\x82\x84";
    // The names differ only in their last byte. If that byte were replaced or lost, the two would
    // count as duplicates, or the reference would get 0 in place of 2.
    const std::string other = std::string(atari_text::escape_mark_utf8) + "\xEE\x82\x94";
    WriterObject defines;
    defines.text({0x4E, 0x71, 0x4E, 0x75}).label(name, 2).label(other, 0);
    WriterObject uses;
    uses.data({0, 0, 0, 0}).reloc_to(SymSection::data(), 0, RelocKind::Abs32, name);
    Link link;
    link.object("defines.o", defines.elf()).object("uses.o", uses.elf());
    EXPECT_EQ(data_of(link.image()), (Bytes{0, 0, 0, 2}));
}

// Cut or damaged objects and archives give diagnostics, never a crash (the
// sanitizer build runs these too).
TEST(LinkDriver, TruncatedAndOversizedInputs) {
    WriterObject w;
    w.text({0x4E, 0x75, 0, 0, 0, 0}).data({1, 2, 3, 4}).bss(8).label("_start", 0);
    w.label("d", 2, SymSection::data()).reloc_to(SymSection::text(), 2, RelocKind::Abs32, "d");
    const Bytes elf = w.elf();
    // Tries each prefix of the file, including the empty one. A failed link must report at least
    // one error and not warnings alone.
    for (std::size_t cut = 0; cut < elf.size(); ++cut) {
        SCOPED_TRACE(cut);
        Link link;
        link.object("cut.o", Bytes(elf.begin(), elf.begin() + static_cast<std::ptrdiff_t>(cut)));
        auto out = link.run();
        EXPECT_TRUE(!out.has_value() ? has_error(out.error()) : true);
    }
    // Every 32-bit field of the file set to values near 2^32, one at a time.
    for (std::size_t at = 0; at + 4 <= elf.size(); at += 2) {
        // The values are picked for their arithmetic: adding a small offset to the first two wraps
        // past 2^32, and the last two lie on either side of the signed limit. The offsets go up by
        // 2, so the fields overlap. The outcome is not compared; the run just has to return.
        for (std::uint32_t value : {0xFFFFFFFFu, 0xFFFFFFF0u, 0x80000000u, 0x7FFFFFFFu}) {
            Bytes damaged = elf;
            fs::store_be32(damaged.data() + at, value);
            Link link;
            link.object("bad.o", damaged);
            (void)link.run();
        }
    }
    ArchiveBuilder archive;
    archive.member("w.o/", elf);
    // The object on the command line needs nothing from the archive, but the archive is still
    // opened at each length.
    for (std::size_t cut = 0; cut < archive.bytes.size(); ++cut) {
        Link link;
        link.object("u.o", pterm_value_object());
        link.archive("cut.a", Bytes(archive.bytes.begin(),
                                    archive.bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        (void)link.run();
    }
    // The first size does not fit in 32 bits, the second is the largest that does, and 4294967236
    // plus a 60-byte header is exactly 2^32, which would wrap to 0. The plus sign is not a digit.
    // Each gives one warning and the link goes on without the member.
    for (const char* size : {"9999999999", "4294967295", "4294967236", "+18"}) {
        ArchiveBuilder big;
        big.member("w.o/", elf, size);
        Link link;
        link.object("u.o", pterm_value_object()).archive("big.a", big.bytes);
        auto out = link.run();
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->warnings.size(), 1u);
    }
}


TEST(LinkDriver, OptionNamesAndNameSets) {
    LinkOptions options;
    EXPECT_TRUE(collect_option_names(options).empty());
    options.undefined_names = {"b", "a", "b"};
    options.defsyms = {{"x", 1}, {"a", 2}};
    // Undefined names first, then definitions by position; repeats stay.
    EXPECT_EQ(collect_option_names(options),
              (std::vector<std::string>{"b", "a", "b", "x", "a"}));

    // Adding a name already present, or an empty list, changes nothing.
    NameViewSet set = {"a"};
    add_names(set, options.undefined_names);
    add_names(set, {});
    EXPECT_EQ(set, (NameViewSet{"a", "b"}));
}

TEST(LinkDriver, NamelessSectionSymbolsOfOneSection) {
    LinkObject object;
    LinkSymbol null_symbol;
    LinkSymbol anonymous_text = defined("", 0, 0, SymbolBinding::Local);
    LinkSymbol anonymous_data = defined("", 1, 0, SymbolBinding::Local);
    LinkSymbol named_text = defined("start", 0, 4);
    LinkSymbol second_anonymous_text = defined("", 0, 8, SymbolBinding::Local);
    // This one has no name and carries section number 0, but its kind is absolute, so it must not
    // be counted as a symbol of section 0.
    LinkSymbol nameless_absolute;
    nameless_absolute.kind = LinkSymbolKind::Absolute;
    nameless_absolute.section = 0;
    object.symbols = {null_symbol, anonymous_text, anonymous_data, named_text,
                      second_anonymous_text, nameless_absolute};
    struct Case {
        std::uint16_t section;
        std::vector<std::uint32_t> expected;
    };
    // The results are positions in the symbol list, in ascending order. For section 0 that is 1
    // and 4; position 3 has a name. An unknown section and no_section give an empty list, so the
    // null entry at 0 never appears.
    const Case cases[] = {{0, {1, 4}}, {1, {2}}, {2, {}}, {no_section, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(nameless_section_symbols(object, c.section), c.expected);
    }
}
} // namespace
} // namespace link_core
