/*
 * Turns the mode and register fields of an opcode into an operand, reading the extension words the
 * mode needs through the cursor. The indexed modes read one extension word first, and its bits
 * decide between the brief form and the full form with displacements behind it. The cursor is
 * shared by all the helpers, so words must be read in stream order and a PC-relative base must be
 * saved before its word is read. Index words that ColdFire does not accept come back as data
 * operands.
 */
#include "680x0/src/decode/effective_address.hpp"

namespace m68k {

namespace {

// Full extension words exist on the 68020 to 68060 only.
bool has_full_extension(CpuKind cpu, std::uint16_t extension) noexcept {
    return cpu_features(cpu).is_68020_up && (extension & 0x0100u) != 0;
}

// ColdFire knows only the brief format with a long index.
bool is_invalid_coldfire_extension(CpuKind cpu, std::uint16_t extension) noexcept {
    // A valid word has bit 11 set (long index) and bit 8 clear (brief): 0x0800 passes, while
    // 0x0000 and 0x0900 are refused.
    if (cpu != CpuKind::ColdFire) return false;
    return !((extension & 0x0800u) != 0 && (extension & 0x0100u) == 0);
}

// The index register fields of a brief or full extension word. The 68000 and
// 68010 ignore the scale bits.
void set_index_fields(Operand& operand, std::uint16_t extension, bool scaled) noexcept {
    // For example, 0x9C10 gives address register 1 as a long index, and its scale field of 2 makes
    // the factor 1 << 2 = 4; with scaled false the same word gives 1.
    operand.index_is_address = (extension & 0x8000u) != 0;
    operand.index_reg = static_cast<std::uint8_t>((extension >> 12) & 7u);
    operand.index_is_long = (extension & 0x0800u) != 0;
    operand.index_suppressed = false;
    operand.scale = scaled ? static_cast<std::uint8_t>(1u << ((extension >> 9) & 3u)) : 1;
}

void set_full_index_fields(Operand& operand, std::uint16_t extension) noexcept {
    // Bit 6 suppresses the index. The other fields get fixed values so that leftover bits of the
    // word do not show in the operand.
    if ((extension & 0x0040u) != 0) {
        operand.index_suppressed = true;
        operand.index_is_address = false;
        operand.index_is_long = false;
        operand.index_reg = 0;
        operand.scale = 1;
    } else {
        set_index_fields(operand, extension, true);
    }
}

// Size 2 takes one word and size 3 a long; any other size reads nothing and yields 0.
std::int32_t read_sized_displacement(DecodeCursor& cursor, unsigned size_field) noexcept {
    if (size_field == 2) return sign_extend_word(read_word(cursor));
    if (size_field == 3) return static_cast<std::int32_t>(read_long(cursor));
    return 0;
}

Operand indexed_operand(DecodeCursor& cursor, unsigned reg, CpuKind cpu) noexcept {
    const std::uint16_t extension = read_word(cursor);
    Operand operand{.kind = OperandKind::Indexed};
    if (has_full_extension(cpu, extension)) {
        // The base displacement comes before the outer one in the instruction, so it must be read
        // first.
        operand.disp = read_sized_displacement(cursor, (extension >> 4) & 3u);
        const unsigned outer_size = extension & 3u;
        if (outer_size >= 2) {
            operand.outer_disp = read_sized_displacement(cursor, outer_size);
            operand.memory_indirect = true;
        }
        // Bit 7 drops the base register; 0xFF marks that, since 0 to 7 are real registers.
        operand.reg = (extension & 0x0080u) != 0 ? 0xFF : static_cast<std::uint8_t>(reg);
        set_full_index_fields(operand, extension);
        return operand;
    }
    if (is_invalid_coldfire_extension(cpu, extension)) return Operand::data_word(extension);
    operand.reg = static_cast<std::uint8_t>(reg);
    set_index_fields(operand, extension, cpu != CpuKind::M68000 && cpu != CpuKind::M68010);
    operand.disp = sign_extend_byte(extension);
    return operand;
}

Operand pc_indexed_operand(DecodeCursor& cursor, CpuKind cpu) noexcept {
    // The PC base is the place of the extension word itself, so it is saved before the read moves
    // the cursor: address 0x1000, position 2 and displacement 0x10 give 0x1012.
    const std::uint32_t position = cursor.position;
    const std::uint16_t extension = read_word(cursor);
    Operand operand{.kind = OperandKind::PcIndexed};
    std::int32_t base_disp = 0;
    if (has_full_extension(cpu, extension)) {
        base_disp = read_sized_displacement(cursor, (extension >> 4) & 3u);
        // The outer displacement only lengthens the instruction.
        (void)read_sized_displacement(cursor, extension & 3u);
        set_full_index_fields(operand, extension);
    } else if (is_invalid_coldfire_extension(cpu, extension)) {
        return Operand::data_word(extension);
    } else {
        base_disp = sign_extend_byte(extension);
        set_index_fields(operand, extension, cpu != CpuKind::M68000 && cpu != CpuKind::M68010);
    }
    operand.value = cursor.address + position + static_cast<std::uint32_t>(base_disp);
    return operand;
}

}  // namespace

Operand decode_effective_address(DecodeCursor& cursor, unsigned mode, unsigned reg,
                                 unsigned immediate_bytes, CpuKind cpu) noexcept {
    reg &= 7u;
    switch (mode & 7u) {
    case 0: return Operand::data_register(reg);
    case 1: return Operand::address_register(reg);
    case 2: return Operand::with_reg(OperandKind::AddressIndirect, reg);
    case 3: return Operand::with_reg(OperandKind::PostIncrement, reg);
    case 4: return Operand::with_reg(OperandKind::PreDecrement, reg);
    case 5: return Operand::displacement(reg, sign_extend_word(read_word(cursor)));
    case 6: return indexed_operand(cursor, reg, cpu);
    default: break;
    }
    switch (reg) {
    // The word is sign-extended, so 0x8000 names address 0xFFFF8000.
    case 0: return Operand::absolute_short(sign_extend_word(read_word(cursor)));
    case 1: return Operand::with_value(OperandKind::AbsoluteLong, read_long(cursor));
    case 2: {
        const std::uint32_t position = cursor.position;
        const std::int32_t disp = sign_extend_word(read_word(cursor));
        return Operand::with_value(OperandKind::PcDisplacement,
                                   cursor.address + position + static_cast<std::uint32_t>(disp));
    }
    case 3: return pc_indexed_operand(cursor, cpu);
    case 4:
        // A byte immediate still takes up a whole word; 0x12FF gives 0xFF.
        if (immediate_bytes == 1) return Operand::immediate(read_word(cursor) & 0xFFu);
        if (immediate_bytes == 4) return Operand::immediate(read_long(cursor));
        return Operand::immediate(read_word(cursor));
    // Registers 5 to 7 give a zero data word and leave the cursor where it is.
    default: return Operand::data_word(0);
    }
}

}  // namespace m68k
