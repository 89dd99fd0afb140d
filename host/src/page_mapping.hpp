#pragma once

#include <cstddef>

namespace host {

// The alignment of a large page, which the mappings below start on.
inline constexpr std::size_t large_page_bytes = std::size_t{2} << 20;
// The system page, the unit the calls below give back or back by.
inline constexpr std::size_t system_page_bytes = 4096;

// `bytes` of fresh zeroed memory from the system, starting on a large-page
// boundary and offered large pages (unless `large_pages` is false: then
// only the system pages touched are held), or nullptr when the system gives
// none. Only whole system pages past `bytes` stay mapped; the memory goes
// back with `unmap_pages`.
void* map_large_page_aligned(std::size_t bytes, bool large_pages = true) noexcept;

// Asks the system to back the whole system pages inside `bytes` from
// `start` with system pages only, and gives back what they hold (a large
// page already touched there included): a block reserved for its largest
// size and filled to a part only its input decides then holds the pages it
// touches, not the whole large page its fill ends in. For fresh room only:
// the pages read as zeros after. Meant for a block of a large page or more,
// which the program maps alone: other blocks in the same pages would lose
// their contents.
void prefer_system_pages(void* start, std::size_t bytes) noexcept;

// Whether the program's allocator maps each block of a large page or more
// alone, giving it back to the system when it is freed (the default), or
// takes it from the general allocator like smaller blocks. Late in a run,
// when the general allocator keeps the memory of all that was freed before,
// taking big blocks from it reuses that memory instead of adding to it.
void map_large_blocks_alone(bool alone) noexcept;
bool large_blocks_mapped_alone() noexcept;

// Offers large pages for the whole large pages inside `bytes` from `start`,
// memory from `map_large_page_aligned(..., false)` not yet touched there: a
// large page then costs the system one fault where its system pages would
// cost one each.
void offer_large_pages(void* start, std::size_t bytes) noexcept;

// Gives back what `map_large_page_aligned(bytes)` returned.
void unmap_pages(void* start, std::size_t bytes) noexcept;

// Gives the system back the whole system pages inside [begin, end), memory
// the caller owns and holds nothing in: they stay mapped and read as zero
// when next touched. A large page that the range cuts is split, and only
// its pages inside the range go back.
void release_pages_within(void* begin, void* end) noexcept;

// Backs the whole system pages inside [begin, end), memory the caller owns,
// with one call to the system rather than a fault per page when each is
// first written: for room about to be filled in order. What the pages hold
// stays; where the system cannot, they are left to fault as before.
void populate_pages_within(void* begin, void* end) noexcept;

// Gives back the pages of a block's room past its first `used` bytes, where
// the block (of `room` bytes) spans a large page or more: such a block has
// its mappings to itself, whose large page at the end of what was written
// holds the rest of the page too. The caller writes no more into that room,
// or does so knowing that each system page then costs a fault of its own.
// Smaller blocks share their pages with the allocator's others, which would
// take them back one system page at a time.
void release_spare_room(void* block, std::size_t used, std::size_t room) noexcept;

}  // namespace host
