/*
 * Checks how cycle rows are folded into a BuildSummary and how that is rendered as text and as
 * JSON. build_summary groups rows by scope and adds up bytes and per-CPU cycles. The rendering
 * tests fill a summary by hand instead, so a failure there points to the formatting and not to the
 * grouping.
 */
#include "asm-core/src/report/summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace asm_core {
namespace {

using m68k::CpuKind;

// The bytes are all zero because the summary needs just their number.
CycleRow summary_row(std::string scope, std::size_t byte_count, std::vector<std::uint32_t> cycles) {
    CycleRow row;
    row.scope = std::move(scope);
    row.bytes.assign(byte_count, 0);
    row.cycles = std::move(cycles);
    return row;
}

// A scope is kept if it has bytes or cycles, so "cycles_only" stays and "empty" goes. An empty
// scope is shown as "(top level)". Counts match CPUs by position: the lone 6 goes to the 68000 and
// leaves 0 for the 68020, and the 99 has no CPU to go to. The totals are 8+20+6 = 34 and 4+10+0 =
// 14.
TEST(BuildSummary, KeepsFunctionsWithBytesOrCyclesInFirstAppearance) {
    const std::vector<CycleRow> rows = {
        summary_row("main", 2, {4, 2}),
        summary_row("", 4, {20, 10}),
        summary_row("empty", 0, {0, 0}),
        summary_row("cycles_only", 0, {6}),  // fewer counts add to the first ones
        summary_row("main", 2, {4, 2, 99}),  // extra counts are ignored
    };
    const std::vector<CpuKind> cpus = {CpuKind::M68000, CpuKind::M68020};
    const BuildSummary summary = build_summary(rows, 8, 2, 100, cpus);
    EXPECT_EQ(summary.text, 8U);
    EXPECT_EQ(summary.bss, 100U);
    EXPECT_EQ(summary.executable, std::nullopt);
    EXPECT_EQ(summary.cpus, cpus);
    EXPECT_EQ(summary.functions,
              (std::vector<FunctionCycles>{{"main", 4, {8, 4}},
                                           {"(top level)", 4, {20, 10}},
                                           {"cycles_only", 0, {6, 0}}}));
    EXPECT_EQ(summary.total_cycles, (std::vector<std::uint32_t>{34, 14}));
}

// The totals hold one entry per CPU even without rows: a single zero for one CPU, an empty vector
// for none.
TEST(BuildSummary, NoRows) {
    const std::vector<CpuKind> cpus = {CpuKind::M68000};
    const BuildSummary summary = build_summary({}, 0, 0, 0, cpus);
    EXPECT_TRUE(summary.functions.empty());
    EXPECT_EQ(summary.total_cycles, std::vector<std::uint32_t>{0});
    EXPECT_TRUE(build_summary({}, 0, 0, 0, {}).total_cycles.empty());
}

// The values sit on both sides of a group boundary, 999 and 1,000, and run up to the largest
// 32-bit number.
TEST(GroupThousands, CommasEveryThreeDigits) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0"}, {100, "100"}, {999, "999"}, {1000, "1,000"}, {100000, "100,000"},
        {1234567, "1,234,567"}, {4294967295, "4,294,967,295"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(group_thousands(value), text);
}

TEST(SummaryText, SizesAndFunctionTables) {
    BuildSummary summary;
    summary.text = 1234;
    summary.data = 6;
    summary.cpus = {CpuKind::M68000};
    summary.total_cycles = {20};
    // The name has three characters but five UTF-8 bytes. Padding must count characters, or the
    // columns after it would shift left by two.
    summary.functions = {{"\u00e9t\u00e9", 4, {20}}};
    EXPECT_EQ(summary_text(summary, "x.s", true),
              "x.s\n\n"
              "  section  bytes\n"
              "  \u2500\u2500\u2500\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\n"
              "  text     1,234\n"
              "  data         6\n"
              "  bss          0\n"
              "  \u2500\u2500\u2500\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\n"
              "  total    1,240\n"
              "\n"
              "  function  bytes  68000\n"
              "  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500  "
              "\u2500\u2500\u2500\u2500\u2500\n"
              "  \u00e9t\u00e9           4     20\n"
              "  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500  "
              "\u2500\u2500\u2500\u2500\u2500\n"
              "  total         4     20\n");
    // Functions asked for but none there: the per-CPU table.
    summary.functions.clear();
    // The cycles in this table come from `total_cycles`, which is still 20 after the functions are
    // cleared.
    EXPECT_TRUE(summary_text(summary, "x.s", true)
                    .ends_with("  cpu    cycles\n  \u2500\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\u2500\n"
                               "  68000      20\n"))
        << summary_text(summary, "x.s", true);
}

TEST(SummaryJsonText, CompactFixedOrderWithEscapes) {
    BuildSummary summary;
    summary.text = 4;
    summary.executable = ExecutableSizes{1, 2, 40};
    summary.cpus = {CpuKind::M68000, CpuKind::ColdFire};
    summary.total_cycles = {20, 18};
    summary.functions = {{"a\"b\\c\x01", 4, {20, 18}}};
    EXPECT_EQ(summary_json_text(summary),
              "{\"sizes\":{\"text\":4,\"data\":0,\"bss\":0,\"total\":4,\"sym\":1,\"reloc\":2,\"binary\":40},"
              "\"cpus\":[\"68000\",\"ColdFire\"],\"total_cycles\":[20,18],"
              "\"functions\":[{\"name\":\"a\\\"b\\\\c\\u0001\",\"bytes\":4,\"cycles\":[20,18]}]}");
}

}  // namespace
}  // namespace asm_core
