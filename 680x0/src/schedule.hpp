#pragma once

// Pairing of neighbouring instructions on the 68000 and 68010, and a list
// scheduler that reorders a straight-line block so that more neighbours pair
// without breaking a register, condition-code or memory dependency.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "680x0/src/decode/cpu_kind.hpp"
#include "680x0/src/decode/decoded_instruction.hpp"

namespace m68k {

// Machine registers as bits: 0-7 D0-D7, 8-15 A0-A7, 16-23 special registers
// (bit = register number XOR 16), 25 the condition codes.
struct RegSet {
    std::uint32_t bits = 0;

    static constexpr std::uint32_t ccr_bit = 1U << 25;

    constexpr bool intersects(RegSet other) const noexcept { return (bits & other.bits) != 0; }
    constexpr bool has_ccr() const noexcept { return (bits & ccr_bit) != 0; }
    constexpr RegSet without_ccr() const noexcept { return RegSet{bits & ~ccr_bit}; }
    constexpr RegSet operator|(RegSet other) const noexcept { return RegSet{bits | other.bits}; }
    constexpr RegSet& operator|=(RegSet other) noexcept {
        bits |= other.bits;
        return *this;
    }
    bool operator==(const RegSet&) const = default;
};

struct RegisterEffects {
    RegSet reads;
    RegSet writes;
    bool reads_memory = false;
    bool writes_memory = false;

    bool operator==(const RegisterEffects&) const = default;
};

RegisterEffects register_effects(const DecodedInstruction& instruction) noexcept;

// The cycles the second of two consecutive instructions saves by pairing
// with the first: 4 or 0. Always 0 on the 68020 and later and on ColdFire.
std::uint32_t compute_pair_bonus(const DecodedInstruction& first, const DecodedInstruction& second,
                                 CpuKind cpu) noexcept;

// A permutation of 0 .. n-1: new position k holds the instruction that was
// at order[k]. Program order unless another order pairs strictly better.
std::vector<std::size_t> schedule_block(std::span<const DecodedInstruction> block, CpuKind cpu);

// schedule_block for one block after another: the working storage of one
// block is kept for the next, so short blocks cost no allocations. The
// order returned stays valid until the next call.
class BlockScheduler {
public:
    BlockScheduler();
    ~BlockScheduler();
    BlockScheduler(BlockScheduler&&) noexcept;
    BlockScheduler& operator=(BlockScheduler&&) noexcept;

    std::span<const std::size_t> schedule(std::span<const DecodedInstruction> block, CpuKind cpu);

private:
    struct Storage;
    std::unique_ptr<Storage> storage_;
};

}  // namespace m68k
