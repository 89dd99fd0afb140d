/*
 * Tests the archive reader on archives built in memory, so that every offset and size is known or
 * can be damaged at will. Helpers make symbol indexes and small ELF objects, the builder wraps
 * them as members, and the tests check the members, lookups and warnings that come back. They also
 * fix which damage is fatal: a bad magic or a name field that is not UTF-8 fails the read, while a
 * bad size or index leaves a usable archive with a warning.
 */
#include "ar-core/src/archive.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ar-core/tests/archive_builder.hpp"
#include "fs/src/big_endian.hpp"

namespace ar_core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::ArchiveBuilder;
using test_support::to_bytes;

// A symbol index naming `names` with the given header offsets.
Bytes symbol_index(const std::vector<std::uint32_t>& offsets,
                   const std::vector<std::string>& names, std::uint32_t count) {
    Bytes data;
    // The count is passed apart from the lists, so a test can claim more entries than the data
    // holds.
    fs::append_be32(data, count);
    for (std::uint32_t offset : offsets) fs::append_be32(data, offset);
    for (const std::string& name : names) {
        data.insert(data.end(), name.begin(), name.end());
        data.push_back(0);
    }
    return data;
}

// A minimal ELF32 big-endian object whose symbol table holds the given
// symbols: (name, binding, section index).
struct ElfSym {
    std::string name;
    std::uint8_t binding;
    std::uint16_t shndx;
};

// Lays out the file header, symbol table, string table and three section headers in that order.
// For one symbol \"f\" the symbol table is 32 bytes at 52, the strings are 3 bytes at 84 and the
// section headers start at 87.
Bytes tiny_elf(const std::vector<ElfSym>& symbols) {
    // Offset 0 of an ELF string table is the empty name, so real names start at 1.
    Bytes strtab{0};
    // The first 16-byte record is the null symbol that ELF requires; real symbols follow it.
    Bytes symtab(16, 0);
    for (const ElfSym& s : symbols) {
        // The name's offset is the table size before the name is added, so this line must come
        // before the insert.
        fs::append_be32(symtab, static_cast<std::uint32_t>(strtab.size()));
        strtab.insert(strtab.end(), s.name.begin(), s.name.end());
        strtab.push_back(0);
        fs::append_be32(symtab, 0);
        fs::append_be32(symtab, 0);
        // ELF keeps the binding in the upper four bits and the symbol type in the lower four, here
        // left 0.
        symtab.push_back(static_cast<std::uint8_t>(s.binding << 4));
        symtab.push_back(0);
        fs::append_be16(symtab, s.shndx);
    }
    Bytes elf(52, 0);
    const Bytes magic = {0x7F, 'E', 'L', 'F', 1, 2, 1};
    std::copy(magic.begin(), magic.end(), elf.begin());
    const std::uint32_t symtab_at = 52;
    const std::uint32_t strtab_at = symtab_at + static_cast<std::uint32_t>(symtab.size());
    elf.insert(elf.end(), symtab.begin(), symtab.end());
    elf.insert(elf.end(), strtab.begin(), strtab.end());
    const std::uint32_t shoff = static_cast<std::uint32_t>(elf.size());
    // These fields can be filled only now, as the section headers' offset follows from the sizes
    // of both tables. The next two stores give the size of a section header, 40, and their number,
    // 3.
    fs::store_be32(elf.data() + 32, shoff);
    fs::store_be16(elf.data() + 46, 40);
    fs::store_be16(elf.data() + 48, 3);
    elf.resize(elf.size() + 40, 0);  // null header
    auto header = [&elf](std::uint32_t type, std::uint32_t offset, std::uint32_t size,
                         std::uint32_t link) {
        Bytes h(40, 0);
        fs::store_be32(h.data() + 4, type);
        fs::store_be32(h.data() + 16, offset);
        fs::store_be32(h.data() + 20, size);
        fs::store_be32(h.data() + 24, link);
        elf.insert(elf.end(), h.begin(), h.end());
    };
    // The link of 2 is the section index of the string table: the null header is 0, this one 1 and
    // the strings 2. Adding a section before the strings would need a new link.
    header(2, symtab_at, static_cast<std::uint32_t>(symtab.size()), 2);
    header(3, strtab_at, static_cast<std::uint32_t>(strtab.size()), 0);
    return elf;
}

// Takes the names through `member_view`, which gives them resolved, without the closing slash or
// the long-name reference of the raw header field.
std::vector<std::string> names_of(const ArArchive& archive) {
    std::vector<std::string> names;
    for (const ArMember& m : archive.members) names.emplace_back(member_view(archive, m).name);
    return names;
}

TEST(ArchiveReader, MagicAloneIsAnEmptyArchive) {
    const Bytes bytes = to_bytes("!<arch>\n");
    auto archive = read_archive(bytes, true);
    ASSERT_TRUE(archive.has_value());
    EXPECT_TRUE(archive->members.empty());
    EXPECT_TRUE(archive->warnings.empty());
}

TEST(ArchiveReader, BadMagicFails) {
    // The texts are empty, one byte short, wrong in the last byte, and long enough but in the
    // wrong case.
    for (std::string_view text : {"", "!<arch>", "!<arch>\r", "!<ARCH>\nxxxxxxxx"}) {
        SCOPED_TRACE(text);
        const Bytes bytes = to_bytes(text);
        auto archive = read_archive(bytes, true);
        ASSERT_FALSE(archive.has_value());
        EXPECT_EQ(archive_error_text(archive.error()), "not a valid ar archive (bad magic)");
    }
}

TEST(ArchiveReader, MembersFollowEachOtherAtEvenOffsets) {
    ArchiveBuilder b;
    // The three data bytes of the first member end at 71, so one padding byte moves the next
    // header to 72. Four bytes need none, and the third header lands at 136.
    b.member("odd.o/", to_bytes("abc")).member("even.o/", to_bytes("wxyz")).member("last/",
                                                                                    to_bytes("z"));
    auto archive = read_archive(b.bytes, false);
    ASSERT_TRUE(archive.has_value());
    ASSERT_EQ(archive->members.size(), 3u);
    EXPECT_EQ(archive->members[0].header_offset, 8u);
    EXPECT_EQ(archive->members[1].header_offset, 8u + 60 + 4);  // one padding byte
    EXPECT_EQ(archive->members[2].header_offset, 8u + 60 + 4 + 60 + 4);
    EXPECT_EQ(names_of(*archive), (std::vector<std::string>{"odd.o", "even.o", "last"}));
    const ArMemberView view = member_view(*archive, archive->members[1]);
    EXPECT_EQ(Bytes(view.data.begin(), view.data.end()), to_bytes("wxyz"));
    EXPECT_TRUE(archive->warnings.empty());
}

TEST(ArchiveReader, SymbolIndexLookups) {
    ArchiveBuilder b;
    // Offsets of the members that follow an index of known size.
    const std::vector<std::string> names = {"f", "g", "f", "nowhere"};
    // The count takes 4 bytes, the four offsets 16 and the zero-ended names 2 + 2 + 2 + 8, which
    // makes 34. The size is even, so the first member starts at 8 + 60 + 34 = 102 and the second
    // at 164.
    const std::size_t index_size = 4 + 4 * names.size() + 2 + 2 + 2 + 8;
    const std::uint32_t first = static_cast<std::uint32_t>(8 + 60 + index_size);
    const std::uint32_t second = first + 60 + 2;
    // \"f\" is listed for both members, and 9999 lies past the end of the archive, where no member
    // starts.
    b.member("/", symbol_index({first, second, second, 9999}, names, 4));
    b.member("f.o/", to_bytes("ff")).member("g.o/", tiny_elf({{"member_only", 1, 1}}));
    // Checks the sums above against the builder, since a wrong offset would make the lookups below
    // fail for another reason.
    ASSERT_EQ(b.offsets[1], first);
    ASSERT_EQ(b.offsets[2], second);
    auto archive = read_archive(b.bytes, true);
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(find_archive_member(*archive, "f")->header_offset, first);  // the first entry wins
    EXPECT_EQ(find_archive_member(*archive, "g")->name, "g.o");
    EXPECT_FALSE(find_archive_member(*archive, "nowhere").has_value());
    // With an index, names only the members define are not looked for.
    EXPECT_FALSE(find_archive_member(*archive, "member_only").has_value());
    EXPECT_TRUE(archive->member_globals.empty());
    auto listed = symbol_index_names(*archive);
    // Sorted so that the test does not depend on the order of the names; \"f\" comes back once
    // although the index lists it twice.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string_view>{"f", "g", "nowhere"}));
}

TEST(ArchiveReader, DamagedIndexesAreSkippedWithAWarning) {
    struct Case {
        Bytes index;
        std::vector<std::string> mapped;
        std::string warning;
    };
    // The first case has two offsets but one name, and the name present is still mapped without a
    // warning. The count 0xFFFFFFFF would make 4 + 4 * count wrap to 0 in 32 bits and seem to fit.
    // The last index has 14 bytes, while three offsets alone need 4 + 12 = 16.
    const Case cases[] = {
        {symbol_index({8, 8}, {"one"}, 2), {"one"}, ""},
        {Bytes{0, 0}, {}, "symbol index member too short"},
        {symbol_index({8}, {}, 0xFFFFFFFF), {}, "symbol index truncated (count=4294967295)"},
        {symbol_index({8, 8}, {"a"}, 3), {}, "symbol index truncated (count=3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        ArchiveBuilder b;
        b.member("/", c.index);
        auto archive = read_archive(b.bytes, true);
        ASSERT_TRUE(archive.has_value());
        std::vector<std::string> mapped;
        for (const auto& [name, offset] : archive->symbol_map) mapped.emplace_back(name);
        EXPECT_EQ(mapped, c.mapped);
        EXPECT_EQ(archive->warnings,
                  c.warning.empty() ? std::vector<std::string>{} : std::vector{c.warning});
    }
}

TEST(ArchiveReader, LongNamesComeFromTheNameTable) {
    const std::string long_name = "a_rather_long_name_23.o";
    ASSERT_EQ(long_name.size(), 23u);
    ArchiveBuilder b;
    // The filler is 25 letters and a slash, so the long name starts at offset 26, the number the
    // member header gives. The whole table is 26 + 23 + 2 = 51 bytes, so \"/99\" points past its
    // end and that member keeps its raw name.
    b.member("//", to_bytes(std::string(26, 'x').replace(25, 1, "/") + long_name + "/\n"));
    b.member("/26", to_bytes("data")).member("/99", to_bytes("data")).member("short.o/",
                                                                            to_bytes("ab"));
    auto archive = read_archive(b.bytes, false);
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(names_of(*archive), (std::vector<std::string>{long_name, "/99", "short.o"}));
}

TEST(ArchiveReader, MemberGlobalsWithoutAnIndex) {
    // DRI object: 28-byte header, no text or data, two 14-byte symbol records.
    Bytes dri(28, 0);
    dri[0] = 0x60;
    dri[1] = 0x1A;
    // The size 42 stands for three 14-byte records, but only two follow, and the reader must still
    // find the symbol in those.
    fs::store_be32(dri.data() + 14, 42);  // more than the data holds: cut
    auto dri_symbol = [&dri](std::string_view name, std::uint16_t type) {
        Bytes record(14, 0);
        std::copy(name.begin(), name.end(), record.begin());
        fs::store_be16(record.data() + 8, type);
        dri.insert(dri.end(), record.begin(), record.end());
    };
    // This name fills all 8 bytes of its field, so no zero byte ends it and the reader must stop
    // at the field's width.
    dri_symbol("eightchr", 0xA200);
    dri_symbol("extref", 0x0800);
    // a.out object: 32-byte header, no segments, two symbols and strings.
    Bytes aout(32, 0);
    aout[2] = 0x01;
    aout[3] = 0x07;
    // The symbol table size: two records of 12 bytes.
    fs::store_be32(aout.data() + 16, 24);
    const Bytes aout_symbols = {0, 0, 0, 4, 0x05, 0, 0, 0, 0, 0, 0, 0,   // "text_sym", text
                                0, 0, 0, 13, 0x01, 0, 0, 0, 0, 0, 0, 0};  // undefined
    aout.insert(aout.end(), aout_symbols.begin(), aout_symbols.end());
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    // Name offsets count from the table's start, its four leading bytes included: \"text_sym\" is
    // at 4 and \"undef\" at 4 + 9 = 13.
    const std::string aout_strings = std::string("\0\0\0\0text_sym\0undef\0", 19);
    aout.insert(aout.end(), aout_strings.begin(), aout_strings.end());

    ArchiveBuilder b;
    // \"global\" is defined by two members to show that the earlier one wins. The name starting
    // with byte 0x84 is not valid UTF-8 and must still be found, and the plain text member must
    // not make the read fail.
    b.member("dri.o/", dri)
        .member("aout.o/", aout)
        .member("elf.o/", tiny_elf({{"global", 1, 1},
                                    {"weak", 2, 1},
                                    {"local", 0, 1},
                                    {"undefined", 1, 0},
                                    {"\x84umlaut", 1, 1}}))
        .member("again.o/", tiny_elf({{"global", 1, 1}}))
        .member("text.txt/", to_bytes("hello"));
    auto archive = read_archive(b.bytes, true);
    ASSERT_TRUE(archive.has_value());
    struct Case {
        std::string name;
        std::optional<std::string> member;
    };
    // Of the ELF symbols only those with binding 1 and a section other than 0 are expected: the
    // weak, local and undefined ones are not.
    const Case cases[] = {
        {"eightchr", "dri.o"}, {"extref", std::nullopt},  {"text_sym", "aout.o"},
        {"undef", std::nullopt}, {"global", "elf.o"},      {"weak", std::nullopt},
        {"local", std::nullopt}, {"undefined", std::nullopt}, {"\x84umlaut", "elf.o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = find_archive_member(*archive, c.name);
        // Asserted before the name is compared, so that a found member always has an expected name
        // to dereference.
        ASSERT_EQ(found.has_value(), c.member.has_value());
        if (found) {
            EXPECT_EQ(found->name, *c.member);
        }
    }
    // Without the request nothing is mapped.
    EXPECT_TRUE(read_archive(b.bytes, false)->member_globals.empty());
}

TEST(ArchiveReader, DamagedHeadersStopTheScanWithAWarning) {
    struct Case {
        std::string size_field;
        std::string warning;
    };
    const std::uint64_t at = 8 + 60 + 2;  // the second member's header
    // The first three sizes are no plain number: a trailing letter, a sign without digits and a
    // negative value. The last two stand on either side of 2^32; cut to 32 bits, 4294967296 would
    // become 0 and pass for an empty member.
    const Case cases[] = {
        {"12x", fmt::format("bad member size at offset {}; stopping scan", at)},
        {"+", fmt::format("bad member size at offset {}; stopping scan", at)},
        {"-1", fmt::format("bad member size at offset {}; stopping scan", at)},
        {"4294967295",
         fmt::format("member at offset {} extends past end of file (size=4294967295)", at)},
        {"4294967296",
         fmt::format("member at offset {} extends past end of file (size=4294967296)", at)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size_field);
        ArchiveBuilder b;
        // The size field is written as given while the data stays two bytes long, so only the
        // header lies about the size.
        b.member("first.o/", to_bytes("ab")).member("second.o/", to_bytes("cd"), c.size_field);
        auto archive = read_archive(b.bytes, true);
        ASSERT_TRUE(archive.has_value());
        // Members read before the damage are kept.
        EXPECT_EQ(names_of(*archive), (std::vector<std::string>{"first.o"}));
        EXPECT_EQ(archive->warnings, (std::vector<std::string>{c.warning}));
    }
}

TEST(ArchiveReader, HugeSizesNeverWrap) {
    // The largest size the 10-byte field holds, and one that would wrap the
    // end of the member past 2^32 and back into the file in 32 bits.
    for (std::string_view size : {"9999999999", "4294967236"}) {
        SCOPED_TRACE(size);
        ArchiveBuilder b;
        b.member("a.o/", to_bytes("xy"), std::string(size));
        auto archive = read_archive(b.bytes, true);
        ASSERT_TRUE(archive.has_value());
        EXPECT_TRUE(archive->members.empty());
        ASSERT_EQ(archive->warnings.size(), 1u);
        EXPECT_NE(archive->warnings[0].find("extends past end of file"), std::string::npos);
    }
    // A header whose name field is not UTF-8 fails the whole archive.
    ArchiveBuilder bad;
    bad.member("\xFF\xFE.o/", to_bytes("xy"));
    auto archive = read_archive(bad.bytes, true);
    ASSERT_FALSE(archive.has_value());
    // The error has the same text as for a header cut short, and unlike a bad size it leaves no
    // partial archive.
    EXPECT_EQ(archive_error_text(archive.error()), "truncated member header at offset 8");
}

TEST(ArchiveReader, HeaderParsing) {
    // Spaces around a number and a leading plus are accepted, so the fields below read as 17 and
    // 12. Empty owner, group and mode fields do no harm.
    const std::string good = fmt::format("{:<16}{:<12}{:<6}{:<6}{:<8}{:<10}`\n", "name.o/",
                                         "  +17 ", "", "", "", " +12 ");
    const Bytes header = to_bytes(good);
    auto parsed = parse_member_header(header, 100);
    ASSERT_TRUE(parsed.has_value());
    // The parsed header keeps the slash, which is taken off only in the resolved member name.
    EXPECT_EQ(parsed->name, "name.o/");
    EXPECT_EQ(parsed->size, 12u);
    EXPECT_EQ(parsed->mtime, 17u);
    std::string bad_mtime = good;
    bad_mtime.replace(16, 12, "never       ");
    // An unreadable time counts as 0 instead of failing the header, unlike a bad end marker or a
    // short header below.
    EXPECT_EQ(parse_member_header(to_bytes(bad_mtime), 0)->mtime, 0u);
    std::string bad_marker = good;
    bad_marker[58] = '\'';
    EXPECT_EQ(archive_error_text(parse_member_header(to_bytes(bad_marker), 7).error()),
              "bad header end-marker at offset 7");
    EXPECT_EQ(archive_error_text(parse_member_header(to_bytes(good.substr(0, 59)), 3).error()),
              "truncated member header at offset 3");
    // The error is built directly to check its text, which differs from the warning an archive
    // scan gives for a bad size.
    EXPECT_EQ(archive_error_text(ArchiveError{ArchiveErrorKind::BadSize, 5, {}}),
              "unparseable member size at offset 5");
}

} // namespace
} // namespace ar_core
