/*
 * Computes X, N, Z, V and C after an operation and merges them into the status word.
 * update_status_flags sorts the operand into register, immediate or memory; that kind and the
 * operation type then choose the rule: pass the input flags through, derive N and Z from the value
 * at word or long size, or use kept_x_rule.
 */
#include "680x0/src/vm/status_flags.hpp"

namespace m68k {
namespace {

constexpr std::uint16_t ccr_mask = ccr_x | ccr_n | ccr_z | ccr_v | ccr_c;

enum class FlagOperand : std::uint8_t { Register, Immediate, Memory };

FlagOperand flag_operand(std::uint8_t mode, std::uint8_t reg_field) {
    if (mode == 0 || mode == 1) return FlagOperand::Register;
    // Of mode 7 only register field 4 is immediate; the absolute and PC-relative forms count as
    // memory.
    if (mode == 7 && reg_field == 4) return FlagOperand::Immediate;
    return FlagOperand::Memory;
}

// X from the input, N from the sign bit, Z when the sized value is 0, V = C = 0.
std::uint16_t sized_rule(std::uint32_t value, std::uint32_t sign_bit, std::uint32_t size_mask,
                         std::uint8_t input_flags) {
    std::uint16_t flags = input_flags & ccr_x;
    // Bits above the operand size are ignored: under word_rule 0x10000 gives Z, and 0x18000 gives
    // N without Z.
    if ((value & sign_bit) != 0) flags |= ccr_n;
    if ((value & size_mask) == 0) flags |= ccr_z;
    return flags;
}

std::uint16_t long_rule(std::uint32_t value, std::uint8_t input_flags) {
    return sized_rule(value, 0x80000000u, 0xFFFFFFFFu, input_flags);
}

std::uint16_t word_rule(std::uint32_t value, std::uint8_t input_flags) {
    return sized_rule(value, 0x8000u, 0xFFFFu, input_flags);
}

// Types 5 and 6 keep X and take V and C from the input; N and Z depend on
// whether the value reaches beyond the low word.
std::uint16_t kept_x_rule(std::uint16_t status, FlagOperand kind, std::uint32_t value,
                          std::uint8_t input_flags) {
    // X comes from the old status here, where sized_rule takes it from the input.
    std::uint16_t flags = (status & ccr_x) | (input_flags & (ccr_v | ccr_c));
    const std::uint16_t input_z = input_flags & ccr_z;
    // For either kind, 0x1234 passes the input Z on, 0x12345 sets neither N nor Z, and 0x80000000
    // sets N.
    if (kind == FlagOperand::Register) {
        if (value < 0x10000) return flags | input_z;
        return (value & 0x80000000u) != 0 ? (flags | ccr_n) : flags;
    }
    if ((value & 0x80000000u) != 0) return flags | ccr_n;
    return value > 0xFFFF ? flags : (flags | input_z);
}

}  // namespace

void update_status_flags(std::uint16_t& status, std::uint8_t mode, std::uint8_t reg_field,
                         std::uint8_t operation_type, bool flag, std::uint32_t value,
                         std::uint8_t input_flags) {
    const FlagOperand kind = flag_operand(mode, reg_field);
    std::uint16_t flags = 0;
    switch (operation_type) {
        case 2:
        case 3:
            flags = kind == FlagOperand::Memory ? word_rule(value, input_flags)
                                                : (input_flags & ccr_mask);
            break;
        case 5:
        case 6:
            flags = kind == FlagOperand::Memory ? long_rule(value, input_flags)
                                                : kept_x_rule(status, kind, value, input_flags);
            break;
        case 7:
            flags = kind == FlagOperand::Memory && flag ? word_rule(value, input_flags)
                                                        : long_rule(value, input_flags);
            break;
        default:
            flags = long_rule(value, input_flags);
            break;
    }
    // Only the five low bits change: 0x2704 with flags 0x08 becomes 0x2708.
    status = static_cast<std::uint16_t>((status & ~ccr_mask) | flags);
}

}  // namespace m68k
