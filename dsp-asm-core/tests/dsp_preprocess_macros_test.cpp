#include "dsp-asm-core/src/dsp_preprocess_macros.hpp"

#include <gtest/gtest.h>

#include "dsp-asm-core/tests/dsp_preprocess_test_support.hpp"

namespace dsp_asm_core {
namespace {

using preprocess_testing::Lines;
using preprocess_testing::preprocess_text;

struct MacroRunCase {
    std::string_view source;
    Lines lines;
    Lines messages;
};

void check_macro_runs(std::span<const MacroRunCase> cases) {
    for (const MacroRunCase& c : cases) {
        SCOPED_TRACE(std::string(c.source));
        const auto run = preprocess_text(c.source);
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_EQ(run.messages, c.messages);
    }
}

TEST(DspPreprocessMacros, ParametersAndArguments) {
    const MacroRunCase cases[] = {
        {"mac macro a,b\n move \\a,\\1\n endm\n mac x0,y1", {" move x0,x0"}, {}},
        // Whole words only: abc and a.b are other identifiers.
        {"mac macro a\n dc a,abc,a.b,(a)\n endm\n mac 7", {" dc 7,abc,a.b,(7)"}, {}},
        {"m macro\n dc \\0\n dc x\\5y\n endm\n m 1, 2,3", {" dc 1,2,3", " dc xy"}, {}},
        // \name that is no parameter and a lone backslash stay as written.
        {"m macro p\n dc \\q,\\p,\\\n endm\n m 4", {" dc \\q,4,\\"}, {}},
        // A parameter replaced in an argument text is replaced again.
        {"m macro a,b\n dc a\n endm\n m b,9", {" dc 9"}, {}},
        // Missing arguments insert nothing.
        {"m macro a,b\n dc \\a+\\2+b\n endm\n m 1", {" dc 1++"}, {}},
        {"lab mac\nmac macro\n endm\nlab mac", {"lab mac", "lab"}, {}},
        {"mac macro\n endm\nlab: mac", {"lab"}, {}},
        // endm outside a block is an ordinary line.
        {" endm", {" endm"}, {}},
        // A labelled endm with a colon does not close the block.
        {"m macro\nx: endm\n endm\n m", {"x: endm"}, {}},
        {"m macro\n nop", {}, {"m.asm:1: unterminated macro/dup (missing endm)"}},
        // A macro calling itself emits its inner call line.
        {"r macro n\n dc n\n r n\n endm\n r 5", {" dc 5", " r 5"}, {}},
        // A definition inside a body happens when the body is expanded.
        {"outer macro\ninner macro\n dc 1\n endm\n endm\n outer\n inner", {" dc 1"}, {}},
    };
    check_macro_runs(cases);
}

TEST(DspPreprocessMacros, DefaultsFillMissingArguments) {
    const MacroRunCase cases[] = {
        {"m macro a=1,b\n dc \\a,a,\\1,\\b,b\n endm\n m 5", {" dc 5,5,5,,"}, {}},
        {"m macro a=1,b\n dc \\a,a,\\1,\\0.\n endm\n m", {" dc 1,1,1,."}, {}},
        {"m macro a = 2 , b=x\n dc a,b\n endm\n m ,", {" dc ,"}, {}},
        {"m macro a = 2 , b=x\n dc a,b\n endm\n m 3", {" dc 3,x"}, {}},
    };
    check_macro_runs(cases);
}

TEST(DspPreprocessMacros, ExpansionNumbersMakeLabelsUnique) {
    // Every call and every dup repetition takes the next number.
    const auto run = preprocess_text(
        "m macro\n dc \\@\n endm\n m\n m\n m\n"
        "loop macro\n_l nop\n jmp _l\n_l2 jmp _l2\n endm\n"
        " dup 4\n endm\n loop");
    EXPECT_EQ(run.lines, (Lines{" dc _0", " dc _1", " dc _2", "_l_7 nop", " jmp _l_7",
                                "_l2_7 jmp _l2_7"}));
    EXPECT_TRUE(run.messages.empty());
}

TEST(DspPreprocessMacros, DupCountsAndNesting) {
    const MacroRunCase cases[] = {
        {"dup 0\n nop\n endm\n rts", {" rts"}, {}},
        {"dup 2\n dc \\@,\\1\n endm", {" dc _0,\\1", " dc _1,\\1"}, {}},
        {"n set 2\n dup n+1\n nop\n endm", {" nop", " nop", " nop"}, {}},
        {"dup 65537\n nop\n endm\n rts", {" rts"}, {"m.asm:1: dup count out of range"}},
        {"dup -1\n nop\n endm", {}, {"m.asm:1: dup count out of range"}},
        {"dup q\n nop\n endm",
         {},
         {"m.asm:1: undefined symbol in preprocessor expression"}},
        {"dup\n nop\n endm", {}, {"m.asm:1: syntax error in preprocessor expression"}},
        // The inner endm closes the inner block only.
        {"dup 2\n dup 2\n dc 1\n endm\n dc 2\n endm",
         {" dc 1", " dc 1", " dc 2", " dc 1", " dc 1", " dc 2"},
         {}},
        {"dup 2\nx macro\n endm\n dc 3\n endm", {" dc 3", " dc 3"}, {}},
        // The block takes the rest of the run and still repeats.
        {"dup 1\n nop", {" nop"}, {"m.asm:1: unterminated macro/dup (missing endm)"}},
        // Inactive blocks are skipped whole, however they are nested.
        {"if 0\n dup 2\n else\n endm\nendif", {}, {}},
    };
    check_macro_runs(cases);

    const auto big = preprocess_text("dup 65536\n nop\n endm");
    EXPECT_EQ(big.lines.size(), 65536u);
    EXPECT_TRUE(big.messages.empty());
}

TEST(DspPreprocessMacros, NestingLimit) {
    // Each call nests one level deeper: 64 levels run, the 65th is refused.
    std::string source;
    for (int level = 1; level <= 65; ++level) {
        source += "m" + std::to_string(level) + " macro\n dc " + std::to_string(level) + "\n";
        if (level < 65) source += " m" + std::to_string(level + 1) + "\n";
        source += " endm\n";
    }
    source += " m1";
    const auto run = preprocess_text(source);
    ASSERT_EQ(run.lines.size(), 64u);
    EXPECT_EQ(run.lines.back(), " dc 64");
    EXPECT_EQ(run.messages, Lines{"m.asm:260: macro/dup expansion too deep"});

    // Every repetition refused at the limit reports once.
    std::string dups;
    for (int level = 1; level <= 64; ++level) dups += "dup 1\n";
    dups += "dup 3\n nop\n";
    for (int level = 1; level <= 65; ++level) dups += "endm\n";
    const auto refused = preprocess_text(dups);
    EXPECT_EQ(refused.lines, Lines{""});  // the empty line after the last LF
    EXPECT_EQ(refused.messages, Lines(3, "m.asm:66: macro/dup expansion too deep"));
}

TEST(DspPreprocessMacros, NestedDupsStopAtTheExpansionLimit) {
    const auto run = preprocess_text("dup 65536\n dup 65536\n nop\n endm\n endm\n rts");
    EXPECT_EQ(run.messages,
              Lines{"m.asm:3: macro/dup expansion too large (more than 1048576 lines)"});
    EXPECT_LE(run.lines.size(), 1048576u);
    EXPECT_EQ(run.lines.back(), " rts");
}

TEST(DspPreprocessMacros, ReplaceWholeWord) {
    struct WholeWordCase {
        std::string_view text, word, replacement, expected;
    };
    const WholeWordCase cases[] = {
        {"a+abc+a.b+b.a+_a+a", "a", "X", "X+abc+a.b+b.a+_a+X"},
        {"x1 1x x", "x", "y", "x1 1x y"},
        {"anything", "", "y", "anything"},
        {"(a)", "(a)", "b", "b"},
    };
    for (const WholeWordCase& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(replace_whole_word(c.text, c.word, c.replacement), c.expected);
    }
}

} // namespace
} // namespace dsp_asm_core
