#pragma once

// Stores of predecoded instructions for an executor: one entry per internal
// program word, a program cache, and optional block records. Nothing fills
// them yet; they are created preset to "no operation".

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp-56k/src/decode/dsp_normal_form.hpp"

namespace dsp56k {

inline constexpr std::size_t dsp_internal_program_entries = 512;  // P:$0000-$01FF
inline constexpr std::size_t dsp_program_cache_entries = 4096;
inline constexpr std::size_t dsp_predecode_block_count = 512;
inline constexpr std::size_t dsp_predecode_block_size = 964;
// The first byte of a block record that is absent.
inline constexpr std::uint8_t dsp_absent_block = 0xFF;

// Where the entry's instruction was read from; zero until an executor fills it.
struct DspPredecodeHead {
    std::uint32_t address = 0;
    std::uint32_t word = 0;
    std::uint32_t extension = 0;
};

struct DspPredecodeEntry {
    DspPredecodeHead head;
    DspNormalForm form;
    std::uint32_t count = 1;
};

static_assert(sizeof(DspPredecodeHead) == 12);
static_assert(sizeof(DspPredecodeEntry) == 68);

// A block record: absent while its first byte is dsp_absent_block; the rest
// is the executor's.
struct DspPredecodeBlock {
    std::array<std::uint8_t, dsp_predecode_block_size> bytes{};
};

static_assert(sizeof(DspPredecodeBlock) == dsp_predecode_block_size);

struct DspPredecodeStores {
    std::vector<DspPredecodeEntry> internal_program;
    std::vector<DspPredecodeEntry> program_cache;
    std::vector<DspPredecodeBlock> blocks;
};

// 512 and 4096 entries with a zero head, the no-operation kind and a count
// of 1, and 512 absent blocks.
DspPredecodeStores create_dsp_predecode_stores();

// The block record at `index`, or null when it is absent or out of range.
const DspPredecodeBlock* block_if_present(const DspPredecodeStores& stores,
                                          std::size_t index) noexcept;

} // namespace dsp56k
