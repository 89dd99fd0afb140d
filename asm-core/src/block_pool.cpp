#include "asm-core/src/block_pool.hpp"

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define RE_ROV_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RE_ROV_POOL_POISON 1
#endif
#endif
#if defined(RE_ROV_POOL_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace asm_core::block_pool {

namespace {

// A block's distance from the start of its chunk, in units of the block
// alignment, is its one-byte handle; that fixes the chunk size at 2 KiB,
// which holds the operands of some 20 instructions and is all that one
// long-lived block can keep from reuse. A block larger than an eighth of a
// chunk gets a chunk of its own, so a chunk wastes at most an eighth at its
// end.
constexpr std::size_t chunk_bytes = 256 * block_alignment;
constexpr std::size_t own_chunk_above = chunk_bytes / 8;

// The chunk size of each lane. The early-release lane's chunks are an
// eighth smaller: the general allocator files blocks of the two sizes in
// pages of their own, so that the pages holding given-back chunks come
// free whole and serve any later allocation, instead of staying pinned by
// the shared lane's chunks carved between them.
constexpr std::array<std::size_t, lane_count> lane_chunk_bytes = {chunk_bytes,
                                                                  chunk_bytes - chunk_bytes / 8};
static_assert(static_cast<std::size_t>(Lane::Shared) == 0 &&
              static_cast<std::size_t>(Lane::EarlyRelease) == 1);

struct Chunk {
    // Live blocks, plus one while the chunk is a thread's current chunk.
    std::atomic<std::uint32_t> live{1};
    std::uint32_t bytes = 0;  // the whole chunk, header included
};

constexpr std::size_t chunk_header = (sizeof(Chunk) + block_alignment - 1) & ~(block_alignment - 1);
static_assert(chunk_header < chunk_bytes);

std::atomic<std::size_t> chunk_count{0};

// Under the address sanitizer the bytes of a chunk that no live block holds
// are poisoned, so that reading past a block's end is caught as it would be
// between separate allocations.
void poison(void* memory, std::size_t bytes) noexcept {
#if defined(RE_ROV_POOL_POISON)
    __asan_poison_memory_region(memory, bytes);
#else
    (void)memory;
    (void)bytes;
#endif
}
void unpoison(void* memory, std::size_t bytes) noexcept {
#if defined(RE_ROV_POOL_POISON)
    __asan_unpoison_memory_region(memory, bytes);
#else
    (void)memory;
    (void)bytes;
#endif
}

unsigned char* bytes_of(Chunk* chunk) noexcept {
    return reinterpret_cast<unsigned char*>(chunk);
}

Chunk* new_chunk(std::size_t bytes) {
    assert(bytes <= UINT32_MAX);
    void* memory = ::operator new(bytes);
    chunk_count.fetch_add(1, std::memory_order_relaxed);
    Chunk* chunk = ::new (memory) Chunk{};
    chunk->bytes = static_cast<std::uint32_t>(bytes);
    poison(bytes_of(chunk) + chunk_header, bytes - chunk_header);
    return chunk;
}

void drop(Chunk* chunk) noexcept {
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        unpoison(chunk, chunk->bytes);
        chunk->~Chunk();
        ::operator delete(static_cast<void*>(chunk));
        chunk_count.fetch_sub(1, std::memory_order_relaxed);
    }
}

Block block_at(Chunk* chunk, std::size_t offset, std::size_t bytes) noexcept {
    assert(offset % block_alignment == 0 && offset / block_alignment <= UINT8_MAX);
    unpoison(bytes_of(chunk) + offset, bytes);
    return {bytes_of(chunk) + offset, static_cast<std::uint8_t>(offset / block_alignment)};
}

// The chunk a thread carves from in one lane; its reference goes when the
// thread ends.
struct Cursor {
    Chunk* chunk = nullptr;
    std::size_t used = 0;

    Cursor() = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor() {
        if (chunk != nullptr) {
            drop(chunk);
            chunk = nullptr;
        }
    }
};

thread_local std::array<Cursor, lane_count> cursors;

} // namespace

Block allocate(std::size_t bytes, Lane lane) {
    assert(bytes > 0);
    bytes = (bytes + block_alignment - 1) & ~(block_alignment - 1);
    if (bytes > own_chunk_above) {
        // The chunk's only reference is the block's.
        return block_at(new_chunk(chunk_header + bytes), chunk_header, bytes);
    }
    const auto index = static_cast<std::size_t>(lane);
    Cursor& cursor = cursors[index];
    if (cursor.chunk == nullptr || cursor.used + bytes > lane_chunk_bytes[index]) {
        Chunk* fresh = new_chunk(lane_chunk_bytes[index]);
        if (cursor.chunk != nullptr) {
            drop(cursor.chunk);
        }
        cursor.chunk = fresh;
        cursor.used = chunk_header;
    }
    const std::size_t offset = cursor.used;
    cursor.used += bytes;
    cursor.chunk->live.fetch_add(1, std::memory_order_relaxed);
    return block_at(cursor.chunk, offset, bytes);
}

void release(void* memory, std::size_t bytes, std::uint8_t chunk_slot) noexcept {
    poison(memory, bytes);
    drop(reinterpret_cast<Chunk*>(static_cast<unsigned char*>(memory) -
                                  std::size_t{chunk_slot} * block_alignment));
}

std::size_t live_chunks() noexcept {
    return chunk_count.load(std::memory_order_relaxed);
}

} // namespace asm_core::block_pool
