// The block pool: blocks are distinct, aligned and keep their bytes while
// others come and go; a chunk is freed exactly when its last block and its
// thread are done with it, whichever comes last and on whichever thread.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "asm-core/src/block_pool.hpp"

namespace asm_core {
namespace {

// Runs `body` on a thread of its own, so that it starts without a current
// chunk and gives up its chunk on return.
template <typename Body>
void on_fresh_thread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST(BlockPool, BlocksKeepTheirBytesAndChunksGoWithTheirLastBlock) {
    const std::size_t before = block_pool::live_chunks();
    struct Held {
        block_pool::Block block;
        std::size_t bytes;
        unsigned char fill;
    };
    std::vector<Held> held;
    on_fresh_thread([&] {
        // Sizes from one byte to past the own-chunk threshold, enough of
        // them to fill several shared chunks.
        const std::size_t sizes[] = {1, 8, 13, 56, 104, 255, 256, 257, 5000};
        for (int round = 0; round < 200; ++round) {
            for (std::size_t bytes : sizes) {
                const block_pool::Block block = block_pool::allocate(bytes);
                ASSERT_NE(block.memory, nullptr);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.memory) %
                              block_pool::block_alignment,
                          0u);
                const auto fill = static_cast<unsigned char>(held.size());
                std::memset(block.memory, fill, bytes);
                held.push_back({block, bytes, fill});
            }
        }
    });
    EXPECT_GT(block_pool::live_chunks(), before);
    // Free every other block, check the rest, then free those too.
    for (std::size_t pass = 0; pass < 2; ++pass) {
        for (std::size_t index = pass; index < held.size(); index += 2) {
            const Held& item = held[index];
            SCOPED_TRACE(index);
            const auto* bytes = static_cast<const unsigned char*>(item.block.memory);
            for (std::size_t at = 0; at < item.bytes; ++at) {
                ASSERT_EQ(bytes[at], item.fill);
            }
            block_pool::release(item.block.memory, item.bytes, item.block.chunk_slot);
        }
    }
    EXPECT_EQ(block_pool::live_chunks(), before);
}

// A thread's current chunk outlives the thread while blocks in it live, and
// a block released on another thread frees the chunk.
TEST(BlockPool, ChunkOutlivesItsThreadUntilItsBlocksGo) {
    const std::size_t before = block_pool::live_chunks();
    block_pool::Block kept;
    on_fresh_thread([&] { kept = block_pool::allocate(64); });
    EXPECT_EQ(block_pool::live_chunks(), before + 1);
    on_fresh_thread([&] { block_pool::release(kept.memory, 64, kept.chunk_slot); });
    EXPECT_EQ(block_pool::live_chunks(), before);

    // Released before its thread ends: the thread's end frees the chunk.
    on_fresh_thread([&] {
        const block_pool::Block block = block_pool::allocate(64);
        block_pool::release(block.memory, 64, block.chunk_slot);
        EXPECT_EQ(block_pool::live_chunks(), before + 1);
    });
    EXPECT_EQ(block_pool::live_chunks(), before);
}

// Blocks of the two lanes never share a chunk: giving back every block of
// one lane frees its chunks while the other lane's blocks, carved in
// between, stay where they are.
TEST(BlockPool, LanesKeepTheirBlocksInChunksOfTheirOwn) {
    const std::size_t before = block_pool::live_chunks();
    std::vector<block_pool::Block> early;
    std::vector<block_pool::Block> shared;
    std::size_t with_both = 0;
    on_fresh_thread([&] {
        // Enough blocks to fill many chunks of each lane.
        for (int round = 0; round < 400; ++round) {
            early.push_back(block_pool::allocate(80, block_pool::Lane::EarlyRelease));
            shared.push_back(block_pool::allocate(40, block_pool::Lane::Shared));
            std::memset(shared.back().memory, 0x5A, 40);
        }
    });
    with_both = block_pool::live_chunks() - before;
    ASSERT_GT(with_both, 4u);
    for (const block_pool::Block& block : early) {
        block_pool::release(block.memory, 80, block.chunk_slot);
    }
    // 400 blocks of 80 bytes took some sixteen chunks, 400 of 40 some eight.
    const std::size_t shared_only = block_pool::live_chunks() - before;
    EXPECT_LT(shared_only * 2, with_both);
    for (const block_pool::Block& block : shared) {
        const auto* bytes = static_cast<const unsigned char*>(block.memory);
        ASSERT_EQ(bytes[0], 0x5A);
        ASSERT_EQ(bytes[39], 0x5A);
        block_pool::release(block.memory, 40, block.chunk_slot);
    }
    EXPECT_EQ(block_pool::live_chunks(), before);
}

// Giving back every block of the early-release lane returns its slabs to
// the system, whatever the shared lane's blocks carved in between keep; the
// shared lane's slabs go with its last blocks.
TEST(BlockPool, GivenBackLaneReturnsItsSlabs) {
    const std::size_t chunks_before = block_pool::live_chunks();
    const std::size_t slabs_before = block_pool::live_slabs();
    std::vector<block_pool::Block> early;
    std::vector<block_pool::Block> shared;
    on_fresh_thread([&] {
        // Some 6 MiB of early blocks, three slabs and more; a shared block
        // after every eighth of them.
        for (int round = 0; round < 40000; ++round) {
            early.push_back(block_pool::allocate(160, block_pool::Lane::EarlyRelease));
            std::memset(early.back().memory, 0x33, 160);
            if (round % 8 == 0) {
                shared.push_back(block_pool::allocate(24, block_pool::Lane::Shared));
                std::memset(shared.back().memory, 0x5A, 24);
            }
        }
    });
    const std::size_t shared_slabs = 1;
    ASSERT_GE(block_pool::live_slabs(), slabs_before + 3 + shared_slabs);
    for (const block_pool::Block& block : early) {
        block_pool::release(block.memory, 160, block.chunk_slot);
    }
    EXPECT_EQ(block_pool::live_slabs(), slabs_before + shared_slabs);
    for (const block_pool::Block& block : shared) {
        const auto* bytes = static_cast<const unsigned char*>(block.memory);
        ASSERT_EQ(bytes[0], 0x5A);
        ASSERT_EQ(bytes[23], 0x5A);
        block_pool::release(block.memory, 24, block.chunk_slot);
    }
    EXPECT_EQ(block_pool::live_slabs(), slabs_before);
    EXPECT_EQ(block_pool::live_chunks(), chunks_before);
}

// A lane's first few chunks take no slab: a small source holds no large
// page for a handful of blocks. Past them the lane carves slabs.
TEST(BlockPool, LaneTakesASlabOnlyPastItsFirstChunks) {
    const std::size_t slabs_before = block_pool::live_slabs();
    on_fresh_thread([&] {
        std::vector<block_pool::Block> few;
        for (int round = 0; round < 200; ++round) {
            few.push_back(block_pool::allocate(40, block_pool::Lane::Shared));
        }
        EXPECT_EQ(block_pool::live_slabs(), slabs_before);
        std::vector<block_pool::Block> more;
        for (int round = 0; round < 2000; ++round) {
            more.push_back(block_pool::allocate(40, block_pool::Lane::Shared));
        }
        EXPECT_EQ(block_pool::live_slabs(), slabs_before + 1);
        for (const std::vector<block_pool::Block>* blocks : {&few, &more}) {
            for (const block_pool::Block& block : *blocks) {
                block_pool::release(block.memory, 40, block.chunk_slot);
            }
        }
    });
    EXPECT_EQ(block_pool::live_slabs(), slabs_before);
}

// A closed lane keeps no slab of its own: its slab goes with its last
// block, and the lane's next block starts a new one.
TEST(BlockPool, ClosedLaneLetsItsSlabGoWithItsBlocks) {
    const std::size_t slabs_before = block_pool::live_slabs();
    const std::size_t chunks_before = block_pool::live_chunks();
    on_fresh_thread([&] {
        std::vector<block_pool::Block> passing;
        // Past the lane's first chunks, which take no slab.
        for (int round = 0; round < 2000; ++round) {
            passing.push_back(block_pool::allocate(40, block_pool::Lane::Passing));
        }
        EXPECT_EQ(block_pool::live_slabs(), slabs_before + 1);
        block_pool::close_lane(block_pool::Lane::Passing);
        EXPECT_EQ(block_pool::live_slabs(), slabs_before + 1);
        for (const block_pool::Block& block : passing) {
            block_pool::release(block.memory, 40, block.chunk_slot);
        }
        // Without the close, the thread would hold both until it ends.
        EXPECT_EQ(block_pool::live_slabs(), slabs_before);
        EXPECT_EQ(block_pool::live_chunks(), chunks_before);
        const block_pool::Block again = block_pool::allocate(40, block_pool::Lane::Passing);
        EXPECT_EQ(block_pool::live_slabs(), slabs_before + 1);
        block_pool::release(again.memory, 40, again.chunk_slot);
    });
    EXPECT_EQ(block_pool::live_slabs(), slabs_before);
}

} // namespace
} // namespace asm_core
