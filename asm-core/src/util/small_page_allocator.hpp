#pragma once

// An allocator whose large blocks come from the system in system pages
// alone: only the pages touched are held. A list reserved for its largest
// possible size and filled to an unknown part of it then costs what it
// fills, where a block backed by large pages holds the whole large page the
// fill ends in. Small blocks come from the general allocator.

#include <algorithm>
#include <cstddef>
#include <new>
#include <numeric>
#include <vector>

#include "host/src/page_mapping.hpp"

namespace asm_core {

template <typename T>
struct SmallPageAllocator {
    using value_type = T;

    SmallPageAllocator() = default;
    template <typename U>
    SmallPageAllocator(const SmallPageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > max_count) {
            throw std::bad_array_new_length();
        }
        const std::size_t bytes = count * sizeof(T);
        if (bytes < host::large_page_bytes) {
            return static_cast<T*>(::operator new(bytes));
        }
        void* block = host::map_large_page_aligned(bytes, false);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < host::large_page_bytes) {
            ::operator delete(block);
        } else {
            host::unmap_pages(block, bytes);
        }
    }

    friend bool operator==(const SmallPageAllocator&, const SmallPageAllocator&) = default;

private:
    static constexpr std::size_t max_count = static_cast<std::size_t>(-1) / 2 / sizeof(T);
};

// The room of a list is backed a stretch at a time as the list reaches it:
// filled in order, it then costs one call to the system per stretch instead
// of a fault per system page, each of which costs far more than the page's
// share of the call. A stretch is about 16 KiB of whole system pages and
// whole elements; at most one past the last element is backed early.
// Called before each append; room the general allocator gave (a small
// list) is left to it.
template <typename T>
inline constexpr std::size_t small_page_stretch =
    std::lcm(sizeof(T), host::system_page_bytes) / sizeof(T) *
    std::max<std::size_t>(1, (std::size_t{16} << 10) / std::lcm(sizeof(T), host::system_page_bytes));

template <typename T>
void back_next_stretch(std::vector<T, SmallPageAllocator<T>>& list) noexcept {
    constexpr std::size_t per_stretch = small_page_stretch<T>;
    const std::size_t size = list.size();
    if (size % per_stretch != 0 || list.capacity() * sizeof(T) < host::large_page_bytes) {
        return;
    }
    T* const first = list.data();
    host::populate_pages_within(first + size,
                                first + std::min(list.capacity(), size + per_stretch));
}

// Once a list so filled is complete: the room backed past its last element
// goes back to the system.
template <typename T>
void give_back_backed_room(std::vector<T, SmallPageAllocator<T>>& list) noexcept {
    host::release_spare_room(list.data(), list.size() * sizeof(T), list.capacity() * sizeof(T));
}

}  // namespace asm_core
