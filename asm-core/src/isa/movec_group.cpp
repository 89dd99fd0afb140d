/*
 * Encodes BKPT, RTD, MOVEC and MOVES, and hands every other mnemonic to encode_m68000_keyed. The
 * entry point packs the statement, target, evaluation context and diagnostics into one EncodeCall,
 * through which the encoders read operands, report and emit. A wrong general register or an
 * out-of-range number contributes zero bits, so the instruction keeps its length, while a missing
 * operand ends the encoding before a word is emitted.
 */
#include "asm-core/src/isa/movec_group.hpp"

#include <array>

#include <fmt/format.h>

#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/immediate_fields.hpp"
#include "asm-core/src/isa/m68000_encoder.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {

using m68k::OpSize;

namespace {

struct ControlRegister {
    std::string_view name;
    // ORed unshifted into MOVEC's second word; even the largest, 0x808, stays clear of the
    // register field in bits 15-12.
    std::uint16_t code;
};

// Names are compared exactly, so they must be upper case. The array size is written out and must
// match the rows: a larger one would add entries with an empty name.
constexpr std::array<ControlRegister, 18> control_registers{{
    {"SFC", 0x000},  {"DFC", 0x001},  {"CACR", 0x002}, {"TC", 0x003},    {"ITT0", 0x004},
    {"ITT1", 0x005}, {"DTT0", 0x006}, {"DTT1", 0x007}, {"BUSCR", 0x008}, {"USP", 0x800},
    {"VBR", 0x801},  {"CAAR", 0x802}, {"MSP", 0x803},  {"ISP", 0x804},   {"MMUSR", 0x805},
    {"URP", 0x806},  {"SRP", 0x807},  {"PCR", 0x808},
}};

// The A/D bit and register of MOVEC's and MOVES's general register.
std::uint16_t general_register_bits(const EncodeCall& call, const Operand& operand,
                                    std::string_view message) {
    if (is_data_register(operand)) {
        return static_cast<std::uint16_t>(data_register_number(operand) << 12);
    }
    if (is_address_register(operand)) {
        // The shift binds before the OR: A1 gives 0x8000 | 0x1000 = 0x9000, where D1 gives 0x1000.
        return static_cast<std::uint16_t>(0x8000 | address_register_number(operand) << 12);
    }
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
           message);
    // Zero is also the pattern of D0; the callers go on to emit their words after the report.
    return 0;
}

void encode_bkpt_rtd(const EncodeCall& call, bool rtd) {
    if (call.operand_count() == 0) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               rtd ? "RTD requires an operand" : "BKPT requires an operand");
        return;
    }
    const Operand& operand = call.operand(0);
    if (!is_immediate(operand)) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               rtd ? "RTD requires an immediate operand" : "BKPT requires an immediate operand");
        return;
    }
    if (rtd && !immediate_integer(call, operand)) {
        emit(call, 0x4E74);
        // Read after the opcode went out, so that the offset is that of the displacement word and
        // not of the instruction.
        const std::uint32_t field = section_offset(call.dest.sections);
        emit(call, static_cast<std::uint16_t>(relocatable_immediate(call, operand, field, 2)));
        return;
    }
    // For RTD the value is present here, because the branch above took the other case; for BKPT it
    // may still be absent.
    const std::optional<std::int64_t> v =
        rtd ? immediate_integer(call, operand) : constant_immediate(call, operand, 3, "BKPT");
    // RTD accepts signed and unsigned 16-bit numbers: -4 and 65532 both become 0xFFFC. An absent
    // value counts as fitting, which keeps the report below from reading *v.
    const bool fits = !v || (rtd ? *v >= -32768 && *v <= 65535 : *v >= 0 && *v <= 7);
    if (!fits && call.final_pass()) {
        report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
               {call.file, call.statement.start, call.statement.end},
               rtd ? fmt::format("RTD displacement {} out of range (-32768..=65535)", *v)
                   : fmt::format("BKPT vector {} out of range (0..7)", *v));
    }
    // A value out of range is encoded as 0, not as its low bits, in every pass.
    const std::uint64_t bits = v && fits ? static_cast<std::uint64_t>(*v) : 0;
    if (rtd) {
        emit(call, 0x4E74);
        emit(call, static_cast<std::uint16_t>(bits));
    } else {
        // The vector sits in the low three bits: BKPT #5 gives 0x484D.
        emit(call, static_cast<std::uint16_t>(0x4848 | (bits & 7)));
    }
}

} // namespace

std::optional<std::uint16_t> movec_control_register_code(std::string_view upper) noexcept {
    for (const ControlRegister& entry : control_registers) {
        if (entry.name == upper) {
            return entry.code;
        }
    }
    return std::nullopt;
}

// The side on which the control register stands selects the opcode: 0x4E7A reads it into the
// general register, 0x4E7B writes it. MOVEC VBR,A1 gives 0x4E7A, then 0x9000 | 0x801 = 0x9801.
void encode_movec(const EncodeCall& call) {
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& first = call.operand(0);
    const Operand& second = call.operand(1);
    std::uint16_t opcode = 0x4E7A;
    std::optional<std::string_view> control = register_name_operand(first);
    const Operand* general = &second;
    // The second operand is tried only when the first names no register, so with two such names
    // the first is the control register and the second is refused as a general one.
    if (!control) {
        control = register_name_operand(second);
        opcode = 0x4E7B;
        general = &first;
    }
    if (!control) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "MOVEC requires a control register operand");
        return;
    }
    const UpperName upper = upper_name_32(*control);
    std::optional<std::uint16_t> code = movec_control_register_code(upper.view());
    // An unknown name does not stop the encoding: both words still go out, with control code 0.
    if (!code) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               {call.file, call.statement.start, call.statement.end},
               fmt::format("unknown control register '{}'", *control));
    }
    const std::uint16_t bits =
        general_register_bits(call, *general, "MOVEC GP operand must be Dn or An");
    emit(call, opcode);
    emit(call, static_cast<std::uint16_t>(bits | code.value_or(0)));
}

void encode_moves(const EncodeCall& call) {
    const std::uint16_t size_field = standard_size_field(call);
    if (!require_operands(call, 2)) {
        return;
    }
    const Operand& first = call.operand(0);
    const Operand& second = call.operand(1);
    // With a register on both sides the first is taken as the source, and the second is then left
    // to ea_field to judge as an address.
    const bool to_memory = is_data_register(first) || is_address_register(first);
    const Operand& reg = to_memory ? first : second;
    const Operand& address = to_memory ? second : first;
    const std::uint16_t bits = general_register_bits(call, reg, "MOVES GP operand must be Dn or An");
    // Worked out before the first word is emitted because its bits are part of that word; the
    // address's own extension words must follow the register word.
    EaField field = ea_field(call, address, ea_mode::alterable_memory);
    emit(call, static_cast<std::uint16_t>(0x0E00 | size_field | field.bits()));
    // Bit 11 marks the register-to-memory direction: D1 as the source gives 0x1000 | 0x0800 =
    // 0x1800.
    emit(call, static_cast<std::uint16_t>(bits | (to_memory ? 0x0800 : 0)));
    emit_extension(call, address);
}

// Returns true once one of the four mnemonics is recognised, even if its operands were refused
// with a report; otherwise the result is the 68000 encoder's. `word` is used only for that
// hand-over.
bool encode_movec_group(const InstructionStatement& statement, const MnemonicRow& word,
                        const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                        std::string_view file) {
    const UpperName upper = upper_name_32(statement.mnemonic);
    const std::uint64_t key = mnemonic_key(upper.view());
    const EncodeCall call{statement, dest, context, sink, file};
    if (key == mnemonic_literal("RTD") || key == mnemonic_literal("BKPT")) {
        encode_bkpt_rtd(call, key == mnemonic_literal("RTD"));
        return true;
    }
    if (key == mnemonic_literal("MOVEC")) {
        encode_movec(call);
        return true;
    }
    if (key == mnemonic_literal("MOVES")) {
        encode_moves(call);
        return true;
    }
    return encode_m68000_keyed(statement, word, dest, context, sink, file);
}

} // namespace asm_core
