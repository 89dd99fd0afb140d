// Listings, cycle snapshots and build summaries of 680x0 runs: written to
// files, put into the JSON report, drawn for an interactive console and
// merged over the sources of a linked executable.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "asm/src/render/style.hpp"
#include "asm/tests/driver_test_support.hpp"

namespace asm_tool {
namespace {

using test::MemoryHost;

// Assembles to the four bytes 70 01 4E 75 and costs 4 + 16 = 20 cycles; the expected sizes and
// totals in the first two tests rest on these numbers.
constexpr std::string_view two_instructions = "\tmoveq\t#1,d0\n\trts\n";

// Splits at newlines without adding an empty entry for a final one, so back() is the last real
// line: "a\nb\n" gives "a" and "b". Blank lines in the middle are kept, and empty text gives no
// lines.
std::vector<std::string> listing_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        lines.emplace_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return lines;
}

// Compares whole lines, so the column spacing of the listing is checked along with its values.
bool has_line(const std::vector<std::string>& lines, std::string_view wanted) {
    for (const std::string& line : lines) {
        if (line == wanted) return true;
    }
    return false;
}

TEST(CaptureProductsRun, ListingAndCycleSnapshotFiles) {
    MemoryHost host;
    host.write("x.s", two_instructions);
    // No output name is given; the raw image is then expected under the source's stem as x.BIN.
    const CapturedRun run = host.run(
        {"--banner=none", "--raw", "--listing=x.lst", "--cycles=x.cyc", "x.s"});
    ASSERT_EQ(run.exit_code, 0u) << run.stderr_text;
    EXPECT_EQ(host.read("x.BIN"), std::string("\x70\x01\x4E\x75", 4));

    const std::string listing = host.read("x.lst");
    const std::vector<std::string> lines = listing_lines(listing);
    EXPECT_TRUE(has_line(lines, "  00000000    4     \u2014  70 01    moveq #1,d0")) << listing;
    EXPECT_TRUE(has_line(lines, "  00000002   16     \u2014  4E 75    rts")) << listing;
    // Calling back() on an empty vector is undefined, so the test has to stop here if the listing
    // has no lines.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "(total)            20") << listing;

    // Fields are separated by tabs. The source defines no label, so its 20 cycles are booked under
    // "(top level)".
    EXPECT_EQ(host.read("x.cyc"), "# re-rov cycle snapshot\n# function\t68000\n(top level)\t20\n");
}

TEST(CaptureProductsRun, JsonSummaryAndListingEntry) {
    MemoryHost host;
    host.write("x.s", two_instructions);
    const CapturedRun summary_run = host.run({"--banner=none", "--raw", "--json", "x.s"});
    ASSERT_EQ(summary_run.exit_code, 0u) << summary_run.stdout_text;
    // Parses the whole of stdout, so any stray text printed around the report makes the test fail.
    const nlohmann::json report = nlohmann::json::parse(summary_run.stdout_text);
    // Must be fatal: indexing a constant JSON array past its end is undefined, and the next line
    // reads element 0.
    ASSERT_EQ(report["summaries"].size(), 1u) << summary_run.stdout_text;
    const nlohmann::json& summary = report["summaries"][0];
    EXPECT_EQ(summary["source"], "x.s");
    EXPECT_EQ(summary["sizes"],
              nlohmann::json::parse(R"({"bss": 0, "data": 0, "text": 4, "total": 4})"));
    EXPECT_EQ(summary["total_cycles"], nlohmann::json::parse("[20]"));

    const CapturedRun listing_run =
        host.run({"--banner=none", "--raw", "--json", "--listing", "x.s"});
    ASSERT_EQ(listing_run.exit_code, 0u) << listing_run.stdout_text;
    const nlohmann::json with_listing = nlohmann::json::parse(listing_run.stdout_text);
    ASSERT_TRUE(with_listing.contains("listings")) << listing_run.stdout_text;
    ASSERT_EQ(with_listing["listings"].size(), 1u);
    EXPECT_EQ(with_listing["listings"][0]["source"], "x.s");
    // Bare --listing is stored as ":stdout:", so this makes sure the name was taken as the console
    // and no file was created under it.
    EXPECT_EQ(host.read(":stdout:"), "<missing>");
}

TEST(CaptureProductsRun, TerminalListingAfterTheFinalLine) {
    // The console description is handed to the host's constructor, so the flags are set before the
    // host is made.
    host::ScriptedTerminalSetup console;
    console.is_terminal = true;
    console.supports_color = true;
    console.stderr_is_terminal = true;
    MemoryHost host(console);
    host.write("x.s", "\tmoveq\t#1,d0\n\tdivs.w\td1,d0\n\trts\n");
    const CapturedRun run = host.run({"--banner=none", "--raw", "--color=always", "--listing", "x.s"});
    ASSERT_EQ(run.exit_code, 0u) << run.stderr_text;
    // The framed table, not the plain text, and the 158-cycle division stands out.
    EXPECT_EQ(run.stdout_text.find("  00000000    4"), std::string::npos) << run.stdout_text;
    EXPECT_NE(run.stdout_text.find("divs.w"), std::string::npos) << run.stdout_text;
    // The expected text is painted with its leading spaces, so the colour has to cover the padded
    // cycle cell and not just the digits.
    EXPECT_NE(run.stdout_text.find(paint_styled(true, bold_red, "  158")), std::string::npos)
        << run.stdout_text;
    EXPECT_EQ(host.read(":stdout:"), "<missing>");
}

// A source holding OPSYN runs its final pass statement by statement; its
// listing still has every top-level line with its cycles.
TEST(CaptureProductsRun, OpsynSourceListsEveryLine) {
    // The two sources differ only in that the second reaches nop through the synonym zap, so both
    // should cost 4 + 4 + 16 = 24 cycles.
    MemoryHost host;
    host.write("plain.s", "\tmoveq\t#1,d0\n\tnop\n\trts\n");
    host.write("synonym.s", "\tmoveq\t#1,d0\nzap\topsyn\tnop\n\tzap\n\trts\n");
    ASSERT_EQ(host.run({"--banner=none", "--raw", "--listing=plain.lst", "plain.s"}).exit_code, 0u);
    const CapturedRun run =
        host.run({"--banner=none", "--raw", "--listing=synonym.lst", "synonym.s"});
    ASSERT_EQ(run.exit_code, 0u) << run.stderr_text;

    const std::vector<std::string> plain = listing_lines(host.read("plain.lst"));
    const std::vector<std::string> synonym = listing_lines(host.read("synonym.lst"));
    EXPECT_TRUE(has_line(synonym, "  00000000    4     \u2014  70 01    moveq #1,d0"));
    // The text column keeps the source's own word zap, while the bytes 4E 71 are those of nop.
    EXPECT_TRUE(has_line(synonym, "  00000002    4     \u2014  4E 71    zap"));
    EXPECT_TRUE(has_line(synonym, "  00000004   16     \u2014  4E 75    rts"));
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(synonym.empty());
    // Only the total lines are compared, because the instruction rows differ in their text.
    EXPECT_EQ(plain.back(), synonym.back());
}

// Under OPT INCONCE a file included twice runs once, and the listing shows
// its lines once.
TEST(CaptureProductsRun, FileIncludedOnceIsListedOnce) {
    MemoryHost host;
    host.write("part.s", "\tnop\n");
    host.write("x.s", "\topt\tinconce\n\tinclude\t\"part.s\"\n\tinclude\t\"part.s\"\n\trts\n");
    const CapturedRun run = host.run({"--banner=none", "--raw", "--listing=x.lst", "x.s"});
    ASSERT_EQ(run.exit_code, 0u) << run.stderr_text;
    // One nop and one rts make four bytes; a second inclusion would add another 4E 71 and move rts
    // from offset 2 to 4.
    EXPECT_EQ(host.read("x.BIN"), std::string("\x4E\x71\x4E\x75", 4));
    const std::string listing = host.read("x.lst");
    std::size_t nop_lines = 0;
    for (const std::string& line : listing_lines(listing)) {
        nop_lines += line.find("nop") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(nop_lines, 1u) << listing;
    EXPECT_TRUE(has_line(listing_lines(listing), "  00000002   16     \u2014  4E 75    rts"))
        << listing;
}

// Linking merges the sources' cycles and functions under the executable's
// own sizes.
TEST(CaptureProductsRun, LinkedSummaryMergesTheSources) {
    // Each source takes 4 + 16 = 20 cycles and four bytes of code, which gives the merged figures
    // of 40 cycles and 8 text bytes.
    MemoryHost host;
    host.write("a.s", "start:\n\tmoveq\t#1,d0\n\trts\n");
    host.write("b.s", "other:\n\tnop\n\trts\n");
    const CapturedRun run = host.run({"--banner=none", "--json", "-o", "out.prg", "a.s", "b.s"});
    ASSERT_EQ(run.exit_code, 0u) << run.stdout_text;
    const nlohmann::json report = nlohmann::json::parse(run.stdout_text);
    // In a linked run the figures are reported once under linked_summary, and the per-source list
    // is present but empty.
    EXPECT_TRUE(report["summaries"].empty()) << run.stdout_text;
    ASSERT_TRUE(report.contains("linked_summary")) << run.stdout_text;
    const nlohmann::json& linked = report["linked_summary"];
    EXPECT_EQ(linked["source"], "out.prg");
    EXPECT_EQ(linked["total_cycles"], nlohmann::json::parse("[40]"));
    EXPECT_EQ(linked["sizes"]["text"], 8);
    // The binary size is compared with the length of the file actually written, so it covers
    // everything in the executable and not only the sections.
    EXPECT_EQ(linked["sizes"]["binary"], host.read("out.prg").size());
    ASSERT_EQ(linked["functions"].size(), 2u);
    // The functions follow the order of the sources on the command line: a.s first, then b.s.
    EXPECT_EQ(linked["functions"][0]["name"], "start");
    EXPECT_EQ(linked["functions"][1]["name"], "other");
}

}  // namespace
}  // namespace asm_tool
