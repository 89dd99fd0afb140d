#include "asm-core/src/parse/knowledge.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "asm-core/tests/support/block_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::parse_keeping_parser;

std::optional<std::int64_t> number_of(Parser& parser, std::string_view name) {
    auto guard = lock_definitions(parser.definitions);
    return find_number_definition(*guard, name, parser.label_scope);
}

StaticTruth defined_truth_of(Parser& parser, std::string_view name) {
    Diagnostics sink = default_diagnostics();
    return condition_truth(parser, Condition::name(ConditionTag::Defined, name), sink);
}

// 'u' is never defined: conditions on it are undecided at parse time.
struct DefinitionAfterBlockCase {
    std::string_view source;
    std::optional<std::int64_t> x;
    std::optional<std::int64_t> y;
};

TEST(BlockKnowledge, DefinitionsAfterBlocks) {
    const DefinitionAfterBlockCase cases[] = {
        {" IF 0\nx EQU 1\n ENDC\n", std::nullopt, std::nullopt},
        {" IF 1\nx EQU 1\n ELSE\ny EQU 1\n ENDC\n", 1, std::nullopt},
        {" IF 0\nx EQU 1\n ELSE\ny EQU 2\n ENDC\n", std::nullopt, 2},
        {" IF u\nx EQU 1\n ELSE\ny EQU 2\n ENDC\n", std::nullopt, std::nullopt},
        // An undecided arm that changes a definition makes it uncertain;
        // one that leaves it alone keeps it.
        {"x EQU 1\n IF u\nx EQU 2\n ENDC\n", std::nullopt, std::nullopt},
        {"x EQU 1\n IF u\ny EQU 2\n ENDC\n", 1, std::nullopt},
        {" REPT 0\nx EQU 1\n ENDR\n", std::nullopt, std::nullopt},
        {" REPT 2\nx EQU 1\n ENDR\n", 1, std::nullopt},
        {"x EQU 1\n REPT u\nx EQU 2\n ENDR\n", std::nullopt, std::nullopt},
        {"m MACRO\nx EQU 1\n ENDM\n", std::nullopt, std::nullopt},
    };
    for (const DefinitionAfterBlockCase& c : cases) {
        SCOPED_TRACE(c.source);
        auto kept = parse_keeping_parser(std::string(c.source));
        EXPECT_EQ(number_of(kept.parser(), "x"), c.x);
        EXPECT_EQ(number_of(kept.parser(), "y"), c.y);
        EXPECT_EQ(kept.parser().dead_depth, 0u);
        EXPECT_EQ(kept.parser().uncertain_depth, 0u);
        EXPECT_EQ(kept.parser().conditional_depth, 0u);
    }
}

struct LabelAfterBlockCase {
    std::string_view source;
    std::string_view label;
    StaticTruth truth;
};

TEST(BlockKnowledge, LabelsAfterBlocks) {
    const LabelAfterBlockCase cases[] = {
        {" IF u\nlab: nop\n ENDC\n", "lab", StaticTruth::Unknown},
        {" IF 1\nlab: nop\n ENDC\n", "lab", StaticTruth::True},
        {" IF 0\nlab: nop\n ENDC\n", "lab", StaticTruth::False},
        // A known-true ELSEIF after an undecided arm is undecided itself,
        // and the arms after it are dead.
        {" IF u\na: nop\n ELSEIF 1\nb: nop\n ELSE\nc: nop\n ENDC\n", "a", StaticTruth::Unknown},
        {" IF u\na: nop\n ELSEIF 1\nb: nop\n ELSE\nc: nop\n ENDC\n", "b", StaticTruth::Unknown},
        {" IF u\na: nop\n ELSEIF 1\nb: nop\n ELSE\nc: nop\n ENDC\n", "c", StaticTruth::False},
        // The else-arm does not see the then-arm's definition: x is only
        // possibly defined there, so the inner block is not dead.
        {" IF u\nx EQU 1\n ELSE\n IFND x\nseen: nop\n ENDC\n ENDC\n", "seen",
         StaticTruth::Unknown},
        // Labels in front of ELSE belong to the arm that ends there.
        {" IF 0\nlab: ELSE\n nop\n ENDC\n", "lab", StaticTruth::False},
        {" IF 1\nlab: ELSE\n nop\n ENDC\n", "lab", StaticTruth::True},
        {" REPT u\nlab: nop\n ENDR\n", "lab", StaticTruth::Unknown},
        {" IRP r\nlab: nop\n ENDR\n", "lab", StaticTruth::False},
    };
    for (const LabelAfterBlockCase& c : cases) {
        SCOPED_TRACE(c.source);
        auto kept = parse_keeping_parser(std::string(c.source));
        EXPECT_EQ(defined_truth_of(kept.parser(), c.label), c.truth);
    }
}

TEST(BlockKnowledge, AliasesAfterBlocks) {
    auto equr = parse_keeping_parser(" IF u\nr EQUR d0\n ENDC\n");
    EXPECT_FALSE(lookup_register_alias(equr.parser(), "r").has_value());
    auto certain = parse_keeping_parser(" IF 1\nr EQUR d0\n ENDC\n");
    EXPECT_EQ(lookup_register_alias(certain.parser(), "r"), std::optional<std::uint8_t>(0));

    auto dead_opsyn = parse_keeping_parser(" IIF 0 OPSYN foo,nop\n");
    EXPECT_TRUE(dead_opsyn.parser().opsyn_aliases.empty());
    auto live_opsyn = parse_keeping_parser(" IIF 1 OPSYN foo,nop\n");
    EXPECT_FALSE(live_opsyn.parser().opsyn_aliases.empty());

    // A macro body leaves its register aliases behind it, not its names.
    auto macro = parse_keeping_parser("m MACRO\nr EQUR d1\n ENDM\n");
    EXPECT_FALSE(lookup_register_alias(macro.parser(), "r").has_value());
    EXPECT_TRUE(known_macro_set(macro.parser()).contains("M"));
}

TEST(BlockKnowledge, UndecidedArmsMakeMacroNamesUncertain) {
    auto kept = parse_keeping_parser(" IF u\nm MACRO\n ENDM\n ENDC\n");
    Parser& parser = kept.parser();
    EXPECT_TRUE(known_macro_set(parser).contains("M"));
    EXPECT_TRUE(parser.maybe_defined_macros.contains("M"));
    Diagnostics sink = default_diagnostics();
    EXPECT_EQ(condition_truth(parser, Condition::name(ConditionTag::MacroDefined, "m"), sink),
              StaticTruth::Unknown);
}

} // namespace
} // namespace asm_core
