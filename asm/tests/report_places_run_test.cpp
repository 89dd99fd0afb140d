// Where the built program places reports on the command line: a report
// about an instruction at its mnemonic, one about a name at that name.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "asm/tests/program_run.hpp"

namespace asm_tool {
namespace {

// Gives each test its own temporary directory, so the fixed name x.s cannot collide between tests
// running at the same time.
class ReportPlacesRun : public ::testing::Test {
 protected:
    void SetUp() override {
        // Has to be a writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/report-places-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // The unnamed stream is destroyed at the end of its statement, which flushes and closes x.s
    // before the program starts. The source is passed by its bare name, so expected reports begin
    // with "x.s:" and not with the temporary path.
    test::ChildRun run(const std::string& source, std::vector<std::string> words) {
        std::ofstream(dir + "/x.s", std::ios::binary) << source;
        words.insert(words.begin(), "--banner=none");
        words.push_back("x.s");
        return test::run_program_in(dir, std::move(words));
    }

    std::string dir;
};

TEST_F(ReportPlacesRun, EveryUndeclaredNameIsWarnedAboutAtTheName) {
    const std::string source =
        "start:  bsr     no_such_routine\n"
        "        move.w  #UNDEF,d0\n"
        "        dc.l    typo_ptr\n"
        "        xref    ext\n"
        "        dc.l    ext,start\n";
    // Columns count from 1: in the second line the # is at 17 and UNDEF at 18. ext is declared and
    // start is defined, so neither appears. Warnings leave the exit code at 0.
    const test::ChildRun warned = run(source, {"--obj", "-Wimplicit-extern"});
    EXPECT_EQ(warned.exit_code(), 0) << warned.err;
    const auto line = [](std::string_view place, std::string_view name) {
        return std::string(place) + ": warning: '" + std::string(name) +
               "' is not declared in this file \u2014 taken as an external for the linker to "
               "resolve. If that is a typo, this is where it went wrong; if it is deliberate, "
               "declare it with `xref " + std::string(name) + "`.\n";
    };
    EXPECT_EQ(warned.err, line("x.s:1:17", "no_such_routine") + line("x.s:2:18", "UNDEF") +
                              line("x.s:3:17", "typo_ptr"));

    // Off by default.
    const test::ChildRun quiet = run(source, {"--obj"});
    EXPECT_EQ(quiet.exit_code(), 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(ReportPlacesRun, InstructionReportsStartAtTheMnemonic) {
    struct PlaceCase {
        const char* source;
        const char* expected;
    };
    // The first three cases point at column 9, past the label and its padding. The last points at
    // the name .lopp in column 17, since the name is at fault and not the branch.
    const PlaceCase cases[] = {
        {"x:      mvoe.l  d0,d1\n", "x.s:1:9: error: unknown mnemonic 'mvoe'\n"},
        {"loop    frob    d2\n", "x.s:1:9: error: unknown mnemonic 'frob'\n"},
        {"y:      move.l  d0\n", "x.s:1:9: error: instruction requires 2 operands\n"},
        {"main:\n.lp:    bra.s   .lopp\n",
         "x.s:2:17: error: undefined local label \u2014 a local label is scoped to its global "
         "label, so it cannot be resolved by the linker either\n"},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.source);
        const test::ChildRun refused = run(c.source, {"--obj"});
        EXPECT_EQ(refused.exit_code(), 1);
        // Comparing the whole of standard error also proves that one mistake brings one report,
        // with no follow-up lines.
        EXPECT_EQ(refused.err, c.expected);
    }
}

}  // namespace
}  // namespace asm_tool
