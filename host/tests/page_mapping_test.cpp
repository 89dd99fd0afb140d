#include "host/src/page_mapping.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>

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

// The spare room past what a block holds goes back by whole system pages:
// every byte before the first page boundary past `used` keeps its value,
// the pages after it read as zero, and a block smaller than a large page
// keeps everything.
TEST(PageMapping, SpareRoomGoesBackByWholePagesOfLargeBlocksOnly) {
  struct Case {
    std::size_t room;
    std::size_t used;
    std::size_t kept;  // bytes that keep their value
  };
  constexpr std::size_t page = 4096;
  const Case cases[] = {
      {3 * large_page_bytes, large_page_bytes + 100, large_page_bytes + page},
      {3 * large_page_bytes, large_page_bytes, large_page_bytes},
      {3 * large_page_bytes, 0, 0},
      {large_page_bytes, large_page_bytes - 1, large_page_bytes},
      {3 * large_page_bytes, 3 * large_page_bytes, 3 * large_page_bytes},
      {large_page_bytes - page, 100, large_page_bytes - page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.room << " room, " << c.used << " used");
    void* block = map_large_page_aligned(c.room);
    ASSERT_NE(block, nullptr);
    auto* first = static_cast<unsigned char*>(block);
    std::memset(first, 0xA5, c.room);
    release_spare_room(block, c.used, c.room);
    if (c.kept != 0) {
      EXPECT_EQ(first[0], 0xA5);
      EXPECT_EQ(first[c.kept - 1], 0xA5);
    }
    if (c.kept < c.room) {
      EXPECT_EQ(first[c.kept], 0);
      EXPECT_EQ(first[c.room - 1], 0);
    }
    // The room can be written again.
    std::memset(first, 0x5A, c.room);
    EXPECT_EQ(first[c.room - 1], 0x5A);
    unmap_pages(block, c.room);
  }
}

// Only the pages wholly inside a released range read as zeros afterwards:
// the bytes of a page it only partly covers keep what was written, on
// either side, and the range stays mapped.
TEST(PageMapping, ReleasedPagesReadZerosAndPartPagesKeepTheirBytes) {
  constexpr std::size_t page = 4096;
  struct Case {
    const char* name;
    std::size_t start;
    std::size_t length;
    std::size_t zero_from;  // the bytes read as zeros afterwards
    std::size_t zero_to;
  };
  const Case cases[] = {
      {"whole pages", page, 2 * page, page, 3 * page},
      {"from inside a page to inside another", page + 10, 3 * page, 2 * page, 4 * page},
      {"within one page", page + 1, page - 2, 0, 0},
      {"one byte short of a page", page, page - 1, 0, 0},
      {"nothing", page, 0, 0, 0},
  };
  const std::size_t bytes = 6 * page;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    void* block = map_large_page_aligned(bytes, false);
    ASSERT_NE(block, nullptr);
    auto* first = static_cast<unsigned char*>(block);
    std::memset(first, 0xA5, bytes);
    release_pages_within(first + test.start, first + test.start + test.length);
    std::size_t wrong = 0;
    for (std::size_t at = 0; at < bytes; ++at) {
      const unsigned char expected = at >= test.zero_from && at < test.zero_to ? 0 : 0xA5;
      wrong += first[at] != expected ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
    first[test.start] = 1;
    EXPECT_EQ(first[test.start], 1);
    unmap_pages(block, bytes);
  }
}

// Only the system pages wholly inside the range are given back: the bytes
// of the pages it starts and ends in (a neighbour's) keep
// their values, the rest reads as zeros, and every byte can be written again.
TEST(PageMapping, SystemPagesGivenBackOnlyWhollyInsideTheRange) {
  constexpr std::size_t page = 4096;
  const std::size_t bytes = 3 * large_page_bytes;
  struct Case {
    std::size_t offset;
    std::size_t length;
  };
  const Case cases[] = {
      {64, 2 * large_page_bytes},        // from inside the first page
      {page, large_page_bytes},          // whole pages
      {100, page},                       // inside two pages: nothing goes
      {page - 1, 2 * page + 2},          // one whole page between two parts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    void* block = map_large_page_aligned(bytes);
    ASSERT_NE(block, nullptr);
    auto* first = static_cast<unsigned char*>(block);
    std::memset(first, 0xA5, bytes);
    prefer_system_pages(first + c.offset, c.length);
    const std::size_t zero_from = (c.offset + page - 1) / page * page;
    const std::size_t zero_to = (c.offset + c.length) / page * page;
    for (std::size_t at = 0; at < bytes; at += 61) {
      const bool given_back = zero_from < zero_to && at >= zero_from && at < zero_to;
      ASSERT_EQ(first[at], given_back ? 0 : 0xA5) << at;
    }
    std::memset(first, 0x5A, bytes);
    EXPECT_EQ(first[c.offset + c.length / 2], 0x5A);
    unmap_pages(block, bytes);
  }
}

// Populating keeps what the pages hold and backs every whole page inside
// the range at once: they are resident before anything writes them, the
// fresh ones read as zeros, and the pages the range only partly covers are
// left as they were.
TEST(PageMapping, PopulatedPagesAreResidentAndKeepTheirBytes) {
  constexpr std::size_t page = 4096;
  const std::size_t bytes = 8 * page;
  void* block = map_large_page_aligned(bytes, false);
  ASSERT_NE(block, nullptr);
  auto* first = static_cast<unsigned char*>(block);
  std::memset(first, 0xA5, 2 * page + 100);
  populate_pages_within(first + page + 10, first + 6 * page + 7);
  std::vector<unsigned char> resident(bytes / page);
  ASSERT_EQ(mincore(block, bytes, resident.data()), 0);
  for (std::size_t p = 0; p < resident.size(); ++p) {
    SCOPED_TRACE(p);
    // Pages 0 to 2 were written; 2 to 5 lie wholly inside the range.
    EXPECT_EQ((resident[p] & 1) != 0, p <= 5);
  }
  std::size_t wrong = 0;
  for (std::size_t at = 0; at < bytes; ++at) {
    wrong += first[at] != (at < 2 * page + 100 ? 0xA5 : 0) ? 1 : 0;
  }
  EXPECT_EQ(wrong, 0u);
  populate_pages_within(first + 7 * page, first + 7 * page);  // an empty range
  std::memset(first, 0x5A, bytes);
  EXPECT_EQ(first[bytes - 1], 0x5A);
  unmap_pages(block, bytes);
}

// Offering large pages for a range of a block held in system pages takes
// only the whole large pages inside it; bytes written before, in the range
// or beside it, keep their values, and fresh bytes read as zeros.
TEST(PageMapping, OfferedLargePagesKeepEveryByte) {
  const std::size_t bytes = 3 * large_page_bytes + 5000;
  void* block = map_large_page_aligned(bytes, false);
  ASSERT_NE(block, nullptr);
  auto* first = static_cast<unsigned char*>(block);
  std::memset(first, 0xA5, large_page_bytes + 100);
  offer_large_pages(first + 10, 3 * large_page_bytes);  // whole pages 1 and 2
  offer_large_pages(first + 2 * large_page_bytes, 0);    // an empty range
  offer_large_pages(first + 3 * large_page_bytes, 5000);  // no whole large page
  std::size_t wrong = 0;
  for (std::size_t at = 0; at < bytes; ++at) {
    wrong += first[at] != (at < large_page_bytes + 100 ? 0xA5 : 0) ? 1 : 0;
  }
  EXPECT_EQ(wrong, 0u);
  std::memset(first, 0x5A, bytes);
  EXPECT_EQ(first[large_page_bytes], 0x5A);
  EXPECT_EQ(first[bytes - 1], 0x5A);
  unmap_pages(block, bytes);
}

TEST(PageMapping, SizesNoMappingCanHoldGiveNothing) {
  EXPECT_EQ(map_large_page_aligned(0), nullptr);
  EXPECT_EQ(map_large_page_aligned(SIZE_MAX - 1), nullptr);
}

}  // namespace
}  // namespace host
