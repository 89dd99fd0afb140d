/*
 * Builds the predecode stores at their fixed sizes and looks up block records, using a record's
 * first byte as the mark of absence.
 */
#include "dsp-56k/src/vm/dsp_predecode_stores.hpp"

namespace dsp56k {

DspPredecodeStores create_dsp_predecode_stores() {
    DspPredecodeStores stores;
    stores.internal_program.assign(dsp_internal_program_entries, DspPredecodeEntry{});
    stores.program_cache.assign(dsp_program_cache_entries, DspPredecodeEntry{});
    DspPredecodeBlock absent;
    // Only the first byte carries the mark; the other bytes stay zero.
    absent.bytes[0] = dsp_absent_block;
    stores.blocks.assign(dsp_predecode_block_count, absent);
    return stores;
}

const DspPredecodeBlock* block_if_present(const DspPredecodeStores& stores,
                                          std::size_t index) noexcept {
    // The range test must come first, as it guards the indexing after it.
    if (index >= stores.blocks.size() || stores.blocks[index].bytes[0] == dsp_absent_block) {
        return nullptr;
    }
    return &stores.blocks[index];
}

} // namespace dsp56k
