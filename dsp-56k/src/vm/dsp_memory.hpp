#pragma once

// The three memory spaces of one DSP56000 core and its host port, for
// simulation. The host port's data register is X:$FFEB: a read takes the
// next word the host sent, a write sends a word to the host.

#include <cstdint>
#include <vector>

#include "dsp-56k/src/dsp_ea.hpp"

namespace dsp56k {

// `external_access` bits: an access reached memory outside the chip.
inline constexpr std::uint8_t dsp_external_x = 0x01;  // X outside $0000-$00FF, $FFC0-$FFFF
inline constexpr std::uint8_t dsp_external_y = 0x02;  // Y likewise
inline constexpr std::uint8_t dsp_external_p = 0x04;  // P above $01FF

inline constexpr std::uint16_t dsp_host_data_address = 0xFFEB;

// Each list's length is the size of its space; words hold 24 bits. The lists
// never grow through writes.
struct DspMemory {
    std::vector<std::uint32_t> p;
    std::vector<std::uint32_t> x;
    std::vector<std::uint32_t> y;
    std::uint8_t external_access = 0;  // bits are only ever set
    std::vector<std::uint32_t> host_input;  // words waiting to be read, from the front
    std::uint64_t host_input_position = 0;  // the next word of host_input
    std::vector<std::uint32_t> host_output;
};

// A 24-bit word. X:$FFEB takes the next host word (0 when none waits);
// any other address sets the external-access flag of an access outside the
// chip and reads 0 beyond the space's length.
std::uint32_t read_dsp_memory(DspMemory& memory, DspSpace space, std::uint16_t address) noexcept;

// Stores the value's low 24 bits. X:$FFEB sends it to the host instead; a
// write beyond the space's length is dropped.
void write_dsp_memory(DspMemory& memory, DspSpace space, std::uint16_t address,
                      std::uint32_t value);

// Appends a word (low 24 bits) to host_output, as a host-port write does.
void push_host_output(DspMemory& memory, std::uint32_t value);

} // namespace dsp56k
