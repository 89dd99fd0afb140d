/*
 * Turns one parsed statement of the 68020 level into its opcode, extension and address words.
 * encode_020_statement bundles the statement, target, context and sink into an EncodeCall, reads
 * the class of the matched row and hands over to one family encoder; words it has no case for go
 * on to encode_movec_group. A family encoder checks operands, then emits the opcode word, its own
 * extension or immediate words, and last the extension words of the effective address, because
 * that is their order in memory. Errors go to the sink, not into the return value: some encoders
 * then stop with nothing emitted, others go on with a zero field or a shorter form.
 */
#include "asm-core/src/isa/m68020_encoder.hpp"

#include <fmt/format.h>

#include "680x0/src/decode/instruction_form_rows.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/isa/immediate_fields.hpp"
#include "asm-core/src/isa/movec_group.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {

using m68k::OpSize;

namespace {

// CHK2 and CMP2 share a class and a word; CHK2, the bounds check that
// traps as CHK does and is spelled after it, sets bit 11 of the extension.
constexpr std::string_view chk_spelling =
    m68k::form_rows_table::class_spelling(m68k::InstructionClass::Chk);

// Offset and width arrive as two operands of their own, so a missing or partial specifier shows up
// only as a wrong operand count.
constexpr std::string_view bitfield_specifier_message =
    "bitfield instruction requires a full `{offset:width}` specifier";

// One field of {offset:width}: a constant (range-checked in the final pass)
// or Dn (bit 5 set). `low` and `high` bound the constant; a width of 32 is
// written as 0.
std::uint16_t bitfield_field(const EncodeCall& call, const Operand& operand, bool width) {
    // A register field is the number with bit 5 on top: D3 gives 32 | 3 = 35. No range applies,
    // since the value is known only at run time.
    if (is_data_register(operand)) {
        return static_cast<std::uint16_t>(32 | data_register_number(operand));
    }
    const std::optional<std::int64_t> value = immediate_integer(call, operand);
    if (!value) {
        return 0;
    }
    const std::int64_t low = width ? 1 : 0;
    const std::int64_t high = width ? 32 : 31;
    // The message waits for the final pass, but the field is 0 in every pass, so the instruction
    // has the same length whether or not the value is in range.
    if (*value < low || *value > high) {
        if (call.final_pass()) {
            report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   operand_span(call, operand),
                   fmt::format("bitfield {} {} out of range ({}..{})", width ? "width" : "offset",
                               *value, low, high));
        }
        return 0;
    }
    // The mask changes only a width of 32, which becomes 0; offsets 0..31 and widths 1..31 pass
    // through as they are.
    return static_cast<std::uint16_t>(*value & 31);
}

// Packs the two six-bit fields, offset in bits 11-6 and width in bits 5-0. {4:8} gives 4 << 6 | 8
// = 0x0108, and {D1:32} gives 33 << 6 | 0 = 0x0840. Bits 15-12 stay clear for the callers that add
// a data register there.
std::uint16_t bitfield_specifier(const EncodeCall& call, const Operand& offset,
                                 const Operand& width) {
    return static_cast<std::uint16_t>(bitfield_field(call, offset, false) << 6 |
                                      bitfield_field(call, width, true));
}

// Two counts serve two messages: fewer operands than `minimum` is a plain operand shortage, any
// other count than `exact` is blamed on the specifier. BFTST D0 has one operand, passes the
// minimum of 1 and fails the exact 3. After true the caller may index every operand up to `exact`
// - 1.
bool require_bitfield_count(const EncodeCall& call, std::size_t minimum, std::size_t exact) {
    if (!require_operands_counted(call, minimum)) {
        return false;
    }
    if (call.operand_count() != exact) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               bitfield_specifier_message);
        return false;
    }
    return true;
}

// `opcode` has the size field in 10-9 clear: byte 1, word 2, long 3.
void encode_cas(const EncodeCall& call, std::uint16_t opcode) {
    if (!require_operands_counted(call, 3)) {
        return;
    }
    // A statement without a size is encoded as a word. The codes start at 1 here, unlike those of
    // CHK2 and CMP2, so the two mappings cannot be shared: CAS.L puts 3 << 9 = 0x0600 into the
    // opcode.
    std::uint16_t size_field = 2;
    if (call.statement.size == OpSize::Byte) {
        size_field = 1;
    } else if (call.statement.size == OpSize::Long) {
        size_field = 3;
    }
    const std::uint8_t compare = require_data_register(call, call.operand(0));
    const std::uint8_t update = require_data_register(call, call.operand(1));
    const Operand& address = call.operand(2);
    const EaField field = ea_field(call, address, ea_mode::alterable_memory);
    emit(call, static_cast<std::uint16_t>(opcode | size_field << 9 | field.bits()));
    // Dc sits in bits 2-0 and Du in bits 8-6, so CAS.W D1,D2,(A0) has the extension 2 << 6 | 1 =
    // 0x0081. It must precede the extension words of the address.
    emit(call, static_cast<std::uint16_t>(update << 6 | compare));
    emit_extension(call, address);
}

// `opcode` is the word form; the long form sets bit 9.
void encode_cas2(const EncodeCall& call, std::uint16_t opcode) {
    if (call.operand_count() != 3) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "CAS2 requires three operands: Dc1:Dc2,Du1:Du2,(Rn1):(Rn2)");
        return;
    }
    // A missing size is accepted and gives the word form; only a written size can be refused
    // below.
    const std::optional<OpSize> size = call.statement.size;
    if (size == OpSize::Byte) {
        report(call.sink, ReportLevel::Error, WarningCategory::NonstandardSize,
               statement_span(call), "CAS2 requires a .W or .L size (not .B)");
        return;
    }
    if (size && size != OpSize::Word && size != OpSize::Long) {
        report(call.sink, ReportLevel::Error, WarningCategory::NonstandardSize,
               statement_span(call), "CAS2 requires a .W or .L size");
        return;
    }
    // operand_payload gives null when the operand is of another kind. All three operands are
    // checked before the first emit, so a refused CAS2 leaves no partial instruction behind.
    const auto* compare = operand_payload<DataRegisterPairOperand>(call.operand(0));
    if (compare == nullptr) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, call.operand(0)),
               "CAS2 first operand must be a data-register pair Dc1:Dc2");
        return;
    }
    const auto* update = operand_payload<DataRegisterPairOperand>(call.operand(1));
    if (update == nullptr) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, call.operand(1)),
               "CAS2 second operand must be a data-register pair Du1:Du2");
        return;
    }
    const auto* memory = operand_payload<IndirectPairOperand>(call.operand(2));
    if (memory == nullptr) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, call.operand(2)),
               "CAS2 third operand must be a memory pair (Rn1):(Rn2)");
        return;
    }
    emit(call, static_cast<std::uint16_t>(size == OpSize::Long ? opcode | 0x0200 : opcode));
    // Each memory operand has its own word: bit 15 marks an address register, 14-12 hold Rn, 8-6
    // Du and 2-0 Dc. The first halves of all three pairs go here, the second halves into the next
    // word. CAS2.W D0:D1,D2:D3,(A0):(A1) gives 0x8080 and then 0x90C1.
    emit(call, static_cast<std::uint16_t>((memory->first_is_address ? 0x8000 : 0) |
                                          memory->first << 12 | update->first << 6 |
                                          compare->first));
    emit(call, static_cast<std::uint16_t>((memory->second_is_address ? 0x8000 : 0) |
                                          memory->second << 12 | update->second << 6 |
                                          compare->second));
}

// Both checks come before the single emit, so a refused EXTB produces no word. A missing size is
// taken as the long it means.
void encode_extb(const EncodeCall& call, std::uint16_t opcode) {
    if (!require_operands_counted(call, 1)) {
        return;
    }
    if (!is_data_register(call.operand(0))) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "EXTB requires Dn");
        return;
    }
    // EXTB fills the whole register; a byte or word size written on it asks
    // for what EXT does, and would leave the upper word changed.
    if (const std::optional<OpSize> size = call.statement.size; size && *size != OpSize::Long) {
        report(call.sink, ReportLevel::Error, WarningCategory::NonstandardSize,
               statement_span(call), "EXTB extends a byte to a long and takes .L only");
        return;
    }
    emit(call, static_cast<std::uint16_t>(opcode | data_register_number(call.operand(0))));
}

// `opcode` takes Dn in 2-0; bit 3 picks An.
void encode_rtm(const EncodeCall& call, std::uint16_t opcode) {
    if (!require_operands_counted(call, 1)) {
        return;
    }
    const Operand& operand = call.operand(0);
    if (is_data_register(operand)) {
        emit(call, static_cast<std::uint16_t>(opcode | data_register_number(operand)));
    } else if (is_address_register(operand)) {
        // The register kind is one bit above the number: A3 adds 0x0008 | 3 = 0x000B, where D3
        // adds 0x0003.
        emit(call, static_cast<std::uint16_t>(opcode | 0x0008 | address_register_number(operand)));
    } else {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "RTM requires Dn or An");
        // The bare opcode still goes out after the error, so the statement occupies its one word
        // either way.
        emit(call, opcode);
    }
}

// Dh:Dl of MULx.L or Dr:Dq of DIVx.L.
struct RegisterPairFields {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    // Set for every Dh:Dl or Dr:Dq spelling, even when both halves name the same register. The
    // divide bases its 64-bit dividend on this.
    bool written_as_pair = false;
    // Set only when the pair names two different registers. The multiply bases its 64-bit result
    // on this, so D1:D1 asks for the 32-bit form there.
    bool distinct = false;
};

// Reads the destination, operand 1, so callers must have checked for two operands. A single
// register fills both fields: DIVS.L D0,D2 has Dr and Dq both 2, which the CPU takes as a request
// for the quotient alone.
RegisterPairFields long_register_pair(const EncodeCall& call) {
    const Operand& operand = call.operand(1);
    if (const auto* pair = operand_payload<DataRegisterPairOperand>(operand)) {
        return {pair->first, pair->second, true, pair->first != pair->second};
    }
    const std::uint16_t n = require_data_register(call, operand);
    return {n, n, false, false};
}

// The source of a long multiply or divide: data modes, an immediate long.
void encode_long_arith(const EncodeCall& call, std::uint16_t opcode, std::uint16_t extension) {
    // Only the source is read here; the caller has already packed the destination into
    // `extension`. An immediate source is written as a long whatever size the statement carries.
    const Operand& source = call.operand(0);
    const EaField field = ea_field(call, source, ea_mode::data);
    emit(call, static_cast<std::uint16_t>(opcode | field.bits()));
    emit(call, extension);
    emit_source_extension(call, source, OpSize::Long);
}

} // namespace

// The specifier word comes directly after the opcode, ahead of any displacement of the address.
// `mask` comes from the row, because the modes allowed differ between these instructions.
void encode_bitfield_op(const EncodeCall& call, std::uint16_t opcode, EaModeMask mask) {
    if (!require_bitfield_count(call, 1, 3)) {
        return;
    }
    const Operand& address = call.operand(0);
    const EaField field = ea_field(call, address, mask);
    const std::uint16_t specifier = bitfield_specifier(call, call.operand(1), call.operand(2));
    emit(call, static_cast<std::uint16_t>(opcode | field.bits()));
    emit(call, specifier);
    emit_extension(call, address);
}

void encode_bitfield_extract(const EncodeCall& call, std::uint16_t opcode, EaModeMask mask) {
    if (!require_bitfield_count(call, 1, 4)) {
        return;
    }
    const Operand& address = call.operand(0);
    // A wrong destination is reported and encoded as D0, so the word count does not depend on the
    // error.
    std::uint16_t dn = 0;
    if (is_data_register(call.operand(3))) {
        dn = data_register_number(call.operand(3));
    } else {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "BFEXTS/BFEXTU/BFFFO requires destination Dn");
    }
    const EaField field = ea_field(call, address, mask);
    const std::uint16_t specifier = bitfield_specifier(call, call.operand(1), call.operand(2));
    emit(call, static_cast<std::uint16_t>(opcode | field.bits()));
    // The register goes into bits 14-12, above the twelve bits of the specifier: BFEXTU D0{4:8},D3
    // gives 3 << 12 | 0x0108 = 0x3108.
    emit(call, static_cast<std::uint16_t>(dn << 12 | specifier));
    emit_extension(call, address);
}

// The source register is written first, so the address, offset and width are operands 1, 2 and 3,
// one place later than in the other bit-field encoders. The emitted words have the same layout as
// those of the extracts.
void encode_bfins(const EncodeCall& call, std::uint16_t opcode, EaModeMask mask) {
    if (!require_bitfield_count(call, 2, 4)) {
        return;
    }
    std::uint16_t dn = 0;
    if (is_data_register(call.operand(0))) {
        dn = data_register_number(call.operand(0));
    } else {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "BFINS requires source Dn");
    }
    const Operand& address = call.operand(1);
    const EaField field = ea_field(call, address, mask);
    const std::uint16_t specifier = bitfield_specifier(call, call.operand(2), call.operand(3));
    emit(call, static_cast<std::uint16_t>(opcode | field.bits()));
    emit(call, static_cast<std::uint16_t>(dn << 12 | specifier));
    emit_extension(call, address);
}

void encode_chk2_cmp2(const EncodeCall& call, std::uint16_t opcode, bool chk2) {
    if (!require_operands_counted(call, 2)) {
        return;
    }
    const OpSize size = standard_size(call);
    // Here the size codes are byte 0, word 1, long 2, placed in bits 10-9; a long adds 0x0400.
    // standard_size has already turned a missing or unsuitable size into a word.
    const std::uint16_t size_code = size == OpSize::Byte ? 0 : size == OpSize::Long ? 2 : 1;
    const Operand& address = call.operand(0);
    const Operand& reg = call.operand(1);
    std::uint16_t extension = chk2 ? 0x0800 : 0;
    const ClassifiedRegister bound = classify_register_operand(call, reg);
    if (bound.kind == RegisterClass::None) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, reg), "expected data or address register");
    }
    // Bit 15 tells An from Dn and bits 14-12 hold the number. CHK2.W (A0),A2 gives 0x8000 | 0x2000
    // | 0x0800 = 0xA800, and CMP2 the same without 0x0800.
    extension |= static_cast<std::uint16_t>((bound.kind == RegisterClass::Address ? 0x8000 : 0) |
                                            bound.reg << 12);
    const EaField field = ea_field(call, address, ea_mode::control);
    emit(call, static_cast<std::uint16_t>(opcode | size_code << 9 | field.bits()));
    emit(call, extension);
    emit_extension(call, address);
}

// Neither has a one-operand form: D0 would stand in for the missing register.
void encode_long_multiply(const EncodeCall& call, bool is_signed) {
    if (!require_operands_counted(call, 2) || refuses_operands_past(call, 2, true)) {
        return;
    }
    // Dh:Dl: Dh in bits 2-0, Dl in bits 14-12.
    const RegisterPairFields pair = long_register_pair(call);
    // Bit 11 is the signed flag and bit 10 the 64-bit result. MULU.L D0,D1:D2 gives 0x2000 |
    // 0x0400 | 1 = 0x2401, while MULS.L D0,D3 gives 0x3000 | 0x0800 | 3 = 0x3803.
    encode_long_arith(call, 0x4C00,
                      static_cast<std::uint16_t>(pair.second << 12 | (is_signed ? 0x0800 : 0) |
                                                 (pair.distinct ? 0x0400 : 0) | pair.first));
}

void encode_long_divide(const EncodeCall& call, bool is_signed, bool quad) {
    if (!require_operands_counted(call, 2) || refuses_operands_past(call, 2, true)) {
        return;
    }
    // Dr:Dq: Dr in bits 2-0, Dq in bits 14-12.
    const RegisterPairFields pair = long_register_pair(call);
    // A 64-bit dividend needs both the right mnemonic and a written pair. DIVU.L D0,D1:D2 gives
    // 0x2401, DIVUL.L D0,D1:D2 gives 0x2001, and DIVU.L D0,D2 gives 0x2002 because one register
    // holds only 32 bits.
    const bool quad_bit = quad && pair.written_as_pair;
    encode_long_arith(call, 0x4C40,
                      static_cast<std::uint16_t>(pair.second << 12 | (is_signed ? 0x0800 : 0) |
                                                 (quad_bit ? 0x0400 : 0) | pair.first));
}

void encode_pack_unpk(const EncodeCall& call, std::uint16_t opcode) {
    if (call.operand_count() < 2) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "PACK/UNPK requires 2 operands");
        return;
    }
    const Operand& source = call.operand(0);
    const Operand& destination = call.operand(1);
    std::uint16_t mode = 0;
    std::uint16_t rx = 0;
    std::uint16_t ry = 0;
    // Both operands must be of the same kind. A mix such as Dn,-(An) fails both tests and ends in
    // the error, with nothing emitted.
    if (is_data_register(source) && is_data_register(destination)) {
        rx = data_register_number(source);
        ry = data_register_number(destination);
    } else if (const auto* from = operand_payload<PreDecrementOperand>(source),
               *to = operand_payload<PreDecrementOperand>(destination);
               from != nullptr && to != nullptr) {
        mode = 1;
        rx = from->reg;
        ry = to->reg;
    } else {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "PACK/UNPK requires Dn,Dn,#adj or -(An),-(An),#adj");
        return;
    }
    // The source register is in bits 2-0, the destination in 11-9, and bit 3 marks the
    // predecrement form: -(A1),-(A2) adds 2 << 9 | 8 | 1 = 0x0409.
    emit(call, static_cast<std::uint16_t>(opcode | ry << 9 | mode << 3 | rx));
    // The adjustment may be left out and is then 0. The word is emitted regardless, since the
    // instruction is always two words long.
    std::uint16_t adjustment = 0;
    if (call.operand_count() >= 3) {
        // The offset is read after the opcode has been emitted, so it names the adjustment word.
        // Read earlier, it would name the opcode instead.
        const std::uint32_t field = section_offset(call.dest.sections);
        adjustment = static_cast<std::uint16_t>(
            relocatable_immediate(call, call.operand(2), field, 2));
    }
    emit(call, adjustment);
}

void encode_trapcc(const EncodeCall& call, std::uint8_t condition) {
    // The condition goes into bits 11-8 and the low three bits stay free for the operand form: 2 a
    // word, 3 a long, 4 none. Condition 7 gives 0x57F8, so the finished words are 0x57FA, 0x57FB
    // and 0x57FC.
    const std::uint16_t base = static_cast<std::uint16_t>(0x50F8 | condition << 8);
    if (call.operand_count() == 0) {
        emit(call, static_cast<std::uint16_t>(base | 4));
        return;
    }
    const Operand& operand = call.operand(0);
    if (!is_immediate(operand)) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, operand), "TRAPcc operand must be an immediate #n");
        // After an error the form without an operand is emitted. Form 2 or 3 would announce an
        // immediate that does not follow, and the next instruction would be read as data.
        emit(call, static_cast<std::uint16_t>(base | 4));
        return;
    }
    const std::optional<OpSize> size = call.statement.size;
    if (size && size != OpSize::Word && size != OpSize::Long) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "TRAPcc with an operand takes .W or .L");
        emit(call, static_cast<std::uint16_t>(base | 4));
        return;
    }
    // An operand without a written size takes the word form.
    const bool long_form = size == OpSize::Long;
    emit(call, static_cast<std::uint16_t>(base | (long_form ? 3 : 2)));
    const std::uint32_t field = section_offset(call.dest.sections);
    const std::uint32_t value = relocatable_immediate(call, operand, field, long_form ? 4 : 2);
    // The width written must match the form in the opcode, because the CPU uses that form to find
    // the next instruction.
    if (long_form) {
        emit_long(call.dest.sections, value);
    } else {
        emit(call, static_cast<std::uint16_t>(value));
    }
}

void encode_callm(const EncodeCall& call, std::uint16_t opcode) {
    if (!require_operands_counted(call, 2)) {
        return;
    }
    if (!is_immediate(call.operand(0))) {
        // There is no return here: a first operand that is no immediate gives a count of 0 below,
        // and the words are still emitted.
        report_immediate_expected(call, call.operand(0));
    }
    const std::uint64_t count =
        static_cast<std::uint64_t>(immediate_integer(call, call.operand(0)).value_or(0));
    const Operand& address = call.operand(1);
    const EaField field = ea_field(call, address, ea_mode::control);
    emit(call, static_cast<std::uint16_t>(opcode | field.bits()));
    // The argument count fills the low byte of the extension word, and the high byte is zero.
    emit(call, static_cast<std::uint16_t>(count & 0xFF));
    emit_extension(call, address);
}

// Returning true means the word was dealt with here, even if the encoder reported an error, so the
// caller must not try another encoder. Otherwise the result is that of encode_movec_group.
bool encode_020_statement(const InstructionStatement& statement, const MnemonicRow& word,
                          const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                          std::string_view file) {
    const EncodeCall call{statement, dest, context, sink, file};
    const m68k::InstructionForm* form = own_class_form(word);
    // TRAPcc is tested ahead of the flag check, so it is taken whether or not its row carries the
    // flag. Its encoder needs the condition from the row rather than the opcode.
    if (form != nullptr && form->value == m68k::InstructionClass::Trapcc) {
        encode_trapcc(call, m68k::condition_field(*form));
        return true;
    }
    // The rest of this level's words are marked in their rows; the others
    // (MOVEC, MOVES, RTD, BKPT) go on to the group below.
    if (form == nullptr || !form->has(m68k::form_flag::upper_chain)) {
        return encode_movec_group(statement, word, dest, context, sink, file);
    }
    const std::uint16_t opcode = form->opcode;
    const bool long_size = statement.size == OpSize::Long;
    using enum m68k::InstructionClass;
    switch (form->value) {
    case Cas: encode_cas(call, opcode); return true;
    case Cas2: encode_cas2(call, opcode); return true;
    case Rtm: encode_rtm(call, opcode); return true;
    case Ext: encode_extb(call, opcode); return true;
    case Cmp2:
        // Both mnemonics arrive under this one class, so the row's spelling decides which one is
        // meant.
        encode_chk2_cmp2(call, opcode, form->spelling.starts_with(chk_spelling));
        return true;
    // The word sizes of these are the 68000's.
    case Divs:
    case Divu:
        if (!long_size) {
            // Leaves the switch, not the function: a multiply or divide that is not .L goes on to
            // encode_movec_group at the end.
            break;
        }
        encode_long_divide(call, form->value == Divs, true);
        return true;
    case Muls:
    case Mulu:
        if (!long_size) {
            break;
        }
        encode_long_multiply(call, form->value == Muls);
        return true;
    // These rows get `quad` false, so a register pair keeps a 32-bit dividend. The statement's
    // size is not consulted, unlike for the Divs and Divu classes.
    case MulDivLong: encode_long_divide(call, signed_arithmetic(*form), false); return true;
    case Pack:
    case Unpk: encode_pack_unpk(call, opcode); return true;
    case Bfchg:
    case Bfclr:
    case Bfset:
    case Bftst: encode_bitfield_op(call, opcode, form->operands[0]); return true;
    case Bfexts:
    case Bfextu:
    case Bfffo: encode_bitfield_extract(call, opcode, form->operands[0]); return true;
    // The mode mask is taken from operand 1, because BFINS has its address second; the other
    // bit-field rows keep theirs at 0.
    case Bfins: encode_bfins(call, opcode, form->operands[1]); return true;
    case Callm: encode_callm(call, opcode); return true;
    default: break;
    }
    return encode_movec_group(statement, word, dest, context, sink, file);
}

} // namespace asm_core
