/*
 * Turns the parsed operands of the opcodes other than Parallel into a DspInstruction: the opcode
 * with one payload, or for MOVEP one entry in the move list. lower_dsp_nonparallel sends Tcc off
 * first, then checks the group and operand counts, and only then switches on the opcode; the
 * helpers index their operands untested and depend on that order. The readers for jump targets,
 * loop counts and bit targets choose between short, peripheral and long addresses, each by its own
 * rule. The first fault is returned as a DspLowerError, while a value written as the wrong kind is
 * noted in the refusal and lowering goes on.
 */
#include "dsp-asm-core/src/dsp_lower_nonparallel.hpp"

#include <string>

#include <fmt/format.h>

#include "dsp-asm-core/src/dsp_eval.hpp"

#include "dsp-56k/src/ascii_case.hpp"

namespace dsp_asm_core {

namespace {

using namespace dsp56k;
using Instruction = DspLowered<DspInstruction>;

// Callers pass a bare payload struct, which converts to DspOperands on the way in. The move list
// keeps its defaults, so MOVEP, which needs an entry there, does not come through here.
Instruction make(DspOpcode opcode, DspOperands operands) {
    DspInstruction instruction;
    instruction.opcode = opcode;
    instruction.operands = std::move(operands);
    return instruction;
}

// The absolute address of a Memory operand, range-checked; the caller has
// made sure the address is Absolute.
DspLowered<std::uint32_t> absolute_address(const DspOperand::Memory& memory,
                                           const DspSymbolScope& scope) {
    return read_dsp_address(memory.address.value, scope);
}

// Called where the source forces the short form, so an address over the limit is an error and
// never falls back to the long form. The range check has to come before the cast to eight bits,
// which would turn $105 into $05.
DspLowered<DspShortAddress> short_address(std::uint32_t address, DspSpace space) {
    const auto checked = check_dsp_range("short address", address, dsp_short_address_limit);
    if (!checked) return std::unexpected(checked.error());
    return DspShortAddress{static_cast<std::uint8_t>(*checked), space};
}

// Accepts 0 to 23, the bits of a 24-bit word; 24 is refused. A number written without # still
// gives its value here and is only noted in the refusal, so that other faults of the operands are
// reported ahead of it.
DspLowered<std::uint8_t> bit_number(const DspOperand& operand, const DspSymbolScope& scope,
                                    DspKindRefusal& refusal) {
    const auto value = read_dsp_value(operand, DspValueKind::BitNumber, scope, refusal);
    if (!value) return std::unexpected(value.error());
    const auto bit = check_dsp_range("bit number", *value, 23);
    if (!bit) return std::unexpected(bit.error());
    return static_cast<std::uint8_t>(*bit);
}

// An expression operand becomes a long absolute address without further choice. A memory operand
// can give a register address form, a 12-bit short jump or a long absolute address.
DspLowered<DspJumpTarget> jump_target(const DspOperand& operand, const DspSymbolScope& scope) {
    if (const auto* expression = std::get_if<DspOperand::Expression>(&operand.form)) {
        const auto address = read_dsp_address(expression->value, scope);
        if (!address) return std::unexpected(address.error());
        return DspEa::absolute_long(*address);
    }
    const auto* memory = std::get_if<DspOperand::Memory>(&operand.form);
    // A jump address already means program memory, so an operand with any written space is
    // refused, P: included.
    if (memory == nullptr || memory->space) {
        return bad_operands("bad jump target");
    }
    // Register modes must leave here, because absolute_address may be called for the Absolute mode
    // only.
    if (memory->address.mode != DspAddressMode::Absolute) {
        return dsp_register_ea(memory->address);
    }
    const auto address = absolute_address(*memory, scope);
    if (!address) return std::unexpected(address.error());
    // Only a written < takes the 12-bit form.
    if (memory->force == DspForce::Short && *address <= 0xFFF) {
        return DspShortJump{static_cast<std::uint16_t>(*address)};
    }
    // Reached without a forced short form, and also by a forced one above $FFF: a short $1000 is
    // lowered to the long form rather than refused.
    return DspEa::absolute_long(*address);
}

// Shared by DO and REP. The form of the operand decides: an immediate, a register, or memory with
// a written space. A plain expression is none of these and is refused, so a count that lacks its #
// is not silently read as an address.
DspLowered<DspLoopCount> loop_count(const DspOperand& operand, const DspSymbolScope& scope) {
    if (const auto* immediate = std::get_if<DspOperand::Immediate>(&operand.form)) {
        const auto value = evaluate_dsp_operand_expr(immediate->value, scope);
        if (!value) return std::unexpected(value.error());
        // The count has twelve bits: #$FFF is the largest and #$1000 is refused. Checking before
        // the cast to 16 bits keeps an oversized count such as $10001 from wrapping to 1.
        const auto count = check_dsp_range("loop count", *value, 0xFFF);
        if (!count) return std::unexpected(count.error());
        return DspLoopImmediate{static_cast<std::uint16_t>(*count)};
    }
    if (std::holds_alternative<DspOperand::Register>(operand.form)) {
        const auto reg = read_dsp_register(operand);
        if (!reg) return std::unexpected(reg.error());
        return *reg;
    }
    const auto* memory = std::get_if<DspOperand::Memory>(&operand.form);
    if (memory == nullptr || !memory->space) {
        return bad_operands("bad loop count");
    }
    // L: names X and Y memory together, so it has no single DspSpace and dsp_space_of gives
    // nothing for it. The other readers here test for it in the same way.
    const auto space = dsp_space_of(*memory->space);
    if (!space) {
        return std::unexpected(DspLowerError::unsupported("L: space here"));
    }
    if (memory->address.mode != DspAddressMode::Absolute) {
        return DspSpaceEa{dsp_register_ea(memory->address), *space};
    }
    const auto address = absolute_address(*memory, scope);
    if (!address) return std::unexpected(address.error());
    // The count's short form is taken whenever it fits: the scope is not asked.
    if (memory->force == DspForce::Short) {
        return short_address(*address, *space);
    }
    // A forced long address stays long however small it is. Without a force the value decides:
    // X:$3F takes the short form below and X:$40 the long one.
    if (memory->force == DspForce::Long || *address > dsp_short_address_limit) {
        return DspSpaceEa{DspEa::absolute_long(*address), *space};
    }
    return DspShortAddress{static_cast<std::uint8_t>(*address), *space};
}

// Covers the top 64 addresses of the 16-bit space. The parameter is unsigned and 64 bits wide so
// that a negative value, once converted, is huge and falls outside the range instead of matching
// its low bits.
bool is_peripheral_address(std::uint64_t address) noexcept {
    return address >= 0xFFC0 && address <= 0xFFFF;
}

// `jump_kind`: the target of JCLR and its kin, which have no room for an
// absolute address beside their jump address.
DspLowered<DspBitTarget> bit_target(const DspOperand& operand, bool jump_kind,
                                    const DspSymbolScope& scope) {
    if (std::holds_alternative<DspOperand::Register>(operand.form)) {
        const auto reg = read_dsp_register(operand);
        if (!reg) return std::unexpected(reg.error());
        return *reg;
    }
    const auto* memory = std::get_if<DspOperand::Memory>(&operand.form);
    if (memory == nullptr || !memory->space) {
        return bad_operands("bad bit-op target");
    }
    const auto space = dsp_space_of(*memory->space);
    if (!space) {
        return std::unexpected(DspLowerError::unsupported("L: space here"));
    }
    if (memory->address.mode != DspAddressMode::Absolute) {
        return DspSpaceEa{dsp_register_ea(memory->address), *space};
    }
    const auto address = absolute_address(*memory, scope);
    if (!address) return std::unexpected(address.error());
    const bool peripheral = is_peripheral_address(*address);
    // The low six bits are the offset from $FFC0: $FFE4 gives $24. They mean something only when
    // the address is a peripheral one, so they are used only behind that test.
    const auto pp = static_cast<std::uint8_t>(*address & 0x3F);
    // There is no long form to fall back on in this branch: $FFE4 becomes a peripheral, $3F a
    // short address, and $40 is refused. With jump_kind set the force is not looked at, so a
    // forced long address is treated like the others.
    if (jump_kind || memory->force == DspForce::Short) {
        if (peripheral) return DspPeripheral{*space, pp};
        if (*address > dsp_short_address_limit) {
            return bad_operands(fmt::format(
                "bit-test-and-jump address ${:X} must be short (<=$3F) or peripheral", *address));
        }
        return DspShortAddress{static_cast<std::uint8_t>(*address), *space};
    }
    // Without a force the scope's setting decides. When it is on, $FFE4 takes the peripheral form
    // and $10 the short one; when it is off, both end in the long form below, as does an address
    // such as $1000 in either case.
    if (memory->force != DspForce::Long && scope.short_addressing()) {
        if (peripheral) return DspPeripheral{*space, pp};
        if (*address <= dsp_short_address_limit) {
            return DspShortAddress{static_cast<std::uint8_t>(*address), *space};
        }
    }
    return DspSpaceEa{DspEa::absolute_long(*address), *space};
}

// Lowers the operand opposite the control register found by lower_dsp_movec. Unlike a loop count,
// an unforced small address stays long here: X:$10 is lowered to an absolute long address. A
// forced short address over the limit is an error.
DspLowered<DspMovecOperand> movec_other(const DspOperand& operand, const DspSymbolScope& scope) {
    if (std::holds_alternative<DspOperand::Register>(operand.form)) {
        const auto reg = read_dsp_register(operand);
        if (!reg) return std::unexpected(reg.error());
        return *reg;
    }
    if (const auto* immediate = std::get_if<DspOperand::Immediate>(&operand.form)) {
        // The long form carries 24 bits: a wider value is refused rather than
        // cut down to them.
        const auto value = read_dsp_immediate24(immediate->value, scope, "immediate");
        if (!value) return std::unexpected(value.error());
        return DspMovecImmediate{*value};
    }
    const auto* memory = std::get_if<DspOperand::Memory>(&operand.form);
    if (memory == nullptr || !memory->space) {
        return bad_operands("bad movec operand");
    }
    const auto space = dsp_space_of(*memory->space);
    if (!space) {
        return std::unexpected(DspLowerError::unsupported("L: space here"));
    }
    if (memory->address.mode != DspAddressMode::Absolute) {
        return DspSpaceEa{dsp_register_ea(memory->address), *space};
    }
    const auto address = absolute_address(*memory, scope);
    if (!address) return std::unexpected(address.error());
    // Never short unless written so.
    if (memory->force == DspForce::Short) {
        return short_address(*address, *space);
    }
    return DspSpaceEa{DspEa::absolute_long(*address), *space};
}

// MOVEP's test for a peripheral: X: or Y: with a resolved absolute address
// in $FFC0-$FFFF, whatever the force. Its address when it is one.
std::optional<std::uint32_t> peripheral_address(const DspOperand& operand,
                                                const DspSymbolScope& scope) {
    const auto* memory = std::get_if<DspOperand::Memory>(&operand.form);
    if (memory == nullptr || !memory->space ||
        (*memory->space != DspMemorySpace::X && *memory->space != DspMemorySpace::Y) ||
        memory->address.mode != DspAddressMode::Absolute) {
        return std::nullopt;
    }
    // A failed evaluation is not reported here. It only means that the operand does not count as a
    // peripheral, which leaves movep to treat it as the other side or to find that no peripheral
    // was given.
    const auto value = eval_dsp_expr(memory->address.value, scope);
    // The cast makes a negative value huge, so -1 is not mistaken for $FFFF.
    if (!value || !is_peripheral_address(static_cast<std::uint64_t>(*value))) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

// An operand that is not memory counts as unforced, so forces can be compared without testing the
// form first.
DspForce force_of(const DspOperand& operand) noexcept {
    const auto* memory = std::get_if<DspOperand::Memory>(&operand.form);
    return memory != nullptr ? memory->force : DspForce::Auto;
}

// First settles which operand is the peripheral, then lowers the other one by its form. Each form
// yields its own kind of move item, and all of them end up as the single entry of the move list.
Instruction movep(std::span<const DspOperand> operands, const DspSymbolScope& scope) {
    const auto first = peripheral_address(operands[0], scope);
    const auto second = peripheral_address(operands[1], scope);
    if (!first && !second) {
        return bad_operands("movep requires a peripheral (X:/Y: $FFC0-$FFFF) operand");
    }
    // With two peripherals the first is the memory side, unless only it is
    // written short.
    bool peripheral_first = !second;
    if (first && second) {
        peripheral_first =
            force_of(operands[0]) == DspForce::Short && force_of(operands[1]) != DspForce::Short;
    }
    const DspOperand& peripheral_operand = operands[peripheral_first ? 0 : 1];
    const DspOperand& other = operands[peripheral_first ? 1 : 0];
    const std::uint32_t address = peripheral_first ? *first : *second;
    // Position gives the direction, since the second operand is the destination: movep x0,x:$FFE0
    // writes the peripheral and movep x:$FFE0,x0 reads it.
    const bool to_peripheral = !peripheral_first;
    // peripheral_address gave a value for this operand, so it is memory with an X: or Y: space.
    // Neither the get nor the dereference can fail, and whatever is not Y is X.
    const DspSpace peripheral_space =
        *std::get<DspOperand::Memory>(peripheral_operand.form).space == DspMemorySpace::Y
            ? DspSpace::Y
            : DspSpace::X;
    const DspPeripheral peripheral{peripheral_space, static_cast<std::uint8_t>(address & 0x3F)};

    DspMoveItem item;
    if (std::holds_alternative<DspOperand::Register>(other.form)) {
        const auto reg = read_dsp_register(other);
        if (!reg) return std::unexpected(reg.error());
        // A register on the other side makes an ordinary memory move that keeps the whole address,
        // not the six-bit offset. Its direction flag is the reverse of to_peripheral, which the
        // peripheral items below carry as it is.
        item = DspMemoryMove{peripheral_space, !to_peripheral, *reg, DspEa::absolute_long(address)};
    } else if (const auto* immediate = std::get_if<DspOperand::Immediate>(&other.form)) {
        // An immediate can only be a source, so the peripheral has to be the second operand.
        if (!to_peripheral) {
            return bad_operands("movep cannot read a peripheral into an immediate");
        }
        const auto value = read_dsp_immediate24(immediate->value, scope, "movep immediate");
        if (!value) return std::unexpected(value.error());
        item = DspPeripheralImmediate{peripheral, *value};
    } else if (const auto* memory = std::get_if<DspOperand::Memory>(&other.form)) {
        if (!memory->space) {
            return bad_operands("movep memory operand needs an X:/Y: space");
        }
        const auto space = dsp_space_of(*memory->space);
        if (!space) {
            return std::unexpected(DspLowerError::unsupported("L: long parallel move"));
        }
        const auto ea = lower_dsp_ea(*memory, scope);
        if (!ea) return std::unexpected(ea.error());
        // Program memory has an item of its own, without a space field; X and Y share one that
        // records which of them it is.
        if (*space == DspSpace::P) {
            item = DspPeripheralProgram{peripheral, to_peripheral, *ea};
        } else {
            item = DspPeripheralMemory{peripheral, to_peripheral, *space, *ea};
        }
    } else {
        return bad_operands("bad movep operand");
    }
    // Filled in by hand because make sets only the operands, which stay at their default here.
    // move_count has to agree with the one slot used.
    DspInstruction instruction;
    instruction.opcode = DspOpcode::Movep;
    instruction.moves[0] = item;
    instruction.move_count = 1;
    return instruction;
}

// Lowers Tcc, the only instruction here that may have two operand groups: teq x0,a r0,r1 has the
// pair x0,a in the first and r0,r1 in the second.
Instruction transfer(const DspMnemonic& mnemonic, std::string_view written,
                     const DspStatement::Instruction& instruction) {
    const auto& groups = instruction.groups;
    if (groups.empty()) {
        return bad_operands(fmt::format("{} takes src,dst", written));
    }
    if (groups.size() > 2) {
        return bad_operands(fmt::format("{} takes `src,dst` and an optional `Rs,Rd`", written));
    }
    // Every group is measured before any register is read, because the code below takes elements 0
    // and 1 of each untested. So teq x0,a r0 is refused for its count.
    for (const auto& group : groups) {
        if (group.size() != 2) {
            return bad_operands(fmt::format("{} takes two operands", written));
        }
    }
    // The pair of the second group stays nullopt unless that group was written, which tells a
    // plain transfer from one that also moves an address register.
    DspTransfer payload{mnemonic.condition, {}, {}, std::nullopt};
    const auto source = read_dsp_register(groups[0][0]);
    if (!source) return std::unexpected(source.error());
    const auto destination = read_dsp_register(groups[0][1]);
    if (!destination) return std::unexpected(destination.error());
    payload.source = *source;
    payload.destination = *destination;
    if (groups.size() == 2) {
        const auto rs = read_dsp_register(groups[1][0]);
        if (!rs) return std::unexpected(rs.error());
        const auto rd = read_dsp_register(groups[1][1]);
        if (!rd) return std::unexpected(rd.error());
        payload.address_pair = std::array<DspRegister, 2>{*rs, *rd};
    }
    return make(DspOpcode::Tcc, payload);
}

// How many operands each instruction takes, with the message for a wrong
// count; -1 for the instructions that check their operands themselves.
struct CountRule {
    int count;
    // A format pattern in which {} stands for the mnemonic as written. A message that spells out
    // its own name has no placeholder, and the argument is then ignored.
    std::string_view message;
};

CountRule count_rule(DspOpcode opcode) noexcept {
    switch (opcode) {
    case DspOpcode::Jmp:
    case DspOpcode::Jsr:
    case DspOpcode::Jcc:
    case DspOpcode::Jscc:
    case DspOpcode::Rep: return {1, "{} takes exactly one operand"};
    case DspOpcode::Do: return {2, "do takes two operands"};
    case DspOpcode::Movec: return {2, "movec takes two operands"};
    case DspOpcode::Movem: return {2, "movem takes two operands"};
    case DspOpcode::Movep: return {2, "movep takes two operands"};
    case DspOpcode::Lua: return {2, "lua takes two operands"};
    case DspOpcode::Andi:
    case DspOpcode::Ori:
    case DspOpcode::Div:
    case DspOpcode::Norm:
    case DspOpcode::Bclr:
    case DspOpcode::Bset:
    case DspOpcode::Btst:
    case DspOpcode::Bchg: return {2, "{} takes two operands"};
    case DspOpcode::Jclr:
    case DspOpcode::Jset:
    case DspOpcode::Jsclr:
    case DspOpcode::Jsset: return {3, "{} takes three operands"};
    // An opcode that is not listed takes no operands. A new one that has some needs a case here as
    // well as in lower_dsp_nonparallel, or it is refused by its count before that switch is
    // reached.
    default: return {0, "{} takes no operands"};
    }
}

} // namespace

// The control registers may arrive as a register or as an expression made of one symbol, and both
// are matched by name in any letter case. The scope is not consulted, so a program symbol called
// mr is still read as the register. An operand of another form leaves the name empty and matches
// nothing.
std::optional<DspControlTarget> dsp_control_target(const DspOperand& operand) noexcept {
    std::string_view name;
    if (const auto* reg = std::get_if<DspOperand::Register>(&operand.form)) {
        name = reg->name;
    } else if (const auto* expression = std::get_if<DspOperand::Expression>(&operand.form)) {
        // An expression that is more than one symbol, such as mr+1, gives an empty name and so no
        // target.
        name = dsp_lone_symbol(expression->value).value_or(std::string_view{});
    }
    if (equal_ignoring_ascii_case(name, "mr")) return DspControlTarget::Mr;
    if (equal_ignoring_ascii_case(name, "ccr")) return DspControlTarget::Ccr;
    if (equal_ignoring_ascii_case(name, "omr")) return DspControlTarget::Omr;
    return std::nullopt;
}

// Serves ANDI and ORI, whose mask is 0 to $FF. The mask is checked before the register, so when
// both are wrong the message is about the mask.
Instruction lower_dsp_control_immediate(DspOpcode opcode, std::span<const DspOperand> operands,
                                        const DspSymbolScope& scope, DspKindRefusal& refusal) {
    const auto value = read_dsp_value(operands[0], DspValueKind::Mask, scope, refusal);
    if (!value) return std::unexpected(value.error());
    const auto immediate = check_dsp_range("immediate", *value, 0xFF);
    if (!immediate) return std::unexpected(immediate.error());
    const auto target = dsp_control_target(operands[1]);
    if (!target) {
        return bad_operands("expected a control register (MR/CCR/OMR)");
    }
    return make(opcode, DspControlImmediate{static_cast<std::uint8_t>(*immediate), *target});
}

Instruction lower_dsp_movec(std::span<const DspOperand> operands, const DspSymbolScope& scope) {
    // A register that cannot be read gives nullopt like any other operand that is not a control
    // register; no error is raised at this point. If the opposite operand is a control register,
    // movec_other reads this one again and reports the failure.
    const auto control_register = [](const DspOperand& operand) -> std::optional<DspRegister> {
        if (!std::holds_alternative<DspOperand::Register>(operand.form)) return std::nullopt;
        const auto reg = read_dsp_register(operand);
        if (!reg || !is_dsp_control_register(*reg)) return std::nullopt;
        return *reg;
    };
    DspMovec payload;
    const DspOperand* other = nullptr;
    // The first operand is tried first, so a move between two control registers counts as a read:
    // for movec sr,omr the control side is SR, to_control is false and OMR is the other side.
    if (const auto source = control_register(operands[0])) {
        payload.control = *source;
        payload.to_control = false;
        other = &operands[1];
    } else if (const auto destination = control_register(operands[1])) {
        payload.control = *destination;
        payload.to_control = true;
        other = &operands[0];
    } else {
        return bad_operands("movec needs a control register operand");
    }
    const auto side = movec_other(*other, scope);
    if (!side) return std::unexpected(side.error());
    payload.other = *side;
    return make(DspOpcode::Movec, payload);
}

Instruction lower_dsp_movem(std::span<const DspOperand> operands, const DspSymbolScope& scope) {
    // The place of the register gives the direction: a register first means a store to program
    // memory. Two registers also count as a store, and the second one then fails the P: test
    // below.
    const bool store = std::holds_alternative<DspOperand::Register>(operands[0].form);
    if (!store && !std::holds_alternative<DspOperand::Register>(operands[1].form)) {
        return bad_operands("movem needs a register operand");
    }
    const auto reg = read_dsp_register(operands[store ? 0 : 1]);
    if (!reg) return std::unexpected(reg.error());
    // The memory side is written with P:. An address without a space, which
    // a jump reads as a program address, is refused here as MOVEC and MOVEP
    // refuse one.
    const auto* memory = std::get_if<DspOperand::Memory>(&operands[store ? 1 : 0].form);
    // The space is optional, and an absent one compares unequal to P, so this one test refuses
    // both a missing space and a different one.
    if (memory == nullptr || memory->space != DspMemorySpace::P) {
        return bad_operands("expected a P: effective address");
    }
    const auto ea = lower_dsp_ea(*memory, scope);
    if (!ea) return std::unexpected(ea.error());
    return make(DspOpcode::Movem, DspMovem{!store, *reg, *ea});
}

Instruction lower_dsp_nonparallel(const DspMnemonic& mnemonic, std::string_view written,
                                  const DspStatement::Instruction& instruction,
                                  const DspSymbolScope& scope, DspKindRefusal& refusal) {
    const DspOpcode opcode = mnemonic.opcode;
    // Tcc has to leave before the group check, which would refuse its second pair. Its operand
    // counts are also per group, which CountRule cannot express.
    if (opcode == DspOpcode::Tcc) {
        return transfer(mnemonic, written, instruction);
    }
    if (instruction.groups.size() > 1) {
        return bad_operands(
            fmt::format("{} does not take whitespace-separated operand groups", written));
    }
    // An instruction without operands may have no group at all. The empty span lets it pass
    // through the same count check as the rest.
    const std::span<const DspOperand> operands =
        instruction.groups.empty() ? std::span<const DspOperand>{}
                                   : std::span<const DspOperand>(instruction.groups[0]);
    const CountRule rule = count_rule(opcode);
    // From here on each case may index as many operands as its rule names. Changing a count in
    // count_rule therefore means changing the indexes used below.
    if (operands.size() != static_cast<std::size_t>(rule.count)) {
        // fmt checks format strings at compile time; this pattern is chosen at run time and has to
        // be marked as such.
        return bad_operands(fmt::format(fmt::runtime(rule.message), written));
    }

    switch (opcode) {
    case DspOpcode::Jmp:
    case DspOpcode::Jsr:
    case DspOpcode::Jcc:
    case DspOpcode::Jscc: {
        const auto target = jump_target(operands[0], scope);
        if (!target) return std::unexpected(target.error());
        // The four jumps share one payload, so the flag sets JSR and JScc apart from JMP and Jcc,
        // and the condition comes from the mnemonic.
        const bool subroutine = opcode == DspOpcode::Jsr || opcode == DspOpcode::Jscc;
        return make(opcode, DspJump{mnemonic.condition, subroutine, *target});
    }
    case DspOpcode::Do: {
        const auto count = loop_count(operands[0], scope);
        if (!count) return std::unexpected(count.error());
        const auto end = read_dsp_value(operands[1], DspValueKind::Address, scope, refusal);
        if (!end) return std::unexpected(end.error());
        // An end of 0 has no address before it, so it is refused before one is subtracted.
        if (*end == 0) {
            return bad_operands("do loop-end address underflow");
        }
        // The word holds the last address of the loop, one before its end.
        const auto last = static_cast<std::int64_t>(static_cast<std::uint64_t>(*end) - 1);
        // An end of $101 is stored as $100. The limit applies to the stored address, not the
        // written one, so an end just past dsp_address_limit is still accepted and a loop can
        // close on the last address.
        const auto checked = check_dsp_range("address", last, dsp_address_limit);
        if (!checked) return std::unexpected(checked.error());
        return make(opcode, DspDo{static_cast<std::uint16_t>(*checked), *count});
    }
    case DspOpcode::Rep: {
        const auto count = loop_count(operands[0], scope);
        if (!count) return std::unexpected(count.error());
        return make(opcode, DspRep{*count});
    }
    case DspOpcode::Movec: return lower_dsp_movec(operands, scope);
    case DspOpcode::Movem: return lower_dsp_movem(operands, scope);
    case DspOpcode::Movep: return movep(operands, scope);
    case DspOpcode::Lua: {
        const auto* memory = std::get_if<DspOperand::Memory>(&operands[0].form);
        // LUA works out an address without accessing memory, so a written space is refused here,
        // where the MOVEC and MOVEP readers insist on one.
        if (memory == nullptr || memory->space) {
            return bad_operands("expected an effective address");
        }
        const auto ea = lower_dsp_ea(*memory, scope);
        if (!ea) return std::unexpected(ea.error());
        const auto destination = read_dsp_register(operands[1]);
        if (!destination) return std::unexpected(destination.error());
        return make(opcode, DspLoadAddress{*ea, *destination});
    }
    case DspOpcode::Andi:
    case DspOpcode::Ori:
        return lower_dsp_control_immediate(opcode, operands, scope, refusal);
    case DspOpcode::Div:
    case DspOpcode::Norm: {
        // Only the order and the fact that both are registers are settled here; this step does not
        // test whether the pair suits DIV or NORM.
        const auto source = read_dsp_register(operands[0]);
        if (!source) return std::unexpected(source.error());
        const auto destination = read_dsp_register(operands[1]);
        if (!destination) return std::unexpected(destination.error());
        return make(opcode, DspRegisterPair{*source, *destination});
    }
    case DspOpcode::Bclr:
    case DspOpcode::Bset:
    case DspOpcode::Btst:
    case DspOpcode::Bchg: {
        // Operands are read from left to right and the first fault ends the work: bit 24 on a bad
        // target is reported as a bad bit number.
        const auto bit = bit_number(operands[0], scope, refusal);
        if (!bit) return std::unexpected(bit.error());
        const auto target = bit_target(operands[1], false, scope);
        if (!target) return std::unexpected(target.error());
        return make(opcode, DspBitOperation{*bit, *target});
    }
    case DspOpcode::Jclr:
    case DspOpcode::Jset:
    case DspOpcode::Jsclr:
    case DspOpcode::Jsset: {
        const auto bit = bit_number(operands[0], scope, refusal);
        if (!bit) return std::unexpected(bit.error());
        const auto target = bit_target(operands[1], true, scope);
        if (!target) return std::unexpected(target.error());
        // The jump address is read last. If it is written with #, that is only noted in the
        // refusal, while a value out of range is an error at once, checked before the cast to 16
        // bits could cut it down.
        const auto value = read_dsp_value(operands[2], DspValueKind::Address, scope, refusal);
        if (!value) return std::unexpected(value.error());
        const auto address = check_dsp_range("address", *value, dsp_address_limit);
        if (!address) return std::unexpected(address.error());
        return make(opcode, DspBitJump{*bit, static_cast<std::uint16_t>(*address), *target});
    }
    default:
        // Nop to Illegal: no operands, no payload.
        return make(opcode, std::monostate{});
    }
}

} // namespace dsp_asm_core
