/*
 * Checks that the diagnostic sink keeps errors and warnings together in the order they were pushed
 * while its count covers errors alone. The free helpers build an entry without a sink, push one
 * into a sink, name its severity, or divide a finished list by severity without reordering it.
 */
#include "dsp-asm-core/src/dsp_diagnostics.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dsp_asm_core {
namespace {

// The aggregate is filled in field order: file, message, line, warning flag. These warnings differ
// in message alone.
DspDiagnostic warning(std::string message) {
    return DspDiagnostic{"w.asm", std::move(message), 3, true};
}

TEST(DspDiagnostics, SinkCountsErrorsOnly) {
    DspDiagnosticSink sink;
    push_dsp_diagnostic(sink, warning("w1"));
    EXPECT_EQ(sink.error_count(), 0u);
    std::string file = "a.asm";
    push_dsp_error(sink, file, 7, "e1");
    file = "changed";  // the sink keeps its own copy of the file name
    push_dsp_diagnostic(sink, warning("w2"));
    push_dsp_error(sink, "", 0, "e2");
    EXPECT_EQ(sink.error_count(), 2u);
    ASSERT_EQ(sink.items().size(), 4u);
    EXPECT_EQ(sink.items()[1], (DspDiagnostic{"a.asm", "e1", 7, false}));
    EXPECT_EQ(dsp_severity_word(sink.items()[1]), "error");
    EXPECT_EQ(dsp_severity_word(sink.items()[0]), "warning");

    const DspDiagnostic made = make_dsp_error("b.asm", 2, "later");
    EXPECT_EQ(made, (DspDiagnostic{"b.asm", "later", 2, false}));
    EXPECT_EQ(sink.items().size(), 4u);  // making one pushes nothing
}

TEST(DspDiagnostics, SplitsKeepTheOrder) {
    const std::vector<DspDiagnostic> list = {
        warning("w1"), make_dsp_error("f", 1, "e1"), warning("w2"), make_dsp_error("f", 2, "e2"),
        warning("w3")};
    const DspDiagnosticSplit split = convert_dsp_diagnostics(list);
    auto texts = [](const std::vector<DspDiagnostic>& items) {
        std::vector<std::string> out;
        for (const auto& d : items) out.push_back(d.message);
        return out;
    };
    EXPECT_EQ(texts(split.errors), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(texts(split.warnings), (std::vector<std::string>{"w1", "w2", "w3"}));
    // Filtering out the errors must give the same list as the warnings half of the split.
    EXPECT_EQ(texts(keep_dsp_warnings(list)), (std::vector<std::string>{"w1", "w2", "w3"}));
    EXPECT_TRUE(convert_dsp_diagnostics({}).errors.empty());
}

} // namespace
} // namespace dsp_asm_core
