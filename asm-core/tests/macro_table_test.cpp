/*
 * Checks how a macro table answers two questions about a name: whether it can be called as a macro
 * at all, and whether the table itself holds a definition for it. Entries are put straight into
 * the map, so the second test can run first with no cached name set and then with one installed by
 * hand. The same names are asked in both states and must get the same answers.
 */
#include "asm-core/src/macro_table.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

TEST(MacroTable, NameQueries) {
    MacroTable table;
    EXPECT_TRUE(is_macro_name(table, "MAKE_COM"));
    EXPECT_TRUE(is_macro_name(table, "make_com"));
    // The built-in name counts as a macro name although the table is empty; find_macro answers
    // only for stored definitions.
    EXPECT_FALSE(find_macro(table, "MAKE_COM"));
    EXPECT_FALSE(is_macro_name(table, "make_co"));
    EXPECT_FALSE(is_macro_name(table, "make_comm"));

    table.macros.emplace("Foo", MacroDef{});
    EXPECT_TRUE(find_macro(table, "Foo"));
    EXPECT_TRUE(find_macro(table, "foo"));
    EXPECT_TRUE(find_macro(table, "FOO"));
    EXPECT_FALSE(find_macro(table, "Fo"));
    EXPECT_FALSE(find_macro(table, "F\xC3\x96O"));  // only ASCII letters fold
    EXPECT_TRUE(is_macro_name(table, "fOO"));
}

// The case-insensitive answer is the same whether the keys are scanned or
// the cached upper-case snapshot is asked, for short and long names alike.
TEST(MacroTable, CaseInsensitiveMissWithAndWithoutSnapshot) {
    const std::string long_name = "Long_" + std::string(80, 'x') + "_\xC3\xA4nd";
    MacroTable table;
    table.macros.emplace("Foo", MacroDef{});
    table.macros.emplace("b\xC3\xA4r", MacroDef{});
    table.macros.emplace(long_name, MacroDef{});
    struct Case {
        std::string name;
        bool expected;
    };
    const Case cases[] = {
        {"fOO", true},
        {"foo2", false},
        {"B\xC3\xA4R", true},
        {"B\xC3\x84R", false},  // the UTF-8 letter does not fold
        {"LONG_" + std::string(80, 'X') + "_\xC3\xA4ND", true},
        {"LONG_" + std::string(79, 'X') + "_\xC3\xA4ND", false},
    };
    for (bool cached : {false, true}) {
        if (cached) {
            // The set has to hold the folded form of the three keys above: ASCII letters
            // upper-cased, UTF-8 bytes left as they are.
            table.name_snapshot = std::make_shared<const NameSet>(
                NameSet{"FOO", "B\xC3\xA4R", "LONG_" + std::string(80, 'X') + "_\xC3\xA4ND"});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (cached ? "snapshot: " : "scan: ") << c.name);
            EXPECT_EQ(find_macro(table, c.name), c.expected);
        }
    }
}

} // namespace
} // namespace asm_core
