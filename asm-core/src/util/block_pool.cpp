#include "asm-core/src/util/block_pool.hpp"

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <new>

#include "asm-core/src/util/shortcuts.hpp"
#include "host/src/page_mapping.hpp"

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

// Lane chunks are carved in order from slabs that come straight from the
// system, 2 MiB aligned, and a slab goes back to the system with the last of
// its chunks; each lane carves slabs of its own, so that giving back the
// blocks of the early-release lane empties whole slabs. The operand lists of
// a large source are the bulk of the parse's memory and pass 1 gives most of
// them back: through the general allocator that memory stayed with the
// process (its large pages are never returned), in pieces too small for the
// tape and layout arrays allocated next, and the peak held both. A slab is
// one large page where the system has them.
constexpr std::size_t slab_bytes = host::large_page_bytes;

// The chunks a lane takes from the general allocator before it carves
// slabs: 32 KiB.
constexpr std::size_t small_lane_chunks = 16;

struct Slab {
    // Live chunks, plus one while the slab is a thread's current slab.
    std::atomic<std::uint32_t> live{1};
};

constexpr std::size_t slab_header = (sizeof(Slab) + 63) & ~std::size_t{63};

// Marks, in Chunk::bytes, a chunk carved from a slab.
constexpr std::uint32_t slab_carved = 0x8000'0000u;

struct Chunk {
    // Live blocks, plus one while the chunk is a thread's current chunk.
    // While it is current, its blocks are counted by its thread's cursor
    // instead, without an atomic step each, and the count here starts at
    // `current_chunk_bias`, which the blocks given back meanwhile lower
    // without reaching zero (see `retire`).
    std::atomic<std::uint32_t> live{1};
    std::uint32_t bytes = 0;  // the whole chunk, header included; slab_carved
};

// More than a chunk holds blocks.
constexpr std::uint32_t current_chunk_bias = std::uint32_t{1} << 30;
static_assert(chunk_bytes / block_alignment < current_chunk_bias);

constexpr std::size_t chunk_header = (sizeof(Chunk) + block_alignment - 1) & ~(block_alignment - 1);
static_assert(chunk_header < chunk_bytes);
static_assert(slab_header + chunk_bytes <= slab_bytes);

std::atomic<std::size_t> chunk_count{0};
std::atomic<std::size_t> slab_count{0};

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

// A fresh slab, or nullptr when the system has no address space to give.
Slab* map_slab(bool large_pages) noexcept {
    void* slab = host::map_large_page_aligned(slab_bytes, large_pages);
    if (slab == nullptr) {
        return nullptr;
    }
    slab_count.fetch_add(1, std::memory_order_relaxed);
    return ::new (slab) Slab{};
}

void drop_slab(Slab* slab) noexcept {
    if (slab->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        slab->~Slab();
        // The sanitizer's view of the range is cleared for whatever the
        // system maps there next.
        unpoison(slab, slab_bytes);
        host::unmap_pages(slab, slab_bytes);
        slab_count.fetch_sub(1, std::memory_order_relaxed);
    }
}

Slab* slab_of(Chunk* chunk) noexcept {
    return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(chunk) & ~(slab_bytes - 1));
}

Chunk* start_chunk(void* memory, std::size_t bytes, std::uint32_t mark,
                   std::uint32_t live) noexcept {
    chunk_count.fetch_add(1, std::memory_order_relaxed);
    Chunk* chunk = ::new (memory) Chunk{};
    chunk->live.store(live, std::memory_order_relaxed);
    chunk->bytes = static_cast<std::uint32_t>(bytes) | mark;
    poison(bytes_of(chunk) + chunk_header, bytes - chunk_header);
    return chunk;
}

// A chunk of its own from the general allocator, with `live` references.
Chunk* new_chunk(std::size_t bytes, std::uint32_t live) {
    assert(bytes < slab_carved);
    return start_chunk(::operator new(bytes), bytes, 0, live);
}

bool keep_for_reuse(Chunk* chunk) noexcept;

// Lets go of `references` of the chunk's count, and of the chunk with the
// last of them.
void drop(Chunk* chunk, std::uint32_t references = 1) noexcept {
    if (chunk->live.fetch_sub(references, std::memory_order_acq_rel) == references) {
        const std::uint32_t bytes = chunk->bytes & ~slab_carved;
        const bool carved = (chunk->bytes & slab_carved) != 0;
        chunk_count.fetch_sub(1, std::memory_order_relaxed);
        if (carved && keep_for_reuse(chunk)) {
            return;
        }
        unpoison(chunk, bytes);
        chunk->~Chunk();
        if (carved) {
            drop_slab(slab_of(chunk));
        } else {
            ::operator delete(static_cast<void*>(chunk));
        }
    }
}

Block block_at(Chunk* chunk, std::size_t offset, std::size_t bytes) noexcept {
    assert(offset % block_alignment == 0 && offset / block_alignment <= UINT8_MAX);
    unpoison(bytes_of(chunk) + offset, bytes);
    return {bytes_of(chunk) + offset, static_cast<std::uint8_t>(offset / block_alignment)};
}

// The chunk and the slab a thread carves from in one lane. Plain data, so
// that a block given back while the thread's other objects are destroyed
// still finds it; `LaneRelease` lets go of what it holds when the thread
// ends.
struct Cursor {
    Chunk* chunk = nullptr;
    std::size_t used = 0;
    Slab* slab = nullptr;
    std::size_t slab_used = 0;
    // Chunks of `slab` whose blocks have all gone back, for the lane's next
    // chunks before it carves more of the slab: a lane whose blocks go back
    // soon after they are made then keeps to the few chunks its live blocks
    // need, instead of walking through slab after slab of fresh memory.
    // Each one holds its reference to the slab; the list is linked through
    // the chunks' first bytes past their header.
    Chunk* spare = nullptr;
    // Blocks carved from `chunk` since it became current.
    std::uint32_t carved = 0;
    // Chunks the lane has taken from the general allocator (see
    // next_lane_chunk).
    std::size_t small_chunks = 0;
    // Slabs the lane has mapped.
    std::size_t slabs = 0;
};

thread_local constinit std::array<Cursor, lane_count> cursors{};

// Whether the lane's slabs are offered large pages. The shared lane keeps
// most of its blocks: large pages, which it fills. The other lanes give
// their blocks back soon and reuse their chunks, so that their first slab
// holds only the few chunks they need at a time: it takes system pages, of
// which it holds only those it touched. A lane that outgrows it, as the
// operands of a whole parse do where pass 1 runs after it, takes large
// pages from its second slab on.
bool offers_large_pages(Lane lane, const Cursor& cursor) noexcept {
    return (lane == Lane::Shared || cursor.slabs > 0) && shortcut_enabled(Shortcut::LargePages);
}

Chunk** spare_link(Chunk* chunk) noexcept {
    return reinterpret_cast<Chunk**>(bytes_of(chunk) + chunk_header);
}

// Keeps a chunk whose blocks have all gone back for its lane's next chunks,
// when it was carved from the slab one of this thread's lanes carves from;
// false when it is not.
bool keep_for_reuse(Chunk* chunk) noexcept {
    const Slab* slab = slab_of(chunk);
    for (Cursor& cursor : cursors) {
        if (cursor.slab == slab) {
            unpoison(spare_link(chunk), sizeof(Chunk*));
            *spare_link(chunk) = cursor.spare;
            cursor.spare = chunk;
            return true;
        }
    }
    return false;
}

// A chunk of the lane's spares, again live.
Chunk* reuse_spare(Cursor& cursor) noexcept {
    Chunk* chunk = cursor.spare;
    cursor.spare = *spare_link(chunk);
    chunk->live.store(current_chunk_bias, std::memory_order_relaxed);
    chunk_count.fetch_add(1, std::memory_order_relaxed);
    poison(spare_link(chunk), chunk_bytes - chunk_header);
    return chunk;
}

// Gives the lane's spares back to its slab.
void drop_spares(Cursor& cursor) noexcept {
    while (cursor.spare != nullptr) {
        Chunk* chunk = cursor.spare;
        cursor.spare = *spare_link(chunk);
        unpoison(chunk, chunk_bytes);
        chunk->~Chunk();
        drop_slab(slab_of(chunk));
    }
}

// The next chunk of the lane: a spare, carved from its slab, or from the
// general allocator should the system give no slab.
Chunk* next_lane_chunk(Lane lane, Cursor& cursor) {
    // A lane's first chunks come from the general allocator: a slab is a
    // large page of memory, which a small source, or a lane little used,
    // would hold for a few blocks.
    if (cursor.small_chunks < small_lane_chunks) {
        ++cursor.small_chunks;
        return new_chunk(chunk_bytes, current_chunk_bias);
    }
    if (cursor.spare != nullptr) {
        return reuse_spare(cursor);
    }
    if (cursor.slab == nullptr || cursor.slab_used + chunk_bytes > slab_bytes) {
        Slab* fresh = map_slab(offers_large_pages(lane, cursor));
        if (fresh == nullptr) {
            return new_chunk(chunk_bytes, current_chunk_bias);
        }
        ++cursor.slabs;
        if (cursor.slab != nullptr) {
            drop_slab(cursor.slab);
        }
        cursor.slab = fresh;
        cursor.slab_used = slab_header;
    }
    void* memory = reinterpret_cast<unsigned char*>(cursor.slab) + cursor.slab_used;
    cursor.slab_used += chunk_bytes;
    cursor.slab->live.fetch_add(1, std::memory_order_relaxed);
    return start_chunk(memory, chunk_bytes, slab_carved, current_chunk_bias);
}

// The cursor's chunk stops being current: its count becomes its live
// blocks, the bias less those given back, and it goes with the last.
void retire(Cursor& cursor) noexcept {
    drop(cursor.chunk, current_chunk_bias - cursor.carved);
    cursor.chunk = nullptr;
    cursor.carved = 0;
}

void close(Cursor& cursor) noexcept {
    // The current chunk goes first: were it empty, it would join the
    // spares, which go back next with the slab.
    if (cursor.chunk != nullptr) {
        retire(cursor);
        cursor.used = 0;
    }
    drop_spares(cursor);
    if (cursor.slab != nullptr) {
        drop_slab(cursor.slab);
        cursor.slab = nullptr;
        cursor.slab_used = 0;
    }
}

// Closes the thread's lanes when it ends; their chunks and slabs go with
// their last blocks.
struct LaneRelease {
    LaneRelease() = default;
    LaneRelease(const LaneRelease&) = delete;
    LaneRelease& operator=(const LaneRelease&) = delete;
    ~LaneRelease() {
        for (Cursor& cursor : cursors) {
            close(cursor);
        }
    }
};
thread_local LaneRelease lane_release;

} // namespace

Block allocate(std::size_t bytes, Lane lane) {
    assert(bytes > 0);
    bytes = (bytes + block_alignment - 1) & ~(block_alignment - 1);
    if (bytes > own_chunk_above) {
        // The chunk's only reference is the block's.
        return block_at(new_chunk(chunk_header + bytes, 1), chunk_header, bytes);
    }
    Cursor& cursor = cursors[static_cast<std::size_t>(lane)];
    if (cursor.chunk == nullptr || cursor.used + bytes > chunk_bytes) {
        if (cursor.chunk == nullptr) {
            // The thread's lanes are closed when it ends.
            (void)&lane_release;
        }
        Chunk* fresh = next_lane_chunk(lane, cursor);
        if (cursor.chunk != nullptr) {
            retire(cursor);
        }
        cursor.chunk = fresh;
        cursor.used = chunk_header;
    }
    const std::size_t offset = cursor.used;
    cursor.used += bytes;
    ++cursor.carved;
    return block_at(cursor.chunk, offset, bytes);
}

void close_lane(Lane lane) noexcept {
    close(cursors[static_cast<std::size_t>(lane)]);
}

void release(void* memory, std::size_t bytes, std::uint8_t chunk_slot) noexcept {
    poison(memory, bytes);
    drop(reinterpret_cast<Chunk*>(static_cast<unsigned char*>(memory) -
                                  std::size_t{chunk_slot} * block_alignment));
}

std::size_t live_chunks() noexcept {
    return chunk_count.load(std::memory_order_relaxed);
}

std::size_t live_slabs() noexcept {
    return slab_count.load(std::memory_order_relaxed);
}

} // namespace asm_core::block_pool
