/*
 * Tests the pieces of the archive writer, first alone against exact bytes and then joined into a
 * whole archive. The pieces are checked from two sides: the reader of this library must take them
 * back, and the m68k binutils must list the members and show the index. The joined archive depends
 * on its order, since each header offset in the index is worked out before anything is appended.
 */
#include "ar-core/src/archive_writer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ar-core/src/archive.hpp"
#include "fs/tests/peer_process.hpp"

namespace ar_core {
namespace {

using WriterBytes = std::vector<std::uint8_t>;

// Keeps all 16 bytes, so the comparisons also check the padding.
std::string field_text(const MemberNameField& field) { return std::string(field.begin(), field.end()); }

TEST(ArchiveWriter, MemberHeader) {
    const auto header = format_member_header(*short_member_name("foo.o"), 1234);
    ASSERT_TRUE(header.has_value());
    // One line per field, with widths 16, 12, 6, 6, 8, 10 and 2, together 60 bytes.
    EXPECT_EQ(std::string(header->begin(), header->end()),
              "foo.o/          "
              "0           "
              "0     "
              "0     "
              "100644  "
              "1234      "
              "`\n");
    // The reader takes back what the writer wrote.
    const auto parsed = parse_member_header(
        std::span(reinterpret_cast<const std::uint8_t*>(header->data()), header->size()), 8);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->name, "foo.o/");
    EXPECT_EQ(parsed->size, 1234u);

    // Ten digits fit, eleven do not.
    EXPECT_TRUE(format_member_header(*short_member_name("a"), 9'999'999'999).has_value());
    EXPECT_FALSE(format_member_header(*short_member_name("a"), 10'000'000'000).has_value());
}

TEST(ArchiveWriter, NameFields) {
    // Fifteen bytes and the slash fill the field without padding; a sixteenth would leave the
    // slash no room.
    EXPECT_EQ(field_text(*short_member_name("fifteen_bytes.o")), "fifteen_bytes.o/");
    EXPECT_FALSE(short_member_name("sixteen_bytes.oo").has_value());
    // An empty name gives the same field as the symbol index member \"/\".
    EXPECT_EQ(field_text(*short_member_name("")), "/               ");
    EXPECT_EQ(field_text(*long_name_field(0)), "/0              ");
    // The slash and 15 digits fill the 16 bytes; the next number up has 16 digits.
    EXPECT_EQ(field_text(*long_name_field(999'999'999'999'999)), "/999999999999999");
    EXPECT_FALSE(long_name_field(1'000'000'000'000'000).has_value());
}

TEST(ArchiveWriter, SymbolIndex) {
    const std::vector<SymbolIndexEntry> entries = {{{"a", "b"}, 8}, {{"c"}, 100}};
    // Three names make 4 + 3 * 4 + 3 * 2 = 22 bytes; offset 8 stands twice because its member
    // defines both \"a\" and \"b\".
    const WriterBytes expected = {0, 0, 0, 3, 0, 0, 0, 8,   0,   0,   0, 8,   0,
                                  0, 0, 100, 'a', 0, 'b', 0, 'c', 0};
    EXPECT_EQ(write_symbol_index(entries), expected);
    const std::vector<OwnedSymbolIndexEntry> owned = {{{"a", "b"}, 8}, {{"c"}, 100}};
    EXPECT_EQ(write_symbol_index(owned), expected);
    // The empty span is typed, as bare braces would fit both overloads. Even without names the
    // count is written.
    EXPECT_EQ(write_symbol_index(std::span<const SymbolIndexEntry>{}), (WriterBytes{0, 0, 0, 0}));
}

void append_member(WriterBytes& archive, const MemberNameField& name, const WriterBytes& data) {
    // The size is that of the data without the padding byte added below. It must be one the header
    // can hold, as the result is dereferenced at once.
    const MemberHeader header = *format_member_header(name, data.size());
    archive.insert(archive.end(), header.begin(), header.end());
    archive.insert(archive.end(), data.begin(), data.end());
    // The magic and the headers have even lengths, so only odd data calls for padding, and the
    // next header then starts at an even offset.
    if (archive.size() % 2 != 0) archive.push_back('\n');
}

// An archive of two objects of the peer assembler, one with a name too long
// for the header, built from the pieces above: the peer archiver lists it,
// the peer nm shows its index, and the reader finds each member by name.
TEST(ArchiveWriter, ArchiveFromThePiecesReadsBack) {
    // Only the assembler is looked for; the archiver and nm run below are taken to be installed
    // with it.
    if (fs::testing::find_on_path("m68k-linux-gnu-as").empty()) {
        GTEST_SKIP() << "m68k-linux-gnu-as is not installed (package binutils-m68k-linux-gnu); "
                        "skipping the peer check";
    }
    fs::testing::ScratchDir dir;
    const std::vector<std::pair<std::string, std::string>> sources = {
        {"first.o", "\t.text\n\t.globl alpha\nalpha:\trts\n"},
        {"a_rather_long_member_name.o", "\t.text\n\t.globl beta\nbeta:\tnop\n\trts\n"},
    };
    std::vector<WriterBytes> objects;
    for (const auto& [name, source] : sources) {
        // The source file is overwritten in each round, while each object keeps its own name for
        // the archive.
        dir.write("in.s", source);
        auto run = fs::testing::run_peer(
            {"m68k-linux-gnu-as", "-o", dir / name, dir / "in.s"}, dir);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        const std::string bytes = dir.read(name);
        objects.emplace_back(bytes.begin(), bytes.end());
    }

    // "//" holds the long name; the "/" index comes first, so its size fixes
    // every later header offset.
    const std::string long_names = sources[1].first + "/\n";
    // The offsets start as 0: they depend on the size of the index, which does not depend on them,
    // so the index can be measured now and filled in later.
    std::vector<OwnedSymbolIndexEntry> entries = {
        {member_global_names(objects[0]), 0}, {member_global_names(objects[1]), 0}};
    ASSERT_EQ(entries[0].names, std::vector<std::string>{"alpha"});
    ASSERT_EQ(entries[1].names, std::vector<std::string>{"beta"});
    const std::size_t index_size = write_symbol_index(entries).size();
    // The index has 4 + 8 + 6 + 5 = 23 bytes and the name table 29, each padded by one. The first
    // object's header is thus at 8 + 60 + 24 + 60 + 30 = 182.
    std::uint64_t offset = 8 + 60 + index_size + index_size % 2 + 60 + long_names.size() +
                           long_names.size() % 2;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Stored before the sum moves on, since the index needs the member's header and not its
        // data.
        entries[i].header_offset = static_cast<std::uint32_t>(offset);
        offset += 60 + objects[i].size() + objects[i].size() % 2;
    }

    WriterBytes archive = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
    MemberNameField slash;
    slash.fill(' ');
    slash[0] = '/';
    // The members must be appended in the order the offsets were summed: index, name table, then
    // the objects as listed.
    append_member(archive, slash, write_symbol_index(entries));
    MemberNameField slash_slash = slash;
    slash_slash[1] = '/';
    append_member(archive, slash_slash, WriterBytes(long_names.begin(), long_names.end()));
    append_member(archive, *short_member_name(sources[0].first), objects[0]);
    // The only long name starts the table, hence offset 0.
    append_member(archive, *long_name_field(0), objects[1]);
    dir.write("lib.a", std::string(archive.begin(), archive.end()));

    auto listed = fs::testing::run_peer({"m68k-linux-gnu-ar", "t", dir / "lib.a"}, dir);
    EXPECT_EQ(listed.exit_code, 0);
    // The index and the name table are not listed as members.
    EXPECT_EQ(listed.output, "first.o\na_rather_long_member_name.o\n");
    auto index = fs::testing::run_peer({"m68k-linux-gnu-nm", "-s", dir / "lib.a"}, dir);
    EXPECT_EQ(index.exit_code, 0);
    EXPECT_NE(index.output.find("alpha in first.o"), std::string::npos) << index.output;
    EXPECT_NE(index.output.find("beta in a_rather_long_member_name.o"), std::string::npos)
        << index.output;

    auto read = read_archive(archive, true);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->warnings.empty());
    const auto alpha = find_archive_member(*read, "alpha");
    const auto beta = find_archive_member(*read, "beta");
    ASSERT_TRUE(alpha && beta);
    EXPECT_EQ(alpha->name, "first.o");
    EXPECT_EQ(beta->name, "a_rather_long_member_name.o");
    // Equal to the object alone, so the view leaves out the header and any padding byte.
    EXPECT_EQ(WriterBytes(beta->data.begin(), beta->data.end()), objects[1]);
}

} // namespace
} // namespace ar_core
