#include "asm-core/src/macro_table.hpp"

#include <gtest/gtest.h>

namespace asm_core {
namespace {

TEST(MacroTable, NameQueries) {
    MacroTable table;
    EXPECT_TRUE(is_macro_name(table, "MAKE_COM"));
    EXPECT_TRUE(is_macro_name(table, "make_com"));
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

} // namespace
} // namespace asm_core
