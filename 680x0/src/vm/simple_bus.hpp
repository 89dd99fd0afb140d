#pragma once

// A flat, zero-filled 16 MiB memory addressed by 24-bit addresses.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "680x0/src/vm/vm_error.hpp"

namespace m68k {

class SimpleBus {
public:
    static constexpr std::uint32_t memory_size = 0x1000000;

    SimpleBus();

    // Copies `bytes` to `address`; a range beyond the memory fails and
    // leaves the memory unchanged.
    std::expected<void, VmError> load(std::uint32_t address, std::span<const std::uint8_t> bytes);

    // The `length` bytes from `address`; a range beyond the memory fails.
    std::expected<std::span<const std::uint8_t>, VmError> memory_slice(std::uint32_t address,
                                                                       std::size_t length) const;

private:
    std::vector<std::uint8_t> memory_;
};

SimpleBus new_flat_memory();

}  // namespace m68k
