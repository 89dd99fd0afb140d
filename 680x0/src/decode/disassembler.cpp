/*
 * Decodes one instruction in stages: classify the first word, turn away classes the CPU lacks,
 * then let the class's rule read extension words through a cursor and fill in the operands. Early
 * exits build a fresh record with data_form, so operands half-filled by a rejecting rule do not
 * escape. The remaining entry points forward to disassemble_instruction, one of them packing part
 * of the record into 64 bits.
 */
#include "680x0/src/decode/disassembler.hpp"

#include <algorithm>

#include "680x0/src/decode/classify_opcode.hpp"
#include "680x0/src/decode/decode_cursor.hpp"
#include "680x0/src/decode/instruction_class.hpp"
#include "680x0/src/decode/instruction_rules.hpp"

namespace m68k {

namespace {

// Copies the first min(consumed, 22, given) bytes and records the consumed
// length, capped at 22.
void set_raw_bytes(DecodedInstruction& out, std::span<const std::uint8_t> bytes,
                   std::uint32_t consumed) noexcept {
    const std::uint32_t length = std::min<std::uint32_t>(consumed, max_instruction_bytes);
    // raw_len may exceed the bytes copied: with 4 consumed and 2 given it is 4, and raw[2] and
    // raw[3] keep their zeros.
    const std::size_t copied = std::min<std::size_t>(length, bytes.size());
    std::copy_n(bytes.begin(), copied, out.raw.begin());
    out.raw_len = static_cast<std::uint8_t>(length);
}

DecodedInstruction data_form(std::span<const std::uint8_t> bytes, std::uint32_t address,
                             std::uint16_t word, std::uint32_t consumed) noexcept {
    DecodedInstruction out;
    out.operands[0] = Operand::data_word(word);
    out.mnemonic = "dc.w";
    out.address = address;
    out.instruction_class = InstructionClass::Illegal;
    out.sizing = Sizing::Unsized;
    out.status = DecodeStatus::Data;
    set_raw_bytes(out, bytes, consumed);
    return out;
}

// The three remapped kinds trade codes among themselves, so every kind still has a distinct code.
std::uint8_t packed_kind_code(const Operand& operand) noexcept {
    switch (operand.kind) {
    case OperandKind::AccumulatorExt01: return 32;
    case OperandKind::AccumulatorExt23: return 33;
    case OperandKind::MacRegister: return 31;
    default: return static_cast<std::uint8_t>(operand.kind);
    }
}

}  // namespace

DecodedInstruction disassemble_instruction(std::span<const std::uint8_t> bytes,
                                           std::uint32_t address, CpuKind cpu,
                                           bool show_fpu) noexcept {
    // Without a full opcode word the operand is 0 and raw_len is 0 or 1.
    if (bytes.size() < 2) {
        return data_form(bytes, address, 0, static_cast<std::uint32_t>(bytes.size()));
    }
    const auto word = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    const InstructionClass value = classify_opcode(word, cpu_features(cpu));
    if (!is_class_available(value, cpu)) return data_form(bytes, address, word, 2);

    switch (value) {
    case InstructionClass::Illegal:
    case InstructionClass::Callm:
    case InstructionClass::Rtm:
    case InstructionClass::Maac:
    case InstructionClass::LineA: return data_form(bytes, address, word, 2);
    case InstructionClass::LineF: {
        // The placeholder keeps the data form's operand and length; only the mnemonic, class and
        // status change.
        DecodedInstruction out = data_form(bytes, address, word, 2);
        if (show_fpu) {
            out.mnemonic = "fpu";
            out.instruction_class = InstructionClass::LineF;
            out.status = DecodeStatus::FpuPlaceholder;
        }
        return out;
    }
    default: break;
    }

    DecodedInstruction out;
    out.address = address;
    out.instruction_class = value;
    // The pointer is used unchecked, so each class that gets this far needs a table entry with at
    // least one mnemonic.
    out.mnemonic = find_instruction_class(value)->mnemonics.front();
    DecodeCursor cursor{.bytes = bytes, .position = 2, .address = address};
    InstructionBuilder builder{.w = word, .cursor = cursor, .cpu = cpu, .out = out};
    // On rejection the consumed length is wherever the rule left the cursor, so it can exceed 2
    // although the operand holds just the opcode word.
    if (!apply_instruction_rule(builder)) return data_form(bytes, address, word, cursor.position);

    set_raw_bytes(out, bytes, cursor.position);
    // Missing words were read as 0, so truncation shows only here: 2 bytes given and position 4
    // yields Data, with class, mnemonic and operands still filled in.
    out.status = cursor.position > bytes.size() ? DecodeStatus::Data : DecodeStatus::Decoded;
    return out;
}

DecodedInstruction decode_emitted_instruction(std::span<const std::uint8_t> bytes,
                                              std::uint32_t address, CpuKind cpu,
                                              bool show_fpu) noexcept {
    return disassemble_instruction(bytes, address, cpu, show_fpu);
}

std::uint64_t decode_opcode_word(std::uint16_t word, CpuKind cpu, bool show_fpu) noexcept {
    std::array<std::uint8_t, max_instruction_bytes> bytes{};
    bytes[0] = static_cast<std::uint8_t>(word >> 8);
    bytes[1] = static_cast<std::uint8_t>(word & 0xFFu);
    const DecodedInstruction decoded = disassemble_instruction(bytes, 0, cpu, show_fpu);
    // Each field is widened before its shift, since shifting a 32-bit value by 32 or 40 is
    // undefined.
    return static_cast<std::uint64_t>(decoded.sizing) |
           static_cast<std::uint64_t>(decoded.size) << 8 |
           static_cast<std::uint64_t>(decoded.status) << 16 |
           static_cast<std::uint64_t>(packed_kind_code(decoded.operands[0])) << 24 |
           static_cast<std::uint64_t>(packed_kind_code(decoded.operands[1])) << 32 |
           static_cast<std::uint64_t>(decoded.instruction_class) << 40;
}

std::uint64_t decode_opcode_word_68000(std::uint16_t word) noexcept {
    return decode_opcode_word(word, CpuKind::M68000, false);
}

}  // namespace m68k
