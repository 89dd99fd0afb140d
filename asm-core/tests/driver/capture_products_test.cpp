// The output products of a cycle capture: the statements come from a parsed
// source and the bytes each one "emits" are written into the sections by
// the test, so the products are checked without the encoders.

#include "asm-core/src/driver/capture_products.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "asm-core/src/passes/capture_rows.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/passes/statement_executor.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core {
namespace {

struct ProductsRun {
    std::unique_ptr<testing_support::ParsedSource> source;
    PassState state;
};

std::unique_ptr<ProductsRun> products_run(std::string text) {
    auto run = std::make_unique<ProductsRun>();
    run->source = testing_support::parse_source(std::move(text));
    AssembleOptions options;
    options.build_date = 0;
    options.build_time = 0;
    run->state = new_pass_state(run->source->statements(), run->source->text, "t.s",
                                resolve_build_timestamp(options));
    return run;
}

// Runs statement `index` as if it had emitted `words` into the current section.
bool emit_for_products(ProductsRun& run, std::size_t index, std::vector<std::uint16_t> words) {
    const PositionSnapshot start = snapshot_position(run.state.model.sections);
    for (std::uint16_t word : words)
        emit_word(run.state.model.sections, word);
    return capture_cycle_row(run.state, run.source->statements()[index], start);
}

TEST(FillCaptureProducts, ListingSnapshotAndSummaryAsAsked) {
    auto run = products_run("\tmoveq\t#1,d0\n\trts\n");
    begin_cycle_capture(run->state, {});
    EXPECT_TRUE(emit_for_products(*run, 0, {0x7001}));
    EXPECT_TRUE(emit_for_products(*run, 1, {0x4E75}));
    reserve_space(run->state.model.sections, 2); // pending reserve counts in the size

    AssembleOptions options;
    options.want_listing = true;
    options.want_summary = true;
    AssemblyOutput output;
    fill_capture_products(run->state, options, run->source->text, output);
    EXPECT_FALSE(run->state.captures.cycle_capture.has_value());
    ASSERT_TRUE(output.listing.has_value());
    EXPECT_NE(output.listing->find("  00000000    4     \u2014  70 01    moveq #1,d0\n"), std::string::npos)
        << *output.listing;
    EXPECT_NE(output.listing->find("  00000002   16     \u2014  4E 75    rts\n"), std::string::npos);
    EXPECT_TRUE(output.listing->ends_with("(total)            20\n")) << *output.listing;
    EXPECT_EQ(output.cycle_snapshot, "# re-rov cycle snapshot\n# function\t68000\n(top level)\t20\n");
    ASSERT_TRUE(output.listing_report.has_value());
    EXPECT_EQ(output.listing_report->lines.size(), 2U);
    ASSERT_TRUE(output.summary.has_value());
    EXPECT_EQ(output.summary->text, 6U);
    EXPECT_EQ(output.summary->total_cycles, std::vector<std::uint32_t>{20});

    // The caller's own function table leaves the listing's summary out; no
    // summary unless asked.
    begin_cycle_capture(run->state, {});
    options.functions_table = true;
    options.want_summary = false;
    AssemblyOutput second;
    fill_capture_products(run->state, options, run->source->text, second);
    ASSERT_TRUE(second.listing.has_value());
    EXPECT_EQ(second.listing->find("cycle summary"), std::string::npos);
    EXPECT_FALSE(second.summary.has_value());
}

}  // namespace
}  // namespace asm_core
