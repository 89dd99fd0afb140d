/*
 * Checks how local label names are qualified by the global label they follow, and how a name is
 * then looked up. Qualified names are the scope, a space and the dotted local name, kept as ranges
 * of a shared arena. Lookups depend on the current scope, the dialect and, when enabled, the
 * string definitions, so the tests change these between calls on one state.
 */
#include "asm-core/src/passes/statement_names.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/passes/pass_state.hpp"

namespace asm_core {
namespace {

TEST(AppendQualifiedLocalName, AppendsAdjacentRanges) {
    PassState state;
    auto first = append_qualified_local_name(state, "main", "a", false);
    auto second = append_qualified_local_name(state, "sub", "Lb", true);
    EXPECT_EQ(first, (std::pair<std::uint32_t, std::uint32_t>{0, 7}));
    // Ranges are begin and end offsets: "main .a" fills 0 to 7 and ".Lb" 7 to 10. With the last
    // argument true the scope "sub" is left out.
    EXPECT_EQ(second, (std::pair<std::uint32_t, std::uint32_t>{7, 10}));
    EXPECT_EQ(state.model.sections.name_arena, "main .a.Lb");
}

class IsLabelDefinedTest : public ::testing::Test {
protected:
    // Stores the name exactly as given, so tests must pass a local label in its qualified form.
    void define(std::string_view name) {
        define_symbol_str(state.model.symbols, name, 0, SymSection::text(), 0, 0);
    }

    PassState state;
};

TEST_F(IsLabelDefinedTest, QualifiesLocalFormsUnderTheScope) {
    state.model.global_scope = "main";
    define("main .loop");
    define("main .1$");
    define("main .@@x");
    define("glob");
    EXPECT_TRUE(is_label_defined(state, ".loop"));
    // "1$" has no dot of its own; the lookup adds it and searches for "main .1$".
    EXPECT_TRUE(is_label_defined(state, "1$"));
    EXPECT_TRUE(is_label_defined(state, "glob"));
    EXPECT_FALSE(is_label_defined(state, "loop"));
    // '@@' labels are local only where the dialect says so.
    EXPECT_FALSE(is_label_defined(state, "@@x"));
    state.settings.dialect = Dialect::TurboAsm;
    EXPECT_TRUE(is_label_defined(state, "@@x"));
    state.model.global_scope = "other";
    EXPECT_FALSE(is_label_defined(state, ".loop"));
}

TEST_F(IsLabelDefinedTest, FileGlobalRuleOfTheDialect) {
    state.model.global_scope = "main";
    define(".Lend");
    // Here the name is qualified to "main .Lend", which was not defined; under Gas the bare name
    // is searched and found.
    EXPECT_FALSE(is_label_defined(state, ".Lend"));
    state.settings.dialect = Dialect::Gas;
    EXPECT_TRUE(is_label_defined(state, ".Lend"));
}

TEST_F(IsLabelDefinedTest, StringDefinitionsOnlyWhenEnabled) {
    state.model.global_scope = "main";
    {
        // The guard lives only to the end of this block, so the lookups below run after it is
        // released.
        auto guard = lock_definitions(state.model.setstr_state);
        record_value_definition(*guard, "tmp", true, "main", StringValue::from_bytes("v"));
        record_value_definition_unscoped(*guard, "title", StringValue::from_bytes("v"));
    }
    EXPECT_FALSE(is_label_defined(state, ".tmp"));
    state.model.shared_definitions_enabled = true;
    EXPECT_TRUE(is_label_defined(state, ".tmp"));
    // The unscoped definition "title" is matched regardless of case.
    EXPECT_TRUE(is_label_defined(state, "TITLE"));
    // Without its dot "tmp" counts as a global name, so the definition scoped to "main" does not
    // answer.
    EXPECT_FALSE(is_label_defined(state, "tmp"));
}

} // namespace
} // namespace asm_core
