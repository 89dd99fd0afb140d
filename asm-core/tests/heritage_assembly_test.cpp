// Whole assemblies of idioms that heritage sources rely on: unsized MOVE,
// MOVEA and CMPA, macro arguments and conditionals, Devpac's even data, and
// column-one labels spelled like directives. Each case gives the bytes of a
// raw image (or the failure) and every message.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "asm-core/src/assemble_in_memory.hpp"
#include "asm-core/tests/assembly_outcome.hpp"
#include "fs/tests/peer_process.hpp"

namespace asm_core {
namespace {

using testing_support::assembly_outcome;

AssembleOptions raw_options(Dialect dialect) {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    options.build_date = 0;
    options.build_time = 0;
    options.dialect = dialect;
    return options;
}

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

}  // namespace
}  // namespace asm_core
