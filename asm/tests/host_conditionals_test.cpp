// Host conditionals followed through a real host session, and 68k macro
// definitions collected from mixed sources in classic and brace form.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm/src/hetero/host_conditionals.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace asm_tool {
namespace {

// One host session over an empty in-memory file system, with the stack of conditionals that
// belongs to it. Members are built in the order of their declaration, so files is ready when the
// constructor opens the session on it; session must stay below files. Each test gets a fresh
// fixture, so no state carries over.
class HostConditionalsTest : public ::testing::Test {
protected:
    HostConditionalsTest()
        : session(asm_core::open_host_session(files, "mixed.s",
                                              asm_core::default_assemble_options())) {}

    // True means the line was taken as a conditional; false leaves it to the caller, who feeds it
    // as ordinary text, as the benchmark below does.
    bool track(std::string_view line) { return track_host_conditional(session, frames, line); }

    // Lists the frames outermost first as (active, taken). The first says whether the current arm
    // is assembled, the second whether a later arm is barred because one was already chosen. Plain
    // integers keep the expectations short and the failure output readable.
    std::vector<std::pair<int, int>> frame_values() const {
        std::vector<std::pair<int, int>> values;
        for (const ConditionalFrame& frame : frames) values.emplace_back(frame.active, frame.taken);
        return values;
    }

    ::fs::MemFs files = ::fs::new_mem_fs();
    asm_core::HostSession session;
    ConditionalStack frames;
};

using FrameValues = std::vector<std::pair<int, int>>;

TEST_F(HostConditionalsTest, ElseWithoutConditionalChangesNothing) {
    // A stray else is still claimed as a conditional line, but it pushes no frame and adds nothing
    // to the host text.
    EXPECT_TRUE(track("\telse"));
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(session.host_text, "");
    EXPECT_EQ(session.open_conditionals, 0u);
}

TEST_F(HostConditionalsTest, InnerArmsInsideAssembledOuterConditional) {
    ASSERT_TRUE(track("\tif 1"));
    ASSERT_TRUE(track("\tif 0"));
    EXPECT_EQ(frame_values(), (FrameValues{{1, 1}, {0, 0}}));
    ASSERT_TRUE(track("\telse"));
    EXPECT_EQ(frame_values(), (FrameValues{{1, 1}, {1, 1}}));
    ASSERT_TRUE(track("\tendif"));
    EXPECT_EQ(frame_values(), (FrameValues{{1, 1}}));
    EXPECT_EQ(session.open_conditionals, 1u);
    // An else is not passed on as such: the open " if 0" is closed with " endif" and a new " if 1"
    // is opened for the other arm. Three ifs against two endifs leave the outer one open, which is
    // the count of 1 above.
    EXPECT_EQ(session.host_text, " if 1\n if 0\n endif\n if 1\n endif\n");
}

TEST_F(HostConditionalsTest, ArmsOfAnInactiveOuterConditionalStayInactive) {
    ASSERT_TRUE(track("\tif 0"));
    ASSERT_TRUE(track("\tif 1"));
    // Evaluated inside an arm that is not assembled: false.
    EXPECT_EQ(frame_values(), (FrameValues{{0, 0}, {0, 0}}));
    ASSERT_TRUE(track("\telse"));
    // The else marks the inner frame as taken but cannot activate it while the outer arm is off,
    // so {0, 0} becomes {0, 1} and not {1, 1}.
    EXPECT_EQ(frame_values(), (FrameValues{{0, 0}, {0, 1}}));
}

TEST_F(HostConditionalsTest, ElseIfChain) {
    // The symbol has to be fed first, since the conditions below are evaluated against what the
    // session already holds.
    asm_core::feed_host_text(session, "x equ 2");
    ASSERT_TRUE(track("\tif x=1"));
    EXPECT_EQ(frame_values(), (FrameValues{{0, 0}}));
    ASSERT_TRUE(track("\telseif x=2"));
    EXPECT_EQ(frame_values(), (FrameValues{{1, 1}}));
    // After a taken arm the condition is not evaluated.
    ASSERT_TRUE(track("\telseif 1"));
    // Active drops to 0 while taken stays 1. This is what keeps the true condition here, and the
    // else after it, from opening a second arm.
    EXPECT_EQ(frame_values(), (FrameValues{{0, 1}}));
    ASSERT_TRUE(track("\telse"));
    EXPECT_EQ(frame_values(), (FrameValues{{0, 1}}));
    ASSERT_TRUE(track("\tendif"));
    EXPECT_TRUE(frames.empty());
}

TEST_F(HostConditionalsTest, PendingHostTextIsNotTracked) {
    // A macro header without its endm leaves the host text unfinished, so the if and endif that
    // follow belong to the macro body and must not touch the stack.
    asm_core::feed_host_text(session, "m macro");
    EXPECT_FALSE(track("\tif 1"));
    EXPECT_FALSE(track("\tendif"));
    EXPECT_TRUE(frames.empty());
}

TEST_F(HostConditionalsTest, WhichLinesOpenAConditional) {
    asm_core::feed_host_text(session, "x equ 1");
    struct HostIfCase {
        std::string_view line;
        bool tracked;
    };
    // A label, a leading dot, capitals and a trailing comment do not hide a conditional. The
    // one-line iif has no endif to match, so it must not push a frame, and a lone e is not taken
    // for else or endif.
    const HostIfCase cases[] = {
        {"\tIFEQ x", true},  {"\t.if x", true},   {"lab: if x", true}, {"\tifd x ; test", true},
        {"\tiif x,nop", false}, {"\tnop", false}, {"e", false},       {"\t; if 1", false},
        {"* if 1", false},
    };
    for (const HostIfCase& test : cases) {
        SCOPED_TRACE(test.line);
        // Read anew for each row because tracked rows pile up without an endif. With x = 1, IFEQ x
        // is false, so the later rows open inside an arm that is not assembled and still add one
        // frame each.
        const std::size_t depth = frames.size();
        EXPECT_EQ(track(test.line), test.tracked);
        EXPECT_EQ(frames.size(), depth + (test.tracked ? 1 : 0));
    }
}

TEST(MacroCaptureTest, BraceFormOverLines) {
    // The opening brace is dropped from the stored header, and the closing one is replaced by an
    // endm line, so both forms end up as classic macro text.
    MacroCapture capture = begin_macro_capture("name", "name macro a,b {");
    EXPECT_FALSE(capture.finished);
    EXPECT_FALSE(capture_macro_line(capture, "\tmove.l d0,d1"));
    EXPECT_TRUE(capture_macro_line(capture, "}"));
    EXPECT_EQ(capture.text, "name macro a,b\n\tmove.l d0,d1\n        endm\n");
}

TEST(MacroCaptureTest, BraceFormOnOneLine) {
    // The capture is already finished when begin_macro_capture returns, so no further line may be
    // needed. The body moves to a line of its own, with its leading blank keeping nop out of the
    // label column.
    MacroCapture capture = begin_macro_capture("name", "name macro { nop }");
    EXPECT_TRUE(capture.finished);
    EXPECT_EQ(capture.text, "name macro \n nop\n        endm\n");
}

TEST(MacroCaptureTest, BraceOnTheLineAfterTheHeader) {
    MacroCapture capture = begin_macro_capture("m", "m macro");
    EXPECT_FALSE(capture_macro_line(capture, "{"));
    // Neither the brace in quotes nor the one after the semicolon closes the body, so the capture
    // goes on.
    EXPECT_FALSE(capture_macro_line(capture, " dc.b \"}\" ; }"));
    EXPECT_FALSE(capture_macro_line(capture, "x: { nop }"));
    EXPECT_TRUE(capture_macro_line(capture, "rts}"));
    // Quoted braces are text; inner braces are kept; text right after a
    // brace moves off the label column.
    EXPECT_EQ(capture.text, "m macro \n dc.b \"}\" ; }\n        x: { nop }\n        rts\n        endm\n");
}

TEST(MacroCaptureTest, HeaderFormsStartTheSameText) {
    // The name may stand before or after the keyword, with a colon or a comment, and the stored
    // header is the same, so later steps see one form.
    for (std::string_view header : {"macro name a,b", "name macro a,b", "name: macro a,b",
                                    "\tMACRO name a,b ; comment"}) {
        SCOPED_TRACE(header);
        EXPECT_EQ(begin_macro_capture("name", header).text, "name macro a,b\n");
    }
}

TEST(MacroCaptureTest, ClassicFormEndsAtAnyEndmLine) {
    MacroCapture capture = begin_macro_capture("m", "m macro");
    EXPECT_FALSE(capture_macro_line(capture, "; only a comment"));
    EXPECT_FALSE(capture_macro_line(capture, ""));
    EXPECT_FALSE(capture_macro_line(capture, "\tmove.l \\1,d0"));
    // The label in front of endm is not kept; the stored text ends in a plain endm line.
    EXPECT_TRUE(capture_macro_line(capture, "loop: endm"));
    EXPECT_EQ(capture.text, "m macro \n; only a comment\n\n\tmove.l \\1,d0\n        endm\n");
}

// An empty optional means that the line is no undefmac line. The dialect takes part in that: the
// same text yields names under Rmac and nothing under Vasm.
TEST(MacroCaptureTest, UndefmacLines) {
    using Names = std::optional<std::vector<std::string>>;
    EXPECT_EQ(parse_undefmac_line("\t.undefmac a,b", asm_core::Dialect::Rmac),
              (Names{{"a", "b"}}));
    EXPECT_EQ(parse_undefmac_line("lab: undefmac a ; gone", asm_core::Dialect::Rmac),
              (Names{{"a"}}));
    EXPECT_EQ(parse_undefmac_line("\t.undefmac a,b", asm_core::Dialect::Vasm), std::nullopt);
    EXPECT_EQ(parse_undefmac_line("\tnop", asm_core::Dialect::Rmac), std::nullopt);
    EXPECT_EQ(parse_undefmac_line("; undefmac a", asm_core::Dialect::Rmac), std::nullopt);
}

TEST(MacroCaptureTest, NamesAfterUndefine) {
    // The call lowers the count in place and keeps the name in the result while the count is above
    // zero: m goes from 2 to 1 and stays, then from 1 to 0 and is left out. The capital M finds
    // the entry m.
    asm_core::NameMap<std::uint64_t> counts{{"m", 2}, {"gone", 0}};
    MacroNameSet names = names_after_undefine("M", {"x"}, counts);
    EXPECT_EQ(names, (MacroNameSet{"x", "m"}));
    EXPECT_EQ(counts.at("m"), 1u);
    names = names_after_undefine("M", {"x"}, counts);
    EXPECT_EQ(names, (MacroNameSet{"x"}));
    EXPECT_EQ(counts.at("m"), 0u);
    // A name never counted changes nothing.
    EXPECT_EQ(names_after_undefine("other", {"x"}, counts), (MacroNameSet{"x"}));
}

// Not a timed test: run with --gtest_also_run_disabled_tests to see the
// figure. Every conditional line rebuilds the host state from the whole
// host text, so the cost grows with conditionals times text length.
TEST(HostConditionalsBenchmark, DISABLED_TwentyThousandLinesTwoHundredConditionals) {
    std::vector<std::string> lines;
    lines.reserve(20000);
    // Each block is 100 lines: the equ, the if, 95 moves, else, nop and endif. With 200 blocks
    // that makes 20,000.
    for (int block = 0; block < 200; ++block) {
        lines.push_back(fmt::format("value{} equ {}", block, block));
        // The value equals the block number, so odd blocks assemble the first arm and even blocks
        // the else arm.
        lines.push_back(fmt::format("\tif value{}&1", block));
        for (int line = 0; line < 95; ++line) {
            lines.push_back(fmt::format("l{}_{}: move.l d{},d{}", block, line, line % 8,
                                        (line + 1) % 8));
        }
        lines.push_back("\telse");
        lines.push_back("\tnop");
        lines.push_back("\tendif");
    }
    ::fs::MemFs files = ::fs::new_mem_fs();
    asm_core::HostSession session =
        asm_core::open_host_session(files, "bench.s", asm_core::default_assemble_options());
    ConditionalStack frames;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& line : lines) {
        // Conditional lines are consumed by the tracker; the others are fed with a flag that is
        // true while a conditional is open.
        if (!track_host_conditional(session, frames, line)) {
            asm_core::feed_host_text(session, line, !frames.empty());
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // An empty stack and no diagnostics show that the whole text was followed correctly, so the
    // time printed is for a complete run.
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(session.host_diagnostics.empty());
    std::printf("%zu lines, 200 conditionals: %.3f s\n", lines.size(), elapsed.count());
}

}  // namespace
}  // namespace asm_tool
