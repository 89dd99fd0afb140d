/*
 * Serves reads and writes of the three memory spaces and diverts the host data address to the host
 * word lists. Each access tests for that address first, then records whether it went off the chip,
 * and only then looks at the length of the space's list. Stored words are cut to 24 bits on the
 * way in and again on the way out.
 */
#include "dsp-56k/src/vm/dsp_memory.hpp"

namespace dsp56k {

namespace {

constexpr std::uint32_t word_mask = 0xFFFFFF;

constexpr bool is_host_data(DspSpace space, std::uint16_t address) noexcept {
    return space == DspSpace::X && address == dsp_host_data_address;
}

// Internal memory is X and Y $0000-$00FF with the peripherals at
// $FFC0-$FFFF, and P $0000-$01FF.
void note_external_access(DspMemory& memory, DspSpace space, std::uint16_t address) noexcept {
    switch (space) {
    case DspSpace::X:
    case DspSpace::Y:
        if (address >= 0x0100 && address <= 0xFFBF) {
            memory.external_access |= space == DspSpace::X ? dsp_external_x : dsp_external_y;
        }
        break;
    case DspSpace::P:
        if (address > 0x01FF) {
            memory.external_access |= dsp_external_p;
        }
        break;
    }
}

std::vector<std::uint32_t>& space_words(DspMemory& memory, DspSpace space) noexcept {
    switch (space) {
    case DspSpace::X: return memory.x;
    case DspSpace::Y: return memory.y;
    case DspSpace::P: break;
    }
    // P leaves the switch and returns here, so a reference comes back on every path.
    return memory.p;
}

} // namespace

std::uint32_t read_dsp_memory(DspMemory& memory, DspSpace space, std::uint16_t address) noexcept {
    if (is_host_data(space, address)) {
        if (memory.host_input_position >= memory.host_input.size()) {
            return 0;
        }
        // Taking the word moves the position on, so reading the same address twice gives two
        // successive host words; this is why a read needs a mutable memory.
        return memory.host_input[memory.host_input_position++] & word_mask;
    }
    // Noted before the length check, so P:$0200 in a 512-word space reads 0 and still sets the P
    // flag.
    note_external_access(memory, space, address);
    const auto& words = space_words(memory, space);
    return address < words.size() ? words[address] & word_mask : 0;
}

void write_dsp_memory(DspMemory& memory, DspSpace space, std::uint16_t address,
                      std::uint32_t value) {
    if (is_host_data(space, address)) {
        push_host_output(memory, value);
        return;
    }
    note_external_access(memory, space, address);
    auto& words = space_words(memory, space);
    if (address < words.size()) {
        words[address] = value & word_mask;
    }
}

void push_host_output(DspMemory& memory, std::uint32_t value) {
    memory.host_output.push_back(value & word_mask);
}

} // namespace dsp56k
