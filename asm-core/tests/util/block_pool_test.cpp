// The block pool: blocks are distinct, aligned and keep their bytes while
// others come and go; a chunk is freed exactly when its last block and its
// thread are done with it, whichever comes last and on whichever thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <semaphore>
#include <thread>
#include <vector>

#include "asm-core/src/util/block_pool.hpp"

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

    // Blocks come and go while their chunk is current: those carved after
    // the first went back keep the chunk past its thread's end.
    block_pool::Block later[2];
    on_fresh_thread([&] {
        const block_pool::Block first = block_pool::allocate(64);
        block_pool::release(first.memory, 64, first.chunk_slot);
        for (block_pool::Block& block : later) {
            block = block_pool::allocate(64);
            std::memset(block.memory, 0x5A, 64);
        }
        EXPECT_EQ(later[1].chunk_slot, first.chunk_slot + 16);
        const block_pool::Block gone = block_pool::allocate(64);
        block_pool::release(gone.memory, 64, gone.chunk_slot);
    });
    EXPECT_EQ(block_pool::live_chunks(), before + 1);
    block_pool::release(later[0].memory, 64, later[0].chunk_slot);
    EXPECT_EQ(block_pool::live_chunks(), before + 1);
    EXPECT_EQ(static_cast<const unsigned char*>(later[1].memory)[63], 0x5A);
    block_pool::release(later[1].memory, 64, later[1].chunk_slot);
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

// A lane whose blocks go back soon after they are made reuses the chunks
// they leave: however many blocks come and go, it holds one slab while its
// live blocks fit in one, and the blocks made in reused chunks keep their
// bytes beside the older ones.
TEST(BlockPool, LaneReusesTheChunksItsBlocksGaveBack) {
    const block_pool::Lane lanes[] = {block_pool::Lane::Shared, block_pool::Lane::EarlyRelease,
                                      block_pool::Lane::NamedRelease, block_pool::Lane::Passing};
    for (const block_pool::Lane lane : lanes) {
        SCOPED_TRACE(static_cast<int>(lane));
        const std::size_t slabs_before = block_pool::live_slabs();
        const std::size_t chunks_before = block_pool::live_chunks();
        on_fresh_thread([&] {
            struct Held {
                block_pool::Block block;
                unsigned char fill;
            };
            std::deque<Held> window;
            std::size_t most_slabs = 0;
            // Some 6 MiB of blocks of 160 bytes, three slabs and more had
            // each taken fresh memory; at most 600 of them (some 50 chunks)
            // live at once.
            for (int round = 0; round < 40000; ++round) {
                const block_pool::Block block = block_pool::allocate(160, lane);
                const auto fill = static_cast<unsigned char>(round);
                std::memset(block.memory, fill, 160);
                window.push_back({block, fill});
                if (window.size() > 600) {
                    const Held& oldest = window.front();
                    const auto* bytes = static_cast<const unsigned char*>(oldest.block.memory);
                    ASSERT_EQ(bytes[0], oldest.fill);
                    ASSERT_EQ(bytes[159], oldest.fill);
                    block_pool::release(oldest.block.memory, 160, oldest.block.chunk_slot);
                    window.pop_front();
                }
                most_slabs = std::max(most_slabs, block_pool::live_slabs() - slabs_before);
            }
            EXPECT_EQ(most_slabs, 1u);
            for (const Held& held : window) {
                block_pool::release(held.block.memory, 160, held.block.chunk_slot);
            }
            // The lane keeps its emptied chunks, and so its slab, for its
            // next blocks; they count as no live chunk, its current chunk
            // does.
            EXPECT_EQ(block_pool::live_slabs(), slabs_before + 1);
            EXPECT_EQ(block_pool::live_chunks(), chunks_before + 1);
        });
        EXPECT_EQ(block_pool::live_slabs(), slabs_before);
        EXPECT_EQ(block_pool::live_chunks(), chunks_before);
    }
}

// Closing a lane gives back the chunks it kept for reuse, and with them its
// slab, while the thread goes on.
TEST(BlockPool, ClosedLaneGivesBackTheChunksItKeptForReuse) {
    const std::size_t slabs_before = block_pool::live_slabs();
    on_fresh_thread([&] {
        std::vector<block_pool::Block> blocks;
        for (int round = 0; round < 2000; ++round) {
            blocks.push_back(block_pool::allocate(40, block_pool::Lane::EarlyRelease));
        }
        for (const block_pool::Block& block : blocks) {
            block_pool::release(block.memory, 40, block.chunk_slot);
        }
        EXPECT_EQ(block_pool::live_slabs(), slabs_before + 1);
        block_pool::close_lane(block_pool::Lane::EarlyRelease);
        EXPECT_EQ(block_pool::live_slabs(), slabs_before);
    });
}

// Blocks given back on another thread while their lane still carves their
// slab leave their chunks to that slab alone: the counts come out even and
// the slab goes with the last of them.
TEST(BlockPool, BlocksGivenBackElsewhereWhileTheirLaneCarves) {
    const std::size_t slabs_before = block_pool::live_slabs();
    const std::size_t chunks_before = block_pool::live_chunks();
    std::vector<block_pool::Block> handed;
    std::binary_semaphore made{0};
    std::binary_semaphore given_back{0};
    std::thread carver([&] {
        // Past the lane's first chunks, which take no slab.
        for (int round = 0; round < 2000; ++round) {
            handed.push_back(block_pool::allocate(40, block_pool::Lane::EarlyRelease));
        }
        made.release();
        given_back.acquire();
        std::vector<block_pool::Block> own;
        for (int round = 0; round < 2000; ++round) {
            own.push_back(block_pool::allocate(40, block_pool::Lane::EarlyRelease));
            std::memset(own.back().memory, 0x6C, 40);
        }
        for (const block_pool::Block& block : own) {
            const auto* bytes = static_cast<const unsigned char*>(block.memory);
            ASSERT_EQ(bytes[39], 0x6C);
            block_pool::release(block.memory, 40, block.chunk_slot);
        }
    });
    made.acquire();
    for (const block_pool::Block& block : handed) {
        block_pool::release(block.memory, 40, block.chunk_slot);
    }
    given_back.release();
    carver.join();
    EXPECT_EQ(block_pool::live_slabs(), slabs_before);
    EXPECT_EQ(block_pool::live_chunks(), chunks_before);
}

} // namespace
} // namespace asm_core
