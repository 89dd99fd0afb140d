/*
 * Classifies I/O addresses for bus timing from one constant table that the public functions share.
 * Each call masks the address to 24 bits, scans for the first matching row and builds its answer
 * from that row or from the lack of one. Nothing is modified, so calls may come in any order.
 */
#include "680x0/src/vm/io_bus.hpp"

#include <array>

namespace m68k {
namespace {

enum class Canonical : std::uint8_t { None, Exact, RoundTo8 };

struct IoRange {
    std::uint32_t first;
    std::uint32_t last;
    std::uint8_t bus_class;
    Canonical canonical;
    bool fixed_wait;
};

// Both bounds are inclusive and no rows overlap, so their order does not affect the result. Adding
// a row also makes its addresses slow.
constexpr std::array<IoRange, 6> io_ranges{{
    {0xFFFA00, 0xFFFA3F, 0, Canonical::None, true},       // MFP
    {0xFF8604, 0xFF8607, 0, Canonical::None, true},       // DMA
    {0xFF860E, 0xFF860F, 0, Canonical::None, true},       // DMA
    {0xFF8800, 0xFF88FF, 2, Canonical::Exact, false},     // YM2149
    {0xFFFC00, 0xFFFC07, 2, Canonical::RoundTo8, false},  // ACIA
    {0xFFA200, 0xFFA207, 1, Canonical::RoundTo8, true},   // DSP host port
}};

constexpr std::uint32_t address_mask = 0xFFFFFF;
constexpr std::uint32_t io_wait_cycles = 4;

const IoRange* find_io_range(std::uint32_t address) {
    // 0xFFFF8800 becomes 0xFF8800 and matches the YM2149 row.
    address &= address_mask;
    for (const IoRange& range : io_ranges) {
        if (address >= range.first && address <= range.last) return &range;
    }
    return nullptr;
}

}  // namespace

IoBusClass io_bus_class(std::uint32_t address) {
    address &= address_mask;
    const IoRange* range = find_io_range(address);
    // Unlisted addresses are grouped in 8-byte blocks: 0xFF8245 gives 0xFF8240.
    if (range == nullptr) return IoBusClass{3, address & ~7u};
    switch (range->canonical) {
        case Canonical::None:
            return IoBusClass{range->bus_class, std::nullopt};
        case Canonical::Exact:
            return IoBusClass{range->bus_class, address};
        case Canonical::RoundTo8:
            return IoBusClass{range->bus_class, address & ~7u};
    }
    return IoBusClass{range->bus_class, std::nullopt};
}

bool is_slow_io_address(std::uint32_t address) { return find_io_range(address) != nullptr; }

IoFixedWait io_fixed_wait(std::uint32_t address) {
    const IoRange* range = find_io_range(address);
    // The count is 4 even when fixed is false, so it alone does not show that a wait applies.
    return IoFixedWait{range != nullptr && range->fixed_wait, io_wait_cycles};
}

}  // namespace m68k
