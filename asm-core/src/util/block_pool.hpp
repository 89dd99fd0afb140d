#pragma once

// Small blocks for records that come and go together (the operand lists of
// the statements of one parse), carved in order from shared chunks: a block
// costs no allocator header and no size-class rounding, and a million
// statements cost some tens of thousands of allocations instead of a
// million. A block's owner keeps a one-byte handle that finds its chunk.
//
// A chunk counts its live blocks and is freed with the last of them. Blocks
// never move and their bytes are not reused while the chunk lives, so one
// long-lived block keeps its whole chunk; chunks are small to bound that.
// Blocks may be released on any thread.
//
// Blocks are carved in lanes, each with its own current chunk: blocks that
// are likely to be given back long before their neighbours (see
// OperandList) take a lane of their own, so that giving them back frees
// whole chunks instead of leaving each one pinned by a long-lived block. A
// chunk emptied on the thread that carves its slab is that lane's next
// chunk, before the slab is carved further.

#include <cstddef>
#include <cstdint>

namespace asm_core::block_pool {

// Every block starts at this alignment.
inline constexpr std::size_t block_alignment = 8;

// Blocks that may go back long before their neighbours take the
// early-release lane; those that go back only where what they name turns
// out to be a constant take a lane of their own, so that the ones kept do
// not pin the chunks of the early-release lane.
enum class Lane : std::uint8_t {
    Shared = 0,
    EarlyRelease = 1,
    NamedRelease = 2,
    // Blocks given back soon after most of their neighbours, the few that
    // are not being moved to another lane by their owner (see OperandList).
    Passing = 3,
};
inline constexpr std::size_t lane_count = 4;

struct Block {
    void* memory = nullptr;
    std::uint8_t chunk_slot = 0;  // handed back to `release`
};

// A block of at least `bytes` bytes (bytes > 0). Large blocks get a chunk of
// their own.
Block allocate(std::size_t bytes, Lane lane = Lane::Shared);

// Lets go of the chunk and slab this thread carves `lane`'s blocks from, and
// of the emptied chunks it kept for reuse, so that they go back to the
// system with their last blocks; the lane's next block starts a new chunk.
void close_lane(Lane lane) noexcept;

// Gives back a block that `allocate` returned for `bytes`.
void release(void* memory, std::size_t bytes, std::uint8_t chunk_slot) noexcept;

// The number of chunks now allocated on all threads.
std::size_t live_chunks() noexcept;

// The number of slabs (the system memory lane chunks are carved from) now
// held on all threads.
std::size_t live_slabs() noexcept;

} // namespace asm_core::block_pool
