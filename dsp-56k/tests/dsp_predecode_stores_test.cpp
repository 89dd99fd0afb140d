/*
 * Checks the state of newly created predecode stores: two tables of entries preset to no
 * operation, and 512 block slots that all start absent. A slot turns present through its first
 * byte alone, and lookups go through block_if_present.
 */
#include "dsp-56k/src/vm/dsp_predecode_stores.hpp"

#include <gtest/gtest.h>

namespace dsp56k {
namespace {

TEST(DspPredecodeStores, CreatedPresetToNoOperation) {
    DspPredecodeStores stores = create_dsp_predecode_stores();
    ASSERT_EQ(stores.internal_program.size(), 512u);
    ASSERT_EQ(stores.program_cache.size(), 4096u);
    ASSERT_EQ(stores.blocks.size(), 512u);
    for (const auto* store : {&stores.internal_program, &stores.program_cache}) {
        for (const DspPredecodeEntry& entry : *store) {
            ASSERT_EQ(entry.head.address, 0u);
            ASSERT_EQ(entry.head.word, 0u);
            ASSERT_EQ(entry.head.extension, 0u);
            ASSERT_EQ(entry.form.kind, DspNormalKind::NoOperation);
            ASSERT_EQ(entry.count, 1u);
        }
    }
    for (std::size_t i = 0; i < stores.blocks.size(); ++i) {
        ASSERT_EQ(block_if_present(stores, i), nullptr) << i;
    }
    // One past the last slot must give null, not an out-of-range read.
    EXPECT_EQ(block_if_present(stores, 512), nullptr);

    // A block is present once its first byte is no longer the absent marker.
    stores.blocks[7].bytes[0] = 0;
    // A mark far from the first byte shows that the returned pointer reaches the stored block's
    // contents.
    stores.blocks[7].bytes[963] = 0x5A;
    const DspPredecodeBlock* block = block_if_present(stores, 7);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->bytes[963], 0x5A);
    EXPECT_EQ(block_if_present(stores, 8), nullptr);
}

} // namespace
} // namespace dsp56k
