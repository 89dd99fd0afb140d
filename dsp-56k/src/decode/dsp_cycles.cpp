#include "dsp-56k/src/decode/dsp_cycles.hpp"

#include <iterator>

namespace dsp56k {

namespace {

// The base cycles of each opcode, in opcode order. MOVEP's P memory form
// takes one more (see dsp_instruction_cycles).
constexpr std::uint8_t base_cycles[] = {
    1, 2, 2, 1, 1, 1, 4, 2, 1,  // Nop Rts Rti Stop Wait Enddo Swi Reset Illegal
    2, 2, 2, 2,                 // Jmp Jsr Jcc Jscc
    3, 2,                       // Do Rep
    1, 3, 2,                    // Movec Movem Movep
    1, 2, 1, 1, 1, 1,           // Tcc Lua Andi Ori Div Norm
    2, 2, 2, 2,                 // Bclr Bset Btst Bchg
    3, 3, 3, 3,                 // Jclr Jset Jsclr Jsset
    1, 1,                       // Parallel Unknown
};
static_assert(std::size(base_cycles) == dsp_opcode_count);
static_assert(base_cycles[static_cast<std::size_t>(DspOpcode::Swi)] == 4);
static_assert(base_cycles[static_cast<std::size_t>(DspOpcode::Jsset)] == 3);

constexpr std::uint32_t ea_cycles(const DspEa& ea) noexcept {
    switch (ea.mode) {
    case DspEaMode::PreDecrement:
    case DspEaMode::Indexed:
    case DspEaMode::AbsoluteLong:
    case DspEaMode::Immediate: return 1;
    default: return 0;
    }
}

// Loop counts, bit targets and MOVEC operands: only a full effective
// address can cost a cycle.
template <typename Variant>
std::uint32_t spaced_ea_cycles(const Variant& operand) noexcept {
    const auto* spaced = std::get_if<DspSpaceEa>(&operand);
    return spaced != nullptr ? ea_cycles(spaced->ea) : 0;
}

std::uint32_t move_cycles(const DspMoveItem& item, bool movep) noexcept {
    switch (dsp_move_kind(item)) {
    case DspMoveKind::MemoryMove:
        // MOVEP's register form keeps its peripheral (a 6-bit field) here.
        return movep ? 0 : ea_cycles(std::get<DspMemoryMove>(item).ea);
    case DspMoveKind::AddressUpdate: return ea_cycles(std::get<DspAddressUpdate>(item).ea);
    case DspMoveKind::LongMove: return ea_cycles(std::get<DspLongMove>(item).ea);
    case DspMoveKind::LongAccumulatorMove: return ea_cycles(std::get<DspLongAccumulatorMove>(item).ea);
    case DspMoveKind::PeripheralMemory: return ea_cycles(std::get<DspPeripheralMemory>(item).ea);
    case DspMoveKind::PeripheralProgram: return ea_cycles(std::get<DspPeripheralProgram>(item).ea);
    case DspMoveKind::PeripheralImmediate: return 1;  // an immediate field with its word
    case DspMoveKind::RegisterMove:
    case DspMoveKind::ImmediateMove: break;
    }
    return 0;
}

struct OperandCycles {
    std::uint32_t operator()(std::monostate) const noexcept { return 0; }
    std::uint32_t operator()(const DspJump& jump) const noexcept {
        const auto* ea = std::get_if<DspEa>(&jump.target);
        return ea != nullptr ? ea_cycles(*ea) : 0;
    }
    std::uint32_t operator()(const DspDo& loop) const noexcept { return spaced_ea_cycles(loop.count); }
    std::uint32_t operator()(const DspRep& loop) const noexcept { return spaced_ea_cycles(loop.count); }
    std::uint32_t operator()(const DspMovec& movec) const noexcept {
        // The long immediate form is an immediate field with its word.
        if (const auto* immediate = std::get_if<DspMovecImmediate>(&movec.other)) {
            return immediate->value >= 0x100 ? 1 : 0;
        }
        return spaced_ea_cycles(movec.other);
    }
    std::uint32_t operator()(const DspMovem& movem) const noexcept { return ea_cycles(movem.ea); }
    std::uint32_t operator()(const DspTransfer&) const noexcept { return 0; }
    std::uint32_t operator()(const DspLoadAddress& lua) const noexcept { return ea_cycles(lua.ea); }
    std::uint32_t operator()(const DspControlImmediate&) const noexcept { return 0; }
    std::uint32_t operator()(const DspRegisterPair&) const noexcept { return 0; }
    std::uint32_t operator()(const DspBitOperation& bit) const noexcept {
        return spaced_ea_cycles(bit.target);
    }
    std::uint32_t operator()(const DspBitJump& bit) const noexcept {
        return spaced_ea_cycles(bit.target);
    }
};

} // namespace

std::uint32_t dsp_instruction_cycles(const DspInstruction& instruction) noexcept {
    const auto opcode = static_cast<std::size_t>(instruction.opcode);
    std::uint32_t cycles = opcode < std::size(base_cycles) ? base_cycles[opcode] : 1;
    const bool movep = instruction.opcode == DspOpcode::Movep;
    // The P memory form (bits 7 and 6 of the word 01) takes one more.
    if (movep && instruction.move_count == 1 &&
        std::holds_alternative<DspPeripheralProgram>(instruction.moves[0])) {
        ++cycles;
    }
    cycles += std::visit(OperandCycles{}, instruction.operands);
    bool immediate_move = false;
    for (const DspMoveItem& item : instruction.move_items()) {
        cycles += move_cycles(item, movep);
        immediate_move = immediate_move || std::holds_alternative<DspImmediateMove>(item);
    }
    if (immediate_move && instruction.word_count > 1) {
        ++cycles;
    }
    return cycles;
}

} // namespace dsp56k
