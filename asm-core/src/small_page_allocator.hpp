#pragma once

// An allocator whose large blocks come from the system in system pages
// alone: only the pages touched are held. A list reserved for its largest
// possible size and filled to an unknown part of it then costs what it
// fills, where a block backed by large pages holds the whole large page the
// fill ends in. Small blocks come from the general allocator.

#include <cstddef>
#include <new>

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

}  // namespace asm_core
