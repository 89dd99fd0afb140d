// Where the files a source names are found: INCLUDE and INCBIN look beside
// the including file, then beside the main source, then in the include
// directories, each through the path map first; names differing in letter
// case and ".." that leaves the including file's directory are found; an
// INCBIN pattern takes the one file it matches.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/driver/assemble_source.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "fs/src/mem/mem_fs.hpp"
#include "fs/src/path.hpp"

namespace asm_core {
namespace {

// One file placed in the in-memory file system before assembling. Both views point at string
// literals in the table, so nothing is owned here. A view made from a literal ends at its first
// NUL, so contents written this way cannot include a zero byte.
struct FixtureFile {
    std::string_view path;
    std::string_view bytes;
};

// One row of the table: the files present, the source, the lookup options and the outcome as a
// single string, so rows that succeed and rows that fail are compared in the same way.
struct LookupCase {
    std::string_view name;
    std::vector<FixtureFile> files;
    // The main source is not among the files: its text is handed over directly. This name supplies
    // the directory searched as the main source's own, "proj" for "proj/main.s", and the prefix of
    // messages such as "x.s:1:2".
    std::string_view main_name;
    std::string_view source;
    // Pairs of a written prefix and its replacement. With "A:\\GFX" mapped to "art", the name
    // A:\GFX\PIC.BIN becomes a relative path under art, which is then found as proj/art/pic.bin
    // beside proj/main.s.
    std::vector<PathMapping> path_map;
    std::vector<std::string> include_dirs;
    std::string_view expected;  // the bytes in hex, or the messages
};

// Builds a fresh file system for the row, assembles the source against it and turns either result
// into text, so no row sees the files of another.
std::string lookup_outcome(const LookupCase& c) {
    ::fs::MemFs files = ::fs::new_mem_fs();
    for (const FixtureFile& file : c.files) {
        if (auto parent = ::fs::parent_path(file.path)) {
            (void)files.create_dir_all(*parent);
        }
        const std::vector<std::uint8_t> bytes(file.bytes.begin(), file.bytes.end());
        // No row expects this text, so a fixture that could not be written fails the comparison
        // instead of passing for a lookup result.
        if (!files.write_file(file.path, bytes)) return "fixture not written";
    }
    AssembleOptions options = default_assemble_options();
    options.dialect = Dialect::Devpac3;
    // Raw output keeps the result down to the assembled bytes, so an included " dc.b 7" gives
    // exactly "07".
    options.output_kind = output_kind_raw;
    options.path_map = c.path_map;
    options.include_dirs = c.include_dirs;
    auto output = assemble_source(c.source, c.main_name, options, files);
    std::string text;
    if (!output) {
        return testing_support::failure_text(output.error());
    }
    for (std::uint8_t byte : output->bytes) {
        // The separator is left out while the text is empty, so bytes 1, 2 and 3 become "01 02 03"
        // with no blank at either end.
        text += fmt::format("{}{:02X}", text.empty() ? "" : " ", byte);
    }
    return text;
}

TEST(DataFileLookup, FixtureFolders) {
    // Where several files could answer, each holds a different byte, so the outcome shows which
    // was taken: 01 beside the including file, 02 beside the main source, 03 in the include
    // directory. In the last row, dat/x.s is there to make a directory "dat" that both patterns
    // must pass over.
    const std::vector<LookupCase> cases = {
        {"the path map applies to INCBIN",
         {{"sub/DATA.BIN", "\x01\x02\x03"}},
         "x.s",
         " incbin \"E:\\PROJ\\sub\\DATA.BIN\"\n",
         {{"E:\\PROJ", "."}},
         {},
         "01 02 03"},
        {"an unmapped INCBIN of a drive path is not found",
         {{"elsewhere/DATA.BIN", "\x01"}},
         "x.s",
         " incbin \"E:\\PROJ\\sub\\DATA.BIN\"\n",
         {{"E:\\PROJ", "."}},
         {},
         "x.s:1:2: incbin: file not found: 'E:\\PROJ\\sub\\DATA.BIN'\n"},
        {"'..' leaves the including file's directory, letter case ignored",
         {{"LIB/MAC.S", " dc.b 7\n"}},
         "src/x.s",
         " include ../lib/mac.s\n",
         {},
         {},
         "07"},
        {"an included file's INCBIN finds a file beside the main source",
         {{"proj/FX/PART.S", " incbin art/pic.bin\n"}, {"proj/ART/PIC.BIN", "\x09\x08"}},
         "proj/main.s",
         " include fx/part.s\n",
         {},
         {},
         "09 08"},
        {"an included file's INCLUDE finds a file beside the main source",
         {{"proj/FX/PART.S", " include defs/d.s\n"}, {"proj/DEFS/D.S", " dc.b 5\n"}},
         "proj/main.s",
         " include fx/part.s\n",
         {},
         {},
         "05"},
        {"a mapped path is searched beside the main source too",
         {{"proj/FX/PART.S", " incbin \"A:\\GFX\\PIC.BIN\"\n"}, {"proj/art/pic.bin", "\x0A"}},
         "proj/main.s",
         " include fx/part.s\n",
         {{"A:\\GFX", "art"}},
         {},
         "0A"},
        {"the including file's directory comes first",
         {{"proj/FX/PART.S", " incbin pic.bin\n"},
          {"proj/FX/PIC.BIN", "\x01"},
          {"proj/pic.bin", "\x02"}},
         "proj/main.s",
         " include fx/part.s\n",
         {},
         {},
         "01"},
        {"the main source's directory comes before the include directories",
         {{"proj/FX/PART.S", " incbin pic.bin\n"}, {"proj/pic.bin", "\x02"}, {"inc/pic.bin", "\x03"}},
         "proj/main.s",
         " include fx/part.s\n",
         {},
         {"inc"},
         "02"},
        {"an unquoted INCBIN name ends at a blank",
         {{"tune.mod", "\x4D"}},
         "x.s",
         " incbin tune.mod\t*\tthe music\n incbin tune.mod {the music}\n",
         {},
         {},
         "4D 4D"},
        {"a pattern takes the one file it matches",
         {{"TABLE.DAT", "\x11\x22"}, {"other.bin", "\x33"}},
         "x.s",
         " incbin *.dat\n incbin t?BLE.*\n",
         {},
         {},
         "11 22 11 22"},
        {"a pattern in a directory, through the including file's directory",
         {{"fx/part.s", " incbin gfx/*.pi1\n"}, {"fx/GFX/LOGO.PI1", "\x44"}},
         "x.s",
         " include fx/part.s\n",
         {},
         {},
         "44"},
        {"a pattern matching two files is refused",
         {{"a.bin", "\x01"}, {"B.BIN", "\x02"}},
         "x.s",
         " nop\n incbin *.bin\n",
         {},
         {},
         "x.s:2:2: incbin: '*.bin' matches 2 files; name one\n"},
        {"a pattern matching nothing is not found; directories do not match",
         {{"dat/x.s", ""}},
         "x.s",
         " incbin *.dat\n incbin d*\n",
         {},
         {},
         "x.s:1:2: incbin: file not found: '*.dat'\nx.s:2:2: incbin: file not found: 'd*'\n"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookup_outcome(c), c.expected);
    }
}

}  // namespace
}  // namespace asm_core
