/*
 * Advances the system stack held in a machine state and reads a register out as one 32-bit word.
 * Both push functions share one helper that moves the level in SP and reports where to store, so
 * the words they write land at the level SP now names. Reads of SSH and SSL take their level from
 * the same low four bits of SP and therefore see the latest push.
 */
#include "dsp-56k/src/vm/dsp_machine_state.hpp"

namespace dsp56k {

namespace {

constexpr std::uint8_t stack_level_mask = 0x0F;
constexpr std::uint8_t stack_flag_mask = 0x30;
constexpr std::uint64_t accumulator_mask = 0xFF'FFFF'FFFF'FFFF;

// Bits 5 and 4 stay as they were; a push from level 15 carries into bit 4
// (stack error) and leaves level 0, which is then cleared.
std::uint8_t push_level(DspMachineState& state) noexcept {
    const unsigned level = state.sp & stack_level_mask;
    // The sum is deliberately not masked: from level 15 it is 16, which is bit 4 itself, so SP $0F
    // becomes $10. With the error bit already set, $1F becomes $10 again and the bit stays set.
    // Bits 7 and 6 of SP are dropped by every push.
    state.sp = static_cast<std::uint8_t>((state.sp & stack_flag_mask) | (level + 1));
    const auto next = static_cast<std::uint8_t>((level + 1) & stack_level_mask);
    if (next == 0) {
        state.ssh[0] = 0;
        state.ssl[0] = 0;
    }
    return next;
}

// The accumulator as a 24-bit value: A1 when bits 55 to 47 are all equal
// (the value fits), else the limit of its sign.
std::uint32_t limited(std::uint64_t accumulator) noexcept {
    const std::uint64_t value = accumulator & accumulator_mask;
    const std::uint64_t top = value >> 47;  // bits 55 to 47
    // For example $00:800000:000000 gives 1 here, as bit 47 is set under a zero extension, and
    // reads as $7FFFFF. $FF:800000:000000 gives $1FF and reads as its A1, $800000.
    if (top == 0 || top == 0x1FF) {
        return static_cast<std::uint32_t>((value >> 24) & 0xFFFFFF);
    }
    return (value >> 55) != 0 ? 0x800000u : 0x7FFFFFu;
}

constexpr std::uint32_t low_field(std::uint64_t accumulator) noexcept {
    return static_cast<std::uint32_t>(accumulator & 0xFFFFFF);
}

constexpr std::uint32_t middle_field(std::uint64_t accumulator) noexcept {
    return static_cast<std::uint32_t>((accumulator >> 24) & 0xFFFFFF);
}

constexpr std::uint32_t extension_field(std::uint64_t accumulator) noexcept {
    return static_cast<std::uint32_t>((accumulator >> 48) & 0xFF);
}

} // namespace

std::uint8_t push_dsp_stack(DspMachineState& state, std::uint16_t high, std::uint16_t low) noexcept {
    const std::uint8_t level = push_level(state);
    // Level 0 means the push wrapped and the helper has just cleared that level; storing here
    // would undo the clearing, so the caller's words are dropped.
    if (level != 0) {
        state.ssh[level] = high;
        state.ssl[level] = low;
    }
    return level;
}

std::uint8_t push_dsp_stack_high(DspMachineState& state, std::uint16_t high) noexcept {
    const std::uint8_t level = push_level(state);
    if (level != 0) {
        state.ssh[level] = high;
    }
    return level;
}

std::uint32_t read_dsp_register(const DspMachineState& state, DspRegister reg) noexcept {
    using Kind = DspRegisterKind;
    const std::size_t index = reg.index & 7u;
    const std::size_t level = state.sp & stack_level_mask;
    switch (reg.kind) {
    case Kind::X0:
    // The result is a single 24-bit word, so asking for the pair X gives X0 alone and X1 has to be
    // read by its own kind; Y works the same way.
    case Kind::X: return state.x0 & 0xFFFFFF;
    case Kind::X1: return state.x1 & 0xFFFFFF;
    case Kind::Y0:
    case Kind::Y: return state.y0 & 0xFFFFFF;
    case Kind::Y1: return state.y1 & 0xFFFFFF;
    case Kind::A: return limited(state.a);
    case Kind::B: return limited(state.b);
    case Kind::A0: return low_field(state.a);
    case Kind::A1: return middle_field(state.a);
    case Kind::A2: return extension_field(state.a);
    case Kind::B0: return low_field(state.b);
    case Kind::B1: return middle_field(state.b);
    case Kind::B2: return extension_field(state.b);
    case Kind::R: return state.r[index] & 0xFFFF;
    case Kind::N: return state.n[index] & 0xFFFF;
    case Kind::M: return state.m[index] & 0xFFFF;
    case Kind::Pc: return state.pc;
    case Kind::Sr: return state.sr;
    case Kind::La: return state.la;
    case Kind::Lc: return state.lc;
    case Kind::Omr: return state.omr;
    case Kind::Sp: return state.sp;
    case Kind::Ssh: return state.ssh[level];
    case Kind::Ssl: return state.ssl[level];
    case Kind::Raw: break;
    }
    return 0;
}

} // namespace dsp56k
