#include "asm-core/src/source/include_conditionals.hpp"

#include <gtest/gtest.h>

#include "asm-core/tests/support/scan_placements.hpp"

namespace asm_core {
namespace {

TEST(IncludeConditionals, IntegerLiterals) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"-$10", -16},     {"+ 5", 5},          {" 42 ", 42},     {"%101", 5},
        {"0b11", 3},       {"0XfF", 255},       {"%", std::nullopt}, {"0x", std::nullopt},
        {"", std::nullopt}, {"12a", std::nullopt}, {"%102", std::nullopt}, {"- -1", std::nullopt},
        {"9223372036854775807", INT64_MAX},     {"9223372036854775808", std::nullopt},
        {"$FFFFFFFFFFFFFFFF", std::nullopt},    {"X", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_int_literal(c.text), c.value);
    }
}

TEST(IncludeConditionals, NumericConditions) {
    struct Case {
        std::string_view keyword;
        std::string_view operand;
        IncludeTruth truth;
    };
    const Case cases[] = {
        {"IFEQ", "0", IncludeTruth::True},      {"IFNE", "$10", IncludeTruth::True},
        {"IFLT", "-1", IncludeTruth::True},     {"IFGE", "%0", IncludeTruth::True},
        {"if", "0b101", IncludeTruth::True},    {"IFGT", "0x0", IncludeTruth::False},
        {"IFLE", "1", IncludeTruth::False},     {"elseifeq", "3", IncludeTruth::False},
        {"IF", "SYMBOL", IncludeTruth::Undecided}, {"IFD", "1", IncludeTruth::Undecided},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyword << ' ' << c.operand);
        EXPECT_EQ(eval_numeric_conditional(c.keyword, c.operand), c.truth);
    }
    EXPECT_TRUE(is_conditional_keyword("ifmacrond"));
    EXPECT_FALSE(is_conditional_keyword("IFX"));
}

// Every conditional form is one in any letter case; the other words of the
// block tracking, words one letter longer or shorter, the nine-letter forms
// with their ninth letter changed, and words sharing their first eight
// letters are not.
TEST(IncludeConditionals, ConditionalKeywordsAmongTheBlockWords) {
    const std::string_view conditionals[] = {
        "IF",   "IFB",  "IFC",  "IFD",   "IFEQ",   "IFGE",     "IFGT",      "IFLE", "IFLT",
        "IFNB", "IFNC", "IFND", "IFNE",  "IFDEF",  "IFNDEF",   "IFMACROD",  "IFMACROND",
        "ifeq", "IfNdEf", "ifmacrond",
    };
    const std::string_view others[] = {
        "IRP",  "IRPC",   "REP",       "REPT",       "ELIF",     "ELSEIF", "ELSEIFEQ",
        "ELSE", "ELSEC",  "ENDC",      "ENDIF",      "ENDM",     "ENDR",   "ERPT",
        "MACRO", "I",     "IFEQQ",     "IFMACRONDX", "IFMACRONE", "IFMACROO", "IFMACRODD",
        "IFEQ ", "IFF",   "INCDIR",    "",           "IF\xC3",   "\xC9" "F",
    };
    for (const std::string_view word : conditionals) {
        EXPECT_TRUE(is_conditional_keyword(word)) << word;
    }
    for (const std::string_view word : others) {
        EXPECT_FALSE(is_conditional_keyword(word)) << word;
    }
}

// The scan steps thirty-two and sixteen positions at a time; against a
// byte-by-byte reading it must find a word of the tracking at every offset
// of a text longer than two steps, in either case, only where it starts a
// word, over fillers of other words, of letters that start no such word,
// and of bytes a bit away from letters, and from every start around it.
TEST(IncludeConditionals, BlockWordScanAgreesWithBytewiseReading) {
    const std::string_view words[] = {"IF", "IRPC", "REPT", "ELSE", "ENDM", "ERPT",
                                      "MACRO", "INCDIR", "ELIF"};
    const auto letter = [](char c) {
        return static_cast<unsigned>(static_cast<unsigned char>(c) | 0x20u) - 'a' < 26;
    };
    const auto starts_tracking_word = [&](std::string_view text, std::size_t at) {
        for (const std::string_view word : words) {
            if ((text[at] | 0x20) == (word[0] | 0x20) && (text[at + 1] | 0x20) == (word[1] | 0x20))
                return true;
        }
        return false;
    };
    const auto bytewise = [&](std::string_view text, std::size_t from) {
        for (std::size_t i = from; i + 1 < text.size(); ++i) {
            if (letter(text[i]) && !(i > 0 && letter(text[i - 1])) &&
                starts_tracking_word(text, i)) {
                return i;
            }
        }
        return text.size();
    };
    expect_scan_as_bytewise(
        {
            "\tmove.l\td0,(a1)+\n\tequ\n",  // starts of words, none tracked
            "xelxenxerxifxinxmaxre",         // tracked pairs inside words
            "\xC5\xCC\xE5\xEE\xC9\xC6 \xED\xE1 re",  // bit 7 set: no letters
        },
        {"if", "IF", "Ma", "rE", "eN", "ER", "iR", "In", "el"},
        [](std::string_view text, std::size_t from) {
            return find_block_word_candidate(text, from);
        },
        bytewise);
}

// Each row is a line and the innermost conditional (taken, undecided,
// state) and region flags after it.
TEST(IncludeConditionals, BlockTransitions) {
    struct Step {
        std::string_view line;
        std::optional<IncludeConditional> innermost;
        bool in_false;
        bool in_undecided;
    };
    using S = ConditionalState;
    const std::vector<std::vector<Step>> scripts = {
        {
            {"IF 0", IncludeConditional{false, false, S::Skipped}, true, false},
            {"ELSE", IncludeConditional{true, false, S::Active}, false, false},
            {"ELSE", IncludeConditional{true, false, S::Skipped}, true, false},
            {"ENDC", std::nullopt, false, false},
            {"ENDIF", std::nullopt, false, false},  // an empty stack stays empty
        },
        {
            {"IF 0", IncludeConditional{false, false, S::Skipped}, true, false},
            {"ELSEIF 1 ; c", IncludeConditional{true, false, S::Active}, false, false},
            {"ELSEIF 1", IncludeConditional{true, false, S::Skipped}, true, false},
        },
        {
            {"IF sym", IncludeConditional{false, true, S::Undecided}, false, true},
            {"ELSE", IncludeConditional{false, true, S::Undecided}, false, true},
            {"IF 0", IncludeConditional{false, false, S::Skipped}, true, true},
            {"ENDC", IncludeConditional{false, true, S::Undecided}, false, true},
        },
        {
            {"lbl: IF 0", IncludeConditional{false, false, S::Skipped}, true, false},
            {".endc", std::nullopt, false, false},
            {".IF 0", IncludeConditional{false, false, S::Skipped}, true, false},
        },
        {
            {"name MACRO", std::nullopt, false, false},
            {"IF 0", std::nullopt, false, false},  // not tracked in a macro body
            {"ENDM", std::nullopt, false, false},
            {"IFD x", IncludeConditional{false, true, S::Undecided}, false, true},
            {"ELIF 1", IncludeConditional{false, true, S::Undecided}, false, true},
        },
    };
    for (const std::vector<Step>& script : scripts) {
        IncludeBlockState state;
        for (const Step& step : script) {
            SCOPED_TRACE(step.line);
            state.track_line(step.line);
            if (step.innermost) {
                ASSERT_FALSE(state.conditionals().empty());
                EXPECT_EQ(state.conditionals().back(), *step.innermost);
            } else {
                EXPECT_TRUE(state.conditionals().empty());
            }
            EXPECT_EQ(state.in_false_region(), step.in_false);
            EXPECT_EQ(state.in_undecided_region(), step.in_undecided);
            EXPECT_EQ(state.conditional_depth(), state.conditionals().size());
        }
    }
}

TEST(IncludeConditionals, RepeatsAndMacros) {
    IncludeBlockState state;
    state.track_line("REPT 2");
    EXPECT_FALSE(state.in_untouched_repeat());
    state.track_line("REPT 0");
    EXPECT_TRUE(state.in_untouched_repeat());
    state.track_line("IRP x,1");  // inside an untouched block: untouched too
    state.track_line("ENDR");
    state.track_line("ERPT");
    EXPECT_FALSE(state.in_untouched_repeat());
    state.track_line("ENDM");  // outside a macro: closes a repeat block
    state.track_line("REPT n");
    EXPECT_FALSE(state.in_untouched_repeat());
    state.track_line("ENDR");

    state.track_line("x macro");
    state.track_line("MACRO");
    EXPECT_EQ(state.macro_depth(), 2u);
    state.track_line("REPT 0");  // not tracked in a macro body
    state.track_line("endm");
    state.track_line("endm");
    EXPECT_EQ(state.macro_depth(), 0u);
    EXPECT_FALSE(state.in_untouched_repeat());

    // In a false region every repeat leaves its includes alone.
    state.track_line("IF 0");
    state.track_line("REPT 2");
    EXPECT_TRUE(state.in_untouched_repeat());
}

// Each line alone on a fresh state: whether it is taken as a block keyword,
// and what it opened. Words are matched whole, in any letter case, after one
// dot and after a label.
TEST(IncludeConditionals, BlockKeywordsInEveryForm) {
    struct KeywordFormCase {
        std::string_view line;
        bool keyword;
        std::uint32_t conditionals;
        std::uint32_t macros;
        bool untouched_repeat;
    };
    const KeywordFormCase cases[] = {
        {"Rept 0", true, 0, 0, true},
        {".rEp 0 ; none", true, 0, 0, true},
        {"lbl: .IrPc x,ab", true, 0, 0, false},
        {"IFMACROND x", true, 1, 0, false},
        {"lbl IfNdEf x", true, 1, 0, false},
        {"ElseIfEq 0", true, 0, 0, false},
        {"ENDM", true, 0, 0, false},
        {"x: Macro", true, 0, 1, false},
        {"name macro a,b", true, 0, 1, false},
        {"\tmove.l d0,d1", false, 0, 0, false},
        {"ENDMACRO", false, 0, 0, false},
        {"IFX 1", false, 0, 0, false},
        {"REPEAT 0", false, 0, 0, false},
        {"IFMACRONDX y", false, 0, 0, false},
        {"IFMACRONE y", false, 0, 0, false},
        {"ifmacrond y", true, 1, 0, false},
        {"IFMACROD\tx", true, 1, 0, false},
        {"elseIFNEX 1", false, 0, 0, false},
        {"IFNDEFS x", false, 0, 0, false},
        {"I", false, 0, 0, false},
        {"\xc4\xb0" "F 0", false, 0, 0, false},
        {"rept0: moveq #0,d0", false, 0, 0, false},
    };
    for (const KeywordFormCase& c : cases) {
        SCOPED_TRACE(c.line);
        IncludeBlockState state;
        EXPECT_EQ(state.track_line(c.line), c.keyword);
        EXPECT_EQ(state.conditional_depth(), c.conditionals);
        EXPECT_EQ(state.macro_depth(), c.macros);
        EXPECT_EQ(state.in_untouched_repeat(), c.untouched_repeat);
    }
}

// Deep nesting stays cheap and correct: the region tests count entries.
TEST(IncludeConditionals, DeepNestingUnwinds) {
    IncludeBlockState state;
    for (int i = 0; i < 100000; ++i) state.track_line(i == 500 ? "IF 0" : "IF 1");
    EXPECT_TRUE(state.in_false_region());
    for (int i = 0; i < 99499; ++i) state.track_line("ENDC");
    EXPECT_TRUE(state.in_false_region());
    state.track_line("ENDC");
    EXPECT_FALSE(state.in_false_region());
    EXPECT_EQ(state.conditional_depth(), 500u);
}

} // namespace
} // namespace asm_core
