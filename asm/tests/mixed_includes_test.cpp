// Include expansion of mixed sources, stepped line by line by the caller.

#include "asm/src/hetero/mixed_includes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "asm-core/src/model/assemble_options.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace asm_tool {
namespace {

// Returns void because ASSERT_TRUE can be used only in such a function. A failed write ends this
// helper alone, and the calling test goes on.
void put_include_file(const fs::MemFs& files, std::string_view path, std::string_view text) {
    // The span covers exactly the characters of the text, with no closing zero byte.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    ASSERT_TRUE(files.write_file(path, bytes).has_value());
}

// Pulls every line as the mixed pass does and finishes the expansion.
std::expected<MixedIncludeExpansion, std::vector<asm_core::Diagnostic>> expand_mixed(
    const fs::MemFs& files, std::string_view name, std::string_view text,
    asm_core::Dialect dialect = asm_core::Dialect::Vasm) {
    asm_core::AssembleOptions options = asm_core::default_assemble_options();
    // The dialect has to be set before the expander is opened with these options.
    options.dialect = dialect;
    asm_core::IncludeExpander expander = open_mixed_include_expander(files, name, text, options);
    std::string joined;
    // Each line gets a newline on joining, so a source without a final one gains it:
    // "\tnop\n\trts" becomes "\tnop\n\trts\n".
    while (auto line = asm_core::next_expanded_line(expander, true)) {
        joined += asm_core::expanded_line_text(*line);
        joined += '\n';
    }
    // The expander is given up here and must not be used afterwards, so all lines have to be
    // pulled first.
    return finish_mixed_include_expansion(std::move(expander), std::move(joined));
}

TEST(MixedIncludes, WithoutIncludesTheJoinedTextAndTheRootMap) {
    fs::MemFs files = fs::new_mem_fs();
    auto result = expand_mixed(files, "m.s", "\tnop\n\trts");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->text, "\tnop\n\trts\n");
    // When no file is entered, a single segment naming the root source stands for the whole text.
    ASSERT_EQ(result->source_map.segments.size(), 1u);
    EXPECT_EQ(result->source_map.segments[0], (asm_core::SourceSegment{"m.s", 0, 1}));
    EXPECT_TRUE(result->diagnostics.empty());
    EXPECT_TRUE(result->dependencies.empty());
}

TEST(MixedIncludes, AnIncludedFileIsEnteredAndListed) {
    fs::MemFs files = fs::new_mem_fs();
    put_include_file(files, "inc.s", "\tmoveq #2,d0\n");
    auto result = expand_mixed(files, "m.s", "\tnop\n\tinclude \"inc.s\"\n\trts\n");
    ASSERT_TRUE(result.has_value());
    // A search rather than a full comparison leaves open what the expansion puts in place of the
    // include line itself.
    EXPECT_NE(result->text.find("\tmoveq #2,d0\n"), std::string::npos);
    EXPECT_EQ(result->dependencies, std::vector<std::string>{"inc.s"});
    const std::size_t at = result->text.find("moveq");
    const asm_core::SourceLocation where =
        asm_core::locate_source_offset(result->source_map, result->text,
                                       static_cast<std::uint32_t>(at));
    EXPECT_EQ(where.file, "inc.s");
    EXPECT_EQ(where.line, 1u);
}

TEST(MixedIncludes, AMissingIncludeFailsAtTheIncludingLine) {
    fs::MemFs files = fs::new_mem_fs();
    auto result = expand_mixed(files, "m.s", "\tnop\n\tnop\n\tinclude \"nofile.i\"\n");
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().size(), 1u);
    const asm_core::Diagnostic& diagnostic = result.error()[0];
    EXPECT_EQ(diagnostic.severity, asm_core::Severity::Error);
    EXPECT_EQ(diagnostic.file, "m.s");
    EXPECT_EQ(diagnostic.line, 3u);
    EXPECT_NE(diagnostic.message.find("nofile.i"), std::string::npos);
}

TEST(MixedIncludes, AWarningAloneSucceedsAndTravels) {
    fs::MemFs files = fs::new_mem_fs();
    put_include_file(files, "inc.s", "\tnop\n");
    auto result = expand_mixed(files, "m.s", "\tinclude \"inc.s\"\n#include \"x.s\"\n\trts\n");
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->diagnostics.size(), 1u);
    EXPECT_EQ(result->diagnostics[0].severity, asm_core::Severity::Warning);
    EXPECT_EQ(result->diagnostics[0].file, "m.s");
    EXPECT_EQ(result->diagnostics[0].line, 2u);
    EXPECT_EQ(result->dependencies, std::vector<std::string>{"inc.s"});
}

}  // namespace
}  // namespace asm_tool
