#include "host/src/page_mapping.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace host {
namespace {

// Each mapping starts on a large-page boundary and every byte asked for can
// be written and reads back: a head or tail trimmed into the range would
// fault.
TEST(PageMapping, AlignedRangesHoldEveryByteAskedFor) {
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{5000},
                                  large_page_bytes, large_page_bytes + 1, 3 * large_page_bytes}) {
    SCOPED_TRACE(bytes);
    void* block = map_large_page_aligned(bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % large_page_bytes, 0u);
    auto* first = static_cast<unsigned char*>(block);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[bytes - 1], 0);
    std::memset(first, 0xA5, bytes);
    EXPECT_EQ(first[bytes - 1], 0xA5);
    unmap_pages(block, bytes);
  }
}

TEST(PageMapping, SizesNoMappingCanHoldGiveNothing) {
  EXPECT_EQ(map_large_page_aligned(0), nullptr);
  EXPECT_EQ(map_large_page_aligned(SIZE_MAX - 1), nullptr);
}

}  // namespace
}  // namespace host
