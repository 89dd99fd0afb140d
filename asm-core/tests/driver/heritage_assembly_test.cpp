// Whole assemblies of idioms that heritage sources rely on: unsized MOVE,
// MOVEA and CMPA, macro arguments and conditionals, Devpac's even data, and
// column-one labels spelled like directives. Each case gives the bytes of a
// raw image (or the failure) and every message.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "asm-core/src/driver/assemble_in_memory.hpp"
#include "asm-core/tests/support/assembly_outcome.hpp"
#include "fs/tests/peer_process.hpp"

namespace asm_core {
namespace {

using testing_support::assembly_outcome;
using testing_support::raw_options;

std::string dialect_trace(Dialect dialect) {
    return std::string(dialect_info(dialect).option_value);
}

// Unsized MOVE, MOVEA and CMPA move and compare words in every dialect: a
// long there pushed four bytes before a trap, and GEMDOS read function 0.
TEST(HeritageAssembly, UnsizedMoveMoveaAndCmpaAreWordsInEveryDialect) {
    for (const DialectInfo& info : dialect_table()) {
        SCOPED_TRACE(dialect_trace(info.id));
        EXPECT_EQ(assembly_outcome("\tmove\td0,d1\n\tmovea\td0,a1\n\tcmpa\td0,a1\n",
                                   raw_options(info.id)),
                  "32 00 32 40 B2 C0\n");
    }
}

// An immediate moves as a word too, never as MOVEQ; the sized forms keep
// their sizes, and MOVE.L still becomes MOVEQ where that size optimisation
// is on.
TEST(HeritageAssembly, UnsizedImmediateMovesAreWordMoves) {
    struct Case {
        Dialect dialect;
        std::string_view source;
        std::string_view outcome;
    };
    const Case cases[] = {
        {Dialect::Devpac3, "\tmove\t#4,-(sp)\n\tmove\t#3,d0\n", "3F 3C 00 04 30 3C 00 03\n"},
        {Dialect::Vasm, "\tmove\t#4,-(sp)\n\tmove\t#3,d0\n", "3F 3C 00 04 30 3C 00 03\n"},
        {Dialect::Gas, "\tmove\t#4,-(sp)\n\tmove\t#3,d0\n", "3F 3C 00 04 30 3C 00 03\n"},
        {Dialect::Easyrider, "\tmove\t#4,-(sp)\n\tmove\t#3,d0\n", "3F 3C 00 04 30 3C 00 03\n"},
        {Dialect::Devpac3, "\tmovea\t#-1,a0\n\tcmpa\t#5,a0\n\tcmp\t#5,a0\n",
         "30 7C FF FF B0 FC 00 05 B0 FC 00 05\n"},
        {Dialect::Devpac3, "\tmove.l\t#3,d0\n\tmovea.l\td0,a1\n\tcmpa.l\td0,a1\n",
         "70 03 22 40 B3 C0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(dialect_trace(c.dialect) + ": " + std::string(c.source));
        EXPECT_EQ(assembly_outcome(std::string(c.source), raw_options(c.dialect)), c.outcome);
    }
}

// The gas dialect's unsized forms are the words GNU as writes.
TEST(HeritageAssembly, UnsizedMovesAgreeWithGnuAs) {
    const std::string as = fs::testing::find_on_path("m68k-linux-gnu-as");
    const std::string objcopy = fs::testing::find_on_path("m68k-linux-gnu-objcopy");
    if (as.empty() || objcopy.empty()) {
        GTEST_SKIP() << "m68k-linux-gnu-as or m68k-linux-gnu-objcopy is not installed";
    }
    const std::string source = "\tmove\t#4,-(sp)\n\tmove\td0,d1\n\tmovea\td0,a1\n\tcmpa\td0,a1\n"
                               "\tmove\t#3,d0\n\tcmp\t#5,a0\n\tmovea\t#-1,a0\n\tmove\t(a0)+,d2\n";
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    dir.write("m.s", source);
    auto assembled = fs::testing::run_peer({as, "-m68000", "--register-prefix-optional",
                                            dir / "m.s", "-o", dir / "m.o"},
                                           dir);
    ASSERT_EQ(assembled.exit_code, 0) << assembled.output;
    auto copied = fs::testing::run_peer(
        {objcopy, "-O", "binary", "-j", ".text", dir / "m.o", dir / "m.bin"}, dir);
    ASSERT_EQ(copied.exit_code, 0) << copied.output;
    const std::string peer = dir.read("m.bin");
    auto ours = assemble_in_memory(source, "m.s", raw_options(Dialect::Gas));
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(std::string(ours->bytes.begin(), ours->bytes.end()), peer);
}

struct MacroCase {
    std::string_view source;
    Dialect dialect;
    std::string_view outcome;  // bytes and messages, or "failed" and messages
    bool allmp = false;
    std::vector<PredefinedSymbol> defines = {};
};

// Macro arguments and the conditionals in macro bodies, as heritage macro
// libraries use them.
TEST(HeritageAssembly, MacroArgumentsAndConditionals) {
    const MacroCase cases[] = {
        // \a..\z are arguments 10..35 in Devpac, and anywhere with --allmp.
        {"m\tmacro\n\tdc.b\t\\a\n\tdc.b\t\\b\n\tendm\n\tm\t1,2,3,4,5,6,7,8,9,42,43\n",
         Dialect::Devpac3, "2A 2B\n"},
        {"m\tmacro\n\tdc.b\t\\a\n\tdc.b\t\\b\n\tendm\n\tm\t1,2,3,4,5,6,7,8,9,42,43\n",
         Dialect::Devpac1, "2A 2B\n"},
        {"m\tmacro\n\tdc.b\t\\a\n\tdc.b\t\\b\n\tendm\n\tm\t1,2,3,4,5,6,7,8,9,42,43\n",
         Dialect::Vasm, "2A 2B\n", true},
        // A call in a body splits its operand field as a call in the source:
        // a <...> group is one argument, its brackets dropped.
        {"inner\tmacro\n\t\\1\n\tendm\nouter\tmacro\n\tinner\t<\\1>\n\tendm\n"
         "\touter\t<move.l d0,-(sp)>\n",
         Dialect::Devpac3, "2F 00\n"},
        {"pair\tmacro\n\tdc.b\t\\1\n\tdc.b\t\\2\n\tendm\nwrap\tmacro\n\tpair\t<\\1>,\\2\n\tendm\n"
         "\twrap\t<1,2>,3\n",
         Dialect::Devpac3, "01 02 03\n"},
        // \0 of a call without a size is empty.
        {"br\tmacro\n\tIFB\t\\0\n\tbne\t\\1\n\tELSE\n\tbne.\\0\t\\1\n\tENDC\n\tendm\n"
         "here\tbr\there\n\tbr.s\there\n",
         Dialect::Devpac3, "66 00 FF FE 66 FA\n"},
        {"br\tmacro\n\tIFB\t\\0\n\tbne\t\\1\n\tELSE\n\tbne.\\0\t\\1\n\tENDC\n\tendm\n"
         "here\tbr\there\n",
         Dialect::Vasm, "66 00 FF FE\n"},
        // The size of the call after "name." in a body.
        {"m\tmacro\n\tmove.\\0\t#1,d0\n\tendm\n\tm.w\n", Dialect::Devpac3, "30 3C 00 01\n"},
        {"m\tmacro\n\tmove.\\0\t-(a0),d0\n\tendm\n\tm.l\n", Dialect::Devpac3, "20 20\n"},
        // '' is the empty text, 0 as a number and no bytes; a doubled quote
        // inside quotes stays one quote.
        {"m\tmacro\n\tIFC\t'\\1',''\n\tdc.b\t1\n\tELSE\n\tdc.b\t2\n\tENDC\n\tendm\n\tm\n\tm\tx\n",
         Dialect::Devpac3, "01 02\n"},
        {"m\tmacro\n\tIFEQ\t('\\1'-'')\n\tdc.b\t1\n\tELSE\n\tdc.b\t2\n\tENDC\n\tendm\n\tm\n\tm\tx\n",
         Dialect::Devpac3, "01 02\n"},
        {"\tdc.b\t'it''s',''''\n\tdc.b\t1,'',2\n", Dialect::Devpac3, "69 74 27 73 27 01 02\n"},
        {"\t.byte\t''\n", Dialect::Gas, "27\n1:8: unterminated char literal\n"},
        // ELSE IFxx chains that one ENDC closes.
        {"m\tmacro\n\tIFEQ\t\\1\n\tdc.b\t0\n\tELSE\tIFEQ\t(\\1-1)\n\tdc.b\t1\n"
         "\tELSE\tIFEQ\t(\\1-2)\n\tdc.b\t2\n\tENDC\n\tendm\n\tm\t1\n\tm\t2\n\tm\t0\n\tm\t5\n",
         Dialect::Devpac3, "01 02 00\n"},
        {"\tIFEQ\tX\n\tdc.b\t0\n\tELSE\tIFEQ\tX-2\n\tdc.b\t2\n\tENDC\n\tdc.b\t9\n",
         Dialect::Devpac3, "02 09\n", false, {{"X", 2}}},
        // Where the source closes each IF, ELSE IFxx is ELSE with a nested IF.
        {"\tIFEQ\tX\n\tdc.b\t0\n\tELSE\tIFEQ\tX-1\n\tdc.b\t1\n\tENDC\n\tdc.b\t9\n\tENDC\n",
         Dialect::Devpac3, "01 09\n", false, {{"X", 1}}},
        // ENDM ends a body whatever IF is still open there.
        {"wt\tmacro\n\tIFEQ\t\\1\n\tnop\n\tELSE\n\trts\n\tELSE\n\tendm\n\twt\t1\n\twt\t0\n",
         Dialect::Devpac3, "4E 75 4E 71\n2:2: IF block not closed before ENDM; closed there\n"},
        {"m\tmacro\n\tifd\tQ\n\tdc.b\t0\n\tendm\nQ\tequ\t1\n\tm\n", Dialect::Devpac3,
         "00\n2:2: IF block not closed before ENDM; closed there\n"},
    };
    for (const MacroCase& c : cases) {
        SCOPED_TRACE(dialect_trace(c.dialect) + ":\n" + std::string(c.source));
        AssembleOptions options = raw_options(c.dialect);
        options.allmp = c.allmp;
        options.defines = c.defines;
        options.size_opt_flags = 0;
        options.category_levels = category_levels_for(2);
        EXPECT_EQ(assembly_outcome(std::string(c.source), options), c.outcome);
    }
}

// Devpac brings an odd location to even before data of words or longer
// (outside OFFSET blocks), and the line's label takes the even address;
// other dialects place the data where it stands, as GNU as does.
TEST(HeritageAssembly, DevpacWordDataStartsEven) {
    struct Case {
        std::string_view source;
        std::string_view outcome;
    };
    const Case devpac_cases[] = {
        {"\tdc.b\t1\nlab\tdc.w\t$F000\n\tdc.w\tlab\n", "01 00 F0 00 00 02\n"},
        {"\tdc.b\t1\nlab\tdc.l\t$12345678\n\tdc.w\tlab\n", "01 00 12 34 56 78 00 02\n"},
        {"\tdc.b\t1\nlab\tdc\t7\n\tdc.w\tlab\n", "01 00 00 07 00 02\n"},
        {"\tdc.b\t1\nlab\tdcb.w\t2,$1234\n\tdc.w\tlab\n", "01 00 12 34 12 34 00 02\n"},
        {"\tdc.b\t1\nlab\tds.w\t1\n\tdc.w\tlab\n", "01 00 00 00 00 02\n"},
        {"\tdc.b\t1\n\tds.w\t0\nlab\tdc.b\t2\n\tdc.b\tlab\n", "01 00 02 02\n"},
        {"\tdc.b\t1\nlab\tdc.b\t2\n\tdcb.b\t1,3\n\tds.b\t1\n\tdc.b\tlab\n", "01 02 03 00 01\n"},
        {"\toffset\no1\tds.b\t1\no2\tds.w\t1\n\tsection\ttext\n\tdc.b\to1,o2\n", "00 01\n"},
    };
    for (Dialect dialect : {Dialect::Devpac1, Dialect::Devpac2, Dialect::Devpac3}) {
        for (const Case& c : devpac_cases) {
            SCOPED_TRACE(dialect_trace(dialect) + ":\n" + std::string(c.source));
            EXPECT_EQ(assembly_outcome(std::string(c.source), raw_options(dialect)), c.outcome);
        }
    }
    EXPECT_EQ(assembly_outcome("\tdc.b\t1\nlab\tdc.w\t$F000\n\tdc.w\tlab\n",
                               raw_options(Dialect::Vasm)),
              "01 F0 00 00 01\n");
    EXPECT_EQ(assembly_outcome("\t.byte\t1\nlab:\t.word\t0xF000\n\t.word\tlab\n",
                               raw_options(Dialect::Gas)),
              "01 F0 00 00 01\n");
}

// A column-one name spelled like a directive whose operand it cannot take,
// before an instruction or data word, is a label.
TEST(HeritageAssembly, ColumnOneDirectiveNamesBeforeCodeOrDataAreLabels) {
    for (std::string_view word : {"MODULE", "SECTION", "INCBIN", "INCDIR", "Incbin", "incdir"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(assembly_outcome(fmt::format("\tdc.w\t{0}\n{0}\tdc.w\t5\n", word),
                                   raw_options(Dialect::Devpac3)),
                  "00 02 00 05\n");
        EXPECT_EQ(assembly_outcome(fmt::format("{0}\tdc.l\t1\n\tdc.w\t{0}\n", word),
                                   raw_options(Dialect::Devpac3)),
                  "00 00 00 01 00 00\n");
        EXPECT_EQ(assembly_outcome(fmt::format("\tnop\n{0}\trts\n\tdc.w\t{0}\n", word),
                                   raw_options(Dialect::Devpac3)),
                  "4E 71 4E 75 00 02\n");
    }
}

}  // namespace
}  // namespace asm_core
