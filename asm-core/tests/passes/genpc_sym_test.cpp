/*
 * Feeds byte images of symbol files and of their SY2 companions through an in-memory file system
 * into the reader, then checks the symbol table, the value overrides and the diagnostics. The
 * fixture holds all three and each read adds to them, so a test that reads several files sees
 * their combined result. Symbol records define absolute symbols, while SY2 records leave those
 * values alone and fill a separate map of overrides. The companion path is derived from the path
 * of the symbol file.
 */
#include "asm-core/src/passes/genpc_sym.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/symbol_table.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace asm_core {
namespace {

class GenpcSymbolFileTest : public ::testing::Test {
protected:
    // A failed write ends only this helper. The test goes on and then fails in its own checks.
    void put(const std::string& path, std::vector<std::uint8_t> bytes) {
        ASSERT_TRUE(files.write_file(path, bytes).has_value());
    }

    // The name "main.s" and the range 10 to 20 stand for the statement that asked for the file.
    // Diagnostics and the imported symbols are expected to carry this place, not one inside the
    // symbol file.
    void read(std::string_view path, bool listing, bool sy2_enabled = true) {
        read_genpc_symbol_file(files, path, listing, sy2_enabled, symbols, "main.s", 10, 20, sink);
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const Diagnostic& record : sink.records) out.push_back(record.message);
        return out;
    }

    ::fs::MemFs files = ::fs::new_mem_fs();
    SymbolTable symbols;
    Diagnostics sink = default_diagnostics();
};

// A record is a name, a zero byte and four value bytes, lowest first: 78 56 34 12 gives
// 0x12345678. An empty name ends the list without a message, so "B" after it is not imported. A
// broken record gives an error but keeps the symbols before it. Where a name comes twice, the
// later value stands.
TEST_F(GenpcSymbolFileTest, SymbolRecords) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::vector<std::pair<std::string, std::int32_t>> symbols;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{0x41, 0, 0x78, 0x56, 0x34, 0x12}, {{"A", 0x12345678}}, {}},
        {{0x41, 0, 0x78, 0x56, 0x34}, {}, {"truncated value for symbol 'A' in LS/LST file"}},
        {{0x41, 0, 1, 0, 0, 0, 0, 0x42, 0, 2, 0, 0, 0}, {{"A", 1}}, {}},
        {{0x41, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {{"A", -1}}, {}},
        {{0x41, 0, 1, 0, 0, 0, 0xC3, 0x28, 0, 1, 0, 0, 0},
         {{"A", 1}},
         {"invalid symbol name in LS/LST file"}},
        {{0x41, 0, 1, 0, 0, 0, 0x42}, {{"A", 1}}, {"truncated value for symbol 'B' in LS/LST file"}},
        {{0x41, 0, 1, 0, 0, 0, 0x41, 0, 2, 0, 0, 0}, {{"A", 2}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // Table and sink start afresh for each case, since symbols from the case before would
        // upset the count below.
        symbols = SymbolTable{};
        sink = default_diagnostics();
        put("/x.ls", c.bytes);
        read("/x.ls", false);
        EXPECT_EQ(messages(), c.messages);
        ASSERT_EQ(symbols.symbols.size(), c.symbols.size());
        for (const auto& [name, value] : c.symbols) {
            const Symbol* symbol = lookup_symbol(symbols, name);
            ASSERT_NE(symbol, nullptr);
            EXPECT_EQ(symbol->value, value);
            EXPECT_EQ(symbol->section, SymSection::absolute());
            EXPECT_EQ((std::pair{symbol->def_start, symbol->def_end}), (std::pair{10, 20}));
        }
        for (const Diagnostic& record : sink.records) {
            EXPECT_EQ(record.severity, Severity::Error);
            EXPECT_EQ(record.category, WarningCategory::SyntaxError);
            EXPECT_EQ(record.file, "main.s");
            EXPECT_EQ((std::pair{record.start, record.end}), (std::pair{10u, 20u}));
        }
    }
}

// The companion is found whatever the case of its file name, but symbol names must match exactly:
// 'a' is not 'A' and is ignored with a warning. For 'B' the second record replaces the first, so
// the override is 3.
TEST_F(GenpcSymbolFileTest, Sy2ValuesOfListedSymbols) {
    ASSERT_TRUE(files.create_dir_all("/g").has_value());
    put("/g/GAME.LST", {'A', 0, 1, 0, 0, 0, 'B', 0, 2, 0, 0, 0});
    // Found beside the listing under another letter case.
    put("/g/game.sy2", {'a', 0, 9, 0, 0, 0, 'B', 0, 0xFE, 0xFF, 0xFF, 0xFF, 'B', 0, 3, 0, 0, 0});
    read("/g/GAME.LST", true);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"SY2 symbol 'a' not present in sym file \xE2\x80\x94 ignored"});
    EXPECT_EQ(sink.records[0].severity, Severity::Warning);
    EXPECT_EQ(sink.records[0].category, WarningCategory::FileIo);
    EXPECT_EQ(symbols.value_overrides, (NameMap<std::int64_t>{{"B", 3}}));
    // The value from the listing is unchanged, because overrides are kept apart from the symbols.
    EXPECT_EQ(lookup_symbol(symbols, "A")->value, 1);

    // Zero-extended into the overrides.
    put("/g/W.lst", {'W', 0, 0, 0, 0, 0});
    put("/g/W.SY2", {'W', 0, 0xFF, 0xFF, 0xFF, 0xFF});
    read("/g/W.lst", true);
    // Four FF bytes are 4294967295 as an override, whereas the same bytes in a symbol record give
    // -1.
    EXPECT_EQ(symbols.value_overrides.at("W"), 0xFFFFFFFFll);
}

// The companion is read only when the file is a listing and SY2 use is switched on. Each of the
// first two reads lacks one of these, so A.SY2 has no effect and the absent B.SY2 is not reported.
TEST_F(GenpcSymbolFileTest, Sy2OnlyForAllowedListings) {
    put("/A.LS", {'A', 0, 1, 0, 0, 0});
    put("/A.SY2", {'A', 0, 7, 0, 0, 0});
    put("/B.LST", {'B', 0, 1, 0, 0, 0});
    read("/A.LS", false);
    read("/B.LST", true, false);
    EXPECT_TRUE(sink.records.empty());
    EXPECT_TRUE(symbols.value_overrides.empty());

    read("/B.LST", true);
    EXPECT_EQ(messages(), std::vector<std::string>{"can't open file </B.SY2>"});
    EXPECT_EQ(lookup_symbol(symbols, "B")->value, 1);  // imported all the same
}

TEST_F(GenpcSymbolFileTest, UnreadableFile) {
    read("x.lst", true);
    // The reason is taken from the same file system, so the test does not depend on its exact
    // wording.
    const std::string reason = files.read_file("x.lst").error().to_string();
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(messages(), std::vector<std::string>{"can't open file <x.lst>: " + reason});
    EXPECT_EQ(sink.records[0].category, WarningCategory::FileIo);
    EXPECT_TRUE(symbols.symbols.empty());
}

// Only the last extension is replaced. A dot in a directory name does not count as one, so
// "dir.v/game" has .SY2 added at its end.
TEST(GenpcSymbolFile, Sy2PathBesideTheFile) {
    EXPECT_EQ(genpc_sy2_path("GAME.LST"), "GAME.SY2");
    EXPECT_EQ(genpc_sy2_path("dir.v/game"), "dir.v/game.SY2");
    EXPECT_EQ(genpc_sy2_path("a.b.lst"), "a.b.SY2");
}

} // namespace
} // namespace asm_core
