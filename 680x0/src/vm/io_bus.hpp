#pragma once

// Falcon I/O addresses as the bus-timing model groups them: which bus class
// an access belongs to, whether it is slow, and its fixed wait.

#include <cstdint>
#include <optional>

namespace m68k {

struct IoBusClass {
    // 0 MFP and DMA, 1 DSP host port, 2 YM2149 and ACIA, 3 everything else.
    std::uint8_t bus_class = 3;
    // The address accesses of one device register share; class 0 has none.
    std::optional<std::uint32_t> canonical_address;

    bool operator==(const IoBusClass&) const = default;
};

struct IoFixedWait {
    bool fixed = false;
    std::uint32_t cycles = 4;

    bool operator==(const IoFixedWait&) const = default;
};

// Only the low 24 bits of the address are read.
IoBusClass io_bus_class(std::uint32_t address);
bool is_slow_io_address(std::uint32_t address);
IoFixedWait io_fixed_wait(std::uint32_t address);

}  // namespace m68k
