/*
 * Checks that the in-memory and host contexts each carry a file system of the right sort, and that
 * the debug text names the file system's type without its contents.
 */
#include "link-core/src/link_context.hpp"

#include <gtest/gtest.h>

#include "fs/src/traits.hpp"

namespace link_core {
namespace {

TEST(LinkContext, ConstructorsAndDebugForm) {
    const LinkContext memory = LinkContext::in_memory();
    const LinkContext host = LinkContext::host();
    ASSERT_NE(memory.fs, nullptr);
    ASSERT_NE(host.fs, nullptr);
    EXPECT_FALSE(memory.fs->is_host());
    EXPECT_TRUE(host.fs->is_host());
    EXPECT_EQ(link_context_debug_text(memory), "LinkContext { fs: dyn vz_fs::traits::FileSystem }");
}

} // namespace
} // namespace link_core
