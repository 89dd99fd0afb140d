#include "asm-core/src/model/label_names.hpp"

#include <string>

#include <gtest/gtest.h>

#include "asm-core/src/passes/pass_state.hpp"

namespace asm_core {
namespace {

TEST(QualifiedLocalName, ScopeAndFileGlobalRule) {
    struct Case {
        const char* scope;
        const char* local;
        bool file_global;
        const char* expected;
    };
    const Case cases[] = {
        {"main", "loop", false, "main .loop"},
        {"main", "x", false, "main .x"},
        {"sub", "x", false, "sub .x"},
        {"main", "1$", false, "main .1$"},
        {"main", "@@a", false, "main .@@a"},
        {"main", "", false, "main ."},
        {"main", "Lx", false, "main .Lx"},  // no rule without the flag
        {"main", "Lx", true, ".Lx"},
        {"sub", "Lx", true, ".Lx"},
        {"main", ".Lx", true, ".Lx"},
        {"main", ".L", true, ".L"},
        {"main", "L", true, ".L"},
        {"main", "x", true, "main .x"},
        {"main", ".x", true, "main ..x"},
        {"main", "", true, "main ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " / " + c.local);
        EXPECT_EQ(qualified_local_name(c.scope, c.local, c.file_global), c.expected);
        std::string buffer = "stale contents";
        write_qualified_local_name(c.scope, c.local, c.file_global, buffer);
        EXPECT_EQ(buffer, c.expected);
    }
}

TEST(QualifiedLocalName, JoinNeverAppliesTheRule) {
    EXPECT_EQ(join_scope_name("main", "Lx"), "main .Lx");
    std::string text = "a:";
    append_scoped_name("main", "Lx", text);
    EXPECT_EQ(text, "a:main .Lx");
}

TEST(NumericLocalLabel, Forms) {
    struct Case {
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"1$", true},  {"42$", true}, {"L?7", true},  {"L?12", true}, {"$", false},
        {"12a$", false}, {"L?", false}, {"L7", false}, {"", false},     {"1", false},
        {"a1$", false}, {"L?7a", false}, {"l?7", false}, {"1$$", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_numeric_local_label(c.name), c.expected);
    }
}

TEST(FileGlobalNames, Tests) {
    EXPECT_TRUE(is_file_global_name("Lfoo"));
    EXPECT_TRUE(is_file_global_name(".Lfoo"));
    EXPECT_FALSE(is_file_global_name("foo"));
    EXPECT_FALSE(is_file_global_name(".foo"));
    EXPECT_TRUE(is_file_global_qualified(".Lfoo"));
    EXPECT_TRUE(is_file_global_qualified("main .Lfoo"));
    EXPECT_FALSE(is_file_global_qualified("main .foo"));
    EXPECT_FALSE(is_file_global_qualified("Lfoo"));
}

TEST(AppendQualifiedLocalName, AppendsAdjacentRanges) {
    PassState state;
    auto first = append_qualified_local_name(state, "main", "a", false);
    auto second = append_qualified_local_name(state, "sub", "Lb", true);
    EXPECT_EQ(first, (std::pair<std::uint32_t, std::uint32_t>{0, 7}));
    EXPECT_EQ(second, (std::pair<std::uint32_t, std::uint32_t>{7, 10}));
    EXPECT_EQ(state.sections.name_arena, "main .a.Lb");
}

class IsLabelDefinedTest : public ::testing::Test {
protected:
    void define(std::string_view name) {
        define_symbol_str(state.symbols, name, 0, SymSection::text(), 0, 0);
    }

    PassState state;
};

TEST_F(IsLabelDefinedTest, QualifiesLocalFormsUnderTheScope) {
    state.global_scope = "main";
    define("main .loop");
    define("main .1$");
    define("main .@@x");
    define("glob");
    EXPECT_TRUE(is_label_defined(state, ".loop"));
    EXPECT_TRUE(is_label_defined(state, "1$"));
    EXPECT_TRUE(is_label_defined(state, "glob"));
    EXPECT_FALSE(is_label_defined(state, "loop"));
    // '@@' labels are local only where the dialect says so.
    EXPECT_FALSE(is_label_defined(state, "@@x"));
    state.dialect = Dialect::TurboAsm;
    EXPECT_TRUE(is_label_defined(state, "@@x"));
    state.global_scope = "other";
    EXPECT_FALSE(is_label_defined(state, ".loop"));
}

TEST_F(IsLabelDefinedTest, FileGlobalRuleOfTheDialect) {
    state.global_scope = "main";
    define(".Lend");
    EXPECT_FALSE(is_label_defined(state, ".Lend"));
    state.dialect = Dialect::Gas;
    EXPECT_TRUE(is_label_defined(state, ".Lend"));
}

TEST_F(IsLabelDefinedTest, StringDefinitionsOnlyWhenEnabled) {
    state.global_scope = "main";
    {
        auto guard = lock_definitions(state.setstr_state);
        record_value_definition(*guard, "tmp", true, "main", StringValue::from_bytes("v"));
        record_value_definition_unscoped(*guard, "title", StringValue::from_bytes("v"));
    }
    EXPECT_FALSE(is_label_defined(state, ".tmp"));
    state.shared_definitions_enabled = true;
    EXPECT_TRUE(is_label_defined(state, ".tmp"));
    EXPECT_TRUE(is_label_defined(state, "TITLE"));
    EXPECT_FALSE(is_label_defined(state, "tmp"));
}

} // namespace
} // namespace asm_core
