#pragma once

// How a cache fares: the lookups it answered and the ones it missed. A cache
// whose entries seldom come again costs a key, a lookup and a stored entry
// each time and saves nothing, so after every window of misses one that
// answered fewer than one lookup for every sixteen it missed is switched
// off for the rest of the pass.

#include <cstdint>

namespace asm_core {

class CacheYield {
public:
    bool off() const noexcept { return off_; }

    void answered() noexcept { ++answered_; }

    // Counts a miss. True when this miss switched the cache off: its owner
    // then gives back the cache's room.
    bool missed() noexcept {
        if (++missed_ < window) {
            return false;
        }
        off_ = answered_ * misses_per_answer < missed_;
        missed_ = 0;
        answered_ = 0;
        return off_;
    }

private:
    static constexpr std::uint32_t window = 1024;
    static constexpr std::uint32_t misses_per_answer = 16;

    std::uint32_t missed_ = 0;
    std::uint32_t answered_ = 0;
    bool off_ = false;
};

} // namespace asm_core
