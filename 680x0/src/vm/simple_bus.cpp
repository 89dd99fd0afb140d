/*
 * Implements a fixed-size byte memory whose two accessors check the range before touching a byte
 * and report a failure as a VmError with address and length.
 */
#include "680x0/src/vm/simple_bus.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace m68k {
namespace {

// Address plus length in 64 bits, so a range can never wrap back into memory.
bool fits_in_memory(std::uint32_t address, std::size_t length) {
    // The end is exclusive: 0xFFFFFF with length 1 gives 0x1000000 and fits, length 2 does not.
    return std::uint64_t{address} + std::uint64_t{length} <= SimpleBus::memory_size;
}

}  // namespace

SimpleBus::SimpleBus() : memory_(memory_size, 0) {}

std::expected<void, VmError> SimpleBus::load(std::uint32_t address,
                                             std::span<const std::uint8_t> bytes) {
    if (!fits_in_memory(address, bytes.size())) {
        return std::unexpected(
            VmError{fmt::format("SimpleBus::load: address {:#x} + {} bytes overflows {:#x}",
                                address, bytes.size(), memory_size)});
    }
    std::ranges::copy(bytes, memory_.begin() + address);
    return {};
}

std::expected<std::span<const std::uint8_t>, VmError> SimpleBus::memory_slice(
    std::uint32_t address, std::size_t length) const {
    if (!fits_in_memory(address, length)) {
        return std::unexpected(
            VmError{fmt::format("memory_slice: address {:#x} + {} bytes overflows {:#x}", address,
                                length, memory_size)});
    }
    // A view, not a copy: it shows later loads and must not outlive the bus.
    return std::span<const std::uint8_t>(memory_).subspan(address, length);
}

SimpleBus new_flat_memory() { return SimpleBus{}; }

}  // namespace m68k
