/*
 * Maps, tunes and gives back anonymous memory through mmap, madvise and munmap. Calls that go
 * through `whole_pages_within` shrink their range to the whole pages inside it, so data sharing an
 * edge page is left alone, and do nothing when no whole page remains. A refused madvise is
 * ignored, as the memory stays mapped either way. The one piece of shared state is an atomic flag
 * that is stored and read here.
 */
#include "host/src/page_mapping.hpp"

#include <atomic>
#include <cstdint>

#include <sys/mman.h>

namespace host {

namespace {

constexpr std::uintptr_t system_page = system_page_bytes;

// The whole pages of `page` bytes (system pages unless said) inside
// [begin, end): empty where `first` is not below `last`.
struct PageRange {
  std::uintptr_t first = 0;
  std::uintptr_t last = 0;
};

// Rounds `begin` up and `end` down; the masks need `page` to be a power of two. With 4096-byte
// pages, 0x1001 to 0x4fff gives 0x2000 to 0x4000, while 0x1001 to 0x1fff gives 0x2000 to 0x1000,
// which callers must treat as empty.
PageRange whole_pages_within(const void* begin, const void* end,
                             std::uintptr_t page = system_page) noexcept {
  return {(reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1),
          reinterpret_cast<std::uintptr_t>(end) & ~(page - 1)};
}

}  // namespace

void* map_large_page_aligned(std::size_t bytes, bool large_pages) noexcept {
  // The second test keeps `bytes + large_page_bytes` from wrapping round to a small mapping.
  if (bytes == 0 || bytes > SIZE_MAX - large_page_bytes) {
    return nullptr;
  }
  // A large page more than asked, so that an aligned range lies inside; the
  // rest goes back.
  void* mapped = ::mmap(nullptr, bytes + large_page_bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    return nullptr;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + large_page_bytes - 1) & ~(large_page_bytes - 1);
  if (aligned != start) {
    ::munmap(mapped, aligned - start);
  }
  const std::uintptr_t end = start + bytes + large_page_bytes;
  // For 5000 bytes the tail starts 8192 past `aligned`, so two system pages stay. `end` need not
  // lie on a page boundary, since munmap takes every page the range touches.
  const std::uintptr_t tail = (aligned + bytes + system_page - 1) & ~(system_page - 1);
  if (tail < end) {
    ::munmap(reinterpret_cast<void*>(tail), end - tail);
  }
  void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
  if (large_pages) {
    (void)::madvise(block, bytes, MADV_HUGEPAGE);
  }
#endif
  return block;
}

void prefer_system_pages(void* start, std::size_t bytes) noexcept {
#if defined(MADV_NOHUGEPAGE)
  const PageRange pages =
      whole_pages_within(start, static_cast<const unsigned char*>(start) + bytes);
  // The advice comes before the release, so that pages touched again afterwards are already under
  // the system-page rule.
  if (pages.first < pages.last) {
    void* range = reinterpret_cast<void*>(pages.first);
    (void)::madvise(range, pages.last - pages.first, MADV_NOHUGEPAGE);
    // A large page touched before is split, and its pages in the range go.
    (void)::madvise(range, pages.last - pages.first, MADV_DONTNEED);
  }
#else
  (void)start;
  (void)bytes;
#endif
}

void offer_large_pages(void* start, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
  // Rounded to large pages here: from an aligned start, 5 MiB offers the first 4 MiB and leaves
  // the last 1 MiB as it was.
  const PageRange pages = whole_pages_within(
      start, static_cast<const unsigned char*>(start) + bytes, large_page_bytes);
  if (pages.first < pages.last) {
    (void)::madvise(reinterpret_cast<void*>(pages.first), pages.last - pages.first,
                    MADV_HUGEPAGE);
  }
#else
  (void)start;
  (void)bytes;
#endif
}

namespace {
std::atomic<bool> large_blocks_alone{true};
}  // namespace

void map_large_blocks_alone(bool alone) noexcept {
  // Relaxed order is enough for a lone flag; it publishes no other data to the threads that read
  // it.
  large_blocks_alone.store(alone, std::memory_order_relaxed);
}

bool large_blocks_mapped_alone() noexcept {
  return large_blocks_alone.load(std::memory_order_relaxed);
}

void unmap_pages(void* start, std::size_t bytes) noexcept {
  ::munmap(start, bytes);
}

void release_pages_within(void* begin, void* end) noexcept {
  const PageRange pages = whole_pages_within(begin, end);
  if (pages.first < pages.last) {
    (void)::madvise(reinterpret_cast<void*>(pages.first), pages.last - pages.first,
                    MADV_DONTNEED);
  }
}

void populate_pages_within(void* begin, void* end) noexcept {
#if defined(MADV_POPULATE_WRITE)
  const PageRange pages = whole_pages_within(begin, end);
  if (pages.first < pages.last) {
    (void)::madvise(reinterpret_cast<void*>(pages.first), pages.last - pages.first,
                    MADV_POPULATE_WRITE);
  }
#else
  (void)begin;
  (void)end;
#endif
}

void release_spare_room(void* block, std::size_t used, std::size_t room) noexcept {
  // Testing `used` against `room` first also keeps a full block from giving a reversed range. The
  // page that byte `used` falls in stays, unless `used` lies exactly on its start.
  if (room < large_page_bytes || used >= room) {
    return;
  }
  auto* first = static_cast<unsigned char*>(block);
  release_pages_within(first + used, first + room);
}

}  // namespace host
