#pragma once

#include <cstddef>

namespace host {

// The alignment of a large page, which the mappings below start on.
inline constexpr std::size_t large_page_bytes = std::size_t{2} << 20;

// `bytes` of fresh zeroed memory from the system, starting on a large-page
// boundary and offered large pages (unless `large_pages` is false: then
// only the system pages touched are held), or nullptr when the system gives
// none. Only whole system pages past `bytes` stay mapped; the memory goes
// back with `unmap_pages`.
void* map_large_page_aligned(std::size_t bytes, bool large_pages = true) noexcept;

// Gives back what `map_large_page_aligned(bytes)` returned.
void unmap_pages(void* start, std::size_t bytes) noexcept;

}  // namespace host
