// FILESIZE names found in statements and resolved before they run.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "asm-core/src/model/file_size_queries.hpp"
#include "asm-core/src/passes/file_size_prefetch.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/tests/support/execution_test_support.hpp"
#include "fs/src/mem/mem_fs.hpp"

namespace asm_core {
namespace {

using execution_testing::block_run;

// The names are gathered from the parsed statements without running them. That is why the repeat
// body and both branches of the IF count, whatever their conditions would give. The LEA holds no
// query and adds nothing.
TEST(FileSizePrefetchTest, NamesComeFromEveryExpressionAndNestedBody) {
    auto run = block_run("x equ ^^filesize \"a.bin\"+1\n"
                         " rept ^^filesize \"b.bin\"\n"
                         " dc.l 2*^^filesize \"c.bin\"\n"
                         " endr\n"
                         " if ^^filesize \"d.bin\"\n"
                         " move.l #^^filesize \"e.bin\",d0\n"
                         " else\n"
                         " lea 4(a0,d0.w),a1\n"
                         " endif\n",
                         Dialect::Rmac);
    ASSERT_TRUE(run->source->sink.records.empty());
    // The prefetch looks at statements only once a named query was built.
    EXPECT_TRUE(file_size_name_queries_built());
    std::vector<std::string_view> names;
    collect_file_size_names(run->source->statements(), names);
    // Sorted because the test does not depend on the order in which the names are found.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string_view>{"a.bin", "b.bin", "c.bin", "d.bin", "e.bin"}));
}

// A plain "data.bin" is found as inc/data.bin through the include paths and gives its size, 10. A
// file that is not found gives 0 and no diagnostic in pass 2.
TEST(FileSizePrefetchTest, SizesAreResolvedThroughTheIncludeSearchBeforeUse) {
    auto run = block_run("size equ ^^filesize \"data.bin\"\n"
                         "gone equ ^^filesize \"gone.bin\"\n",
                         Dialect::Rmac);
    ::fs::MemFs files = ::fs::new_mem_fs();
    (void)files.create_dir_all("inc");
    const std::vector<std::uint8_t> bytes(10, 0xAA);
    (void)files.write_file("inc/data.bin", bytes);
    run->state.control.files = &files;
    run->state.control.base_include_paths = {"inc"};
    execution_testing::run_block_passes(*run);
    EXPECT_TRUE(run->pass2.records.empty());
    EXPECT_EQ(lookup_symbol(run->state.model.symbols, "size")->value, 10);
    EXPECT_EQ(lookup_symbol(run->state.model.symbols, "gone")->value, 0);
    ASSERT_TRUE(run->state.inputs.file_size_cache);
    // An entry without a size records that the name was looked up and not found. Had it not been
    // looked up at all, at() would throw.
    EXPECT_EQ(run->state.inputs.file_size_cache->at("gone.bin"), std::nullopt);
}

} // namespace
} // namespace asm_core
