/*
 * Follows symbol names through the preprocessor, from set, equ, define, undef, predefined symbols
 * and dsp_import_struct, and checks where they appear as text in the output and where just as
 * values in conditions. Many sources therefore end with an if block whose body is output when the
 * value is the expected one. The last test covers local labels, which get a scope suffix when
 * their name is defined more than once.
 */
#include "dsp-asm-core/src/dsp_preprocess_symbols.hpp"

#include <gtest/gtest.h>

#include "dsp-asm-core/src/dsp_preprocess_labels.hpp"
#include "dsp-asm-core/tests/dsp_preprocess_test_support.hpp"

namespace dsp_asm_core {
namespace {

using preprocess_testing::Lines;
using preprocess_testing::preprocess_text;

// The source runs as m.asm with no other files; lines and messages are compared whole and in
// order.
struct SymbolRunCase {
    std::string_view source;
    Lines lines;
    Lines messages;
};

TEST(DspPreprocessSymbols, SetDefineAndUndef) {
    // A define replaces whole identifiers, so N1 and a.N stay, but $N and 1N change because the N
    // there starts after a character that belongs to no identifier: 1N becomes 14. Comments are
    // replaced as well. A set name is also replaced as text, which is why y equ 5 comes out as 2
    // equ 5.
    const SymbolRunCase cases[] = {
        {"cnt set 1\n move #cnt,x0\ncnt set cnt+1\n move #cnt,x0", {" move #1,x0", " move #2,x0"}, {}},
        {"define N 4\n dc N,$N,N1,a.N,1N ; N", {" dc 4,$4,N1,a.N,14 ; 4"}, {}},
        {"define S 'abc'\n dc S", {" dc abc"}, {}},
        {"define E\n dc E+1", {" dc +1"}, {}},
        {"define N 4\nundef N\nundef never\n dc N", {" dc N"}, {}},
        // Inserted text is not scanned again.
        {"define A B\ndefine B 2\n dc A", {" dc B"}, {}},
        {"x set 1\nx set q", {}, {"m.asm:2: undefined symbol in preprocessor expression"}},
        // x equ 3 then x equ 4: the first value stays, both lines go on.
        {"x equ 3\nx equ 4\nif x==3\nfirst\nendif", {"x equ 3", "x equ 4", "first"}, {}},
        // A set value wins over an equ.
        {"y set 2\ny equ 5\nif y==2\nkept\nendif", {"2 equ 5", "kept"}, {}},
    };
    for (const SymbolRunCase& c : cases) {
        SCOPED_TRACE(std::string(c.source));
        const auto run = preprocess_text(c.source);
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_EQ(run.messages, c.messages);
    }
}

TEST(DspPreprocessSymbols, CommandLineAndHostSymbols) {
    const fs::MemFs files = fs::new_mem_fs();
    const DspDefine k{"K", 7};
    const DspPredefined command_line{DefineOrigin::CommandLine, std::span(&k, 1)};
    // A command-line symbol is both text and value. Before undef K the text is replaced, even in K
    // equ 9, which becomes 7 equ 9; after it dc K stays as written, but K==7 and @def(K) still
    // hold.
    const auto run = preprocess_text(
        "if K\n dc K\nendif\nK equ 9\nundef K\n dc K\nif K==7\nstill\nendif\nif @def(K)\nalso\nendif", files,
        "m.asm", command_line);
    EXPECT_EQ(run.lines, (Lines{" dc 7", "7 equ 9", " dc K", "still", "also"}));
    EXPECT_TRUE(run.messages.empty());

    // With a name given twice the later value counts, so H is 100 at first. The first equ replaces
    // a host value, and the second equ then changes nothing, so H ends as 5.
    const DspDefine symbols[] = {{"H", 1}, {"H", 100}};
    const DspPredefined host{DefineOrigin::Host, symbols};
    const auto hosted = preprocess_text(
        " dc H\nif H==100\nfrom_host\nendif\nH equ 5\nH equ 6\nif H==5\nfirst_equ\nendif", files,
        "m.asm", host);
    EXPECT_EQ(hosted.lines, (Lines{" dc H", "from_host", "H equ 5", "H equ 6", "first_equ"}));
}

TEST(DspPreprocessSymbols, ImportStruct) {
    const fs::MemFs files = fs::new_mem_fs();
    const DspDefine host_values[] = {{"FOO_A", 12}, {"FOO_B", 24}, {"BAR", 1}};
    const DspPredefined host{DefineOrigin::Host, host_values};
    // The values are divided by 3: 12, 24 and 36 give 4, 8 and 12. FOO_C comes from a define and
    // takes part, FOO_D is skipped because x1 is no number, and BAR lacks the prefix. Afterwards
    // the text of FOO_C is the scaled 12, no longer 36.
    const auto run = preprocess_text(
        " nop\ndefine FOO_C 36\ndefine FOO_D x1\n dsp_import_struct FOO_, 3\n move #FOO_C,x0",
        files, "m.asm", host);
    EXPECT_EQ(run.lines,
              (Lines{" nop", "FOO_A equ 4", "FOO_B equ 8", "FOO_C equ 12", " move #12,x0"}));
    EXPECT_EQ(run.origins, (Lines{"m.asm:1", "m.asm:4", "m.asm:4", "m.asm:4", "m.asm:5"}));
    for (std::uint32_t line = 1; line <= 5; ++line) {
        EXPECT_EQ(is_import_line(run.output, line), line >= 2 && line <= 4) << line;
    }

    struct ImportScaleCase {
        std::string_view scale;
        std::string_view value;
        std::string_view line;
    };
    // Scales of 0, 1, -2 and an undefined name leave the value undivided. Division cuts toward
    // zero, so -7 by 2 gives -3. A value too large to be read gives no line and no message.
    const ImportScaleCase scales[] = {
        {"0", "12", "P equ 12"},    {"1", "12", "P equ 12"},   {"-2", "12", "P equ 12"},
        {"2", "-7", "P equ -3"},    {"undefined", "5", "P equ 5"},
        {"2", "+8", "P equ 4"},     {"2", "99999999999999999999", ""},
    };
    for (const ImportScaleCase& c : scales) {
        SCOPED_TRACE(std::string(c.scale) + " " + std::string(c.value));
        const auto scaled = preprocess_text("define P " + std::string(c.value) +
                                            "\n dsp_import_struct P," + std::string(c.scale));
        EXPECT_EQ(scaled.lines, c.line.empty() ? Lines{} : Lines{std::string(c.line)});
        EXPECT_TRUE(scaled.messages.empty());
    }
    EXPECT_TRUE(preprocess_text("dsp_import_struct NONE, 2").lines.empty());
}

TEST(DspPreprocessLabels, RepeatedLocalLabelsGetScopes) {
    // A label in the first column, with or without a colon, starts a new scope: glob: opens F1 and
    // other opens F2. The last use of _l gets _l_F2 although that scope defines no _l. _once has a
    // single definition and keeps its name, and _lx and _l.a are other identifiers.
    const auto run = preprocess_text(
        "_l nop\n jmp _l\nglob:\n_l nop\n jmp _l\n dc _lx,_l.a\nother nop\n"
        "_once jmp _once\n move _l,x0");
    EXPECT_EQ(run.lines, (Lines{"_l_F0 nop", " jmp _l_F0", "glob:", "_l_F1 nop", " jmp _l_F1",
                                " dc _lx,_l.a", "other nop", "_once jmp _once",
                                " move _l_F2,x0"}));

    // Mnemonics and directives in the first column open no scope.
    const auto same_scope = preprocess_text("_x nop\nnop\norg p:0\n.dc 1\n_x nop\n jmp _x");
    EXPECT_EQ(same_scope.lines,
              (Lines{"_x_F0 nop", "nop", "org p:0", ".dc 1", "_x_F0 nop", " jmp _x_F0"}));
}

} // namespace
} // namespace dsp_asm_core
