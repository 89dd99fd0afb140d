// The 68000 dispatch: one mnemonic to its inline encoding or its family
// encoder.

#include "asm-core/src/isa/immediate_fields.hpp"
#include "asm-core/src/isa/m68000_encoder.hpp"

#include <array>

#include <fmt/format.h>

#include "680x0/src/decode/fixed_words.hpp"
#include "asm-core/src/isa/branch_encoder.hpp"
#include "asm-core/src/isa/mnemonic_folding.hpp"
#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/isa/reloc_symbols.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/source/dialect_profile.hpp"

namespace asm_core {

using m68k::OpSize;

namespace {

constexpr auto dbcc_mnemonics = mnemonic_keys<22>({
    "DBT",  "DBF",  "DBRA", "DBHI", "DBLS", "DBCC", "DBHS", "DBCS", "DBLO", "DBNE", "DBEQ",
    "DBVC", "DBVS", "DBPL", "DBMI", "DBGE", "DBLT", "DBGT", "DBLE", "DBZE", "DBNZ", "DBZ"});

struct ShiftMnemonic {
    std::uint64_t key;
    std::uint8_t type;
    bool left;
};

constexpr std::array<ShiftMnemonic, 8> shift_mnemonics{{
    {mnemonic_literal("ASL"), 0, true},
    {mnemonic_literal("ASR"), 0, false},
    {mnemonic_literal("LSL"), 1, true},
    {mnemonic_literal("LSR"), 1, false},
    {mnemonic_literal("ROXL"), 2, true},
    {mnemonic_literal("ROXR"), 2, false},
    {mnemonic_literal("ROL"), 3, true},
    {mnemonic_literal("ROR"), 3, false},
}};

struct NamedOpcode {
    std::uint64_t key;
    std::uint16_t opcode;
};

constexpr std::array<NamedOpcode, 6> immediate_family{{
    {mnemonic_literal("ORI"), 0x0000},
    {mnemonic_literal("ANDI"), 0x0200},
    {mnemonic_literal("SUBI"), 0x0400},
    {mnemonic_literal("ADDI"), 0x0600},
    {mnemonic_literal("EORI"), 0x0A00},
    {mnemonic_literal("CMPI"), 0x0C00},
}};

constexpr std::array<NamedOpcode, 4> multiply_family{{
    {mnemonic_literal("MULU"), 0xC0C0},
    {mnemonic_literal("MULS"), 0xC1C0},
    {mnemonic_literal("DIVU"), 0x80C0},
    {mnemonic_literal("DIVS"), 0x81C0},
}};

constexpr std::array<NamedOpcode, 4> bit_family{{
    {mnemonic_literal("BTST"), 0},
    {mnemonic_literal("BCHG"), 1},
    {mnemonic_literal("BCLR"), 2},
    {mnemonic_literal("BSET"), 3},
}};

template <std::size_t N>
bool in_list(const std::array<std::uint64_t, N>& list, std::uint64_t key) {
    for (std::uint64_t entry : list) {
        if (entry == key) {
            return true;
        }
    }
    return false;
}

template <std::size_t N>
const NamedOpcode* find_named(const std::array<NamedOpcode, N>& list, std::uint64_t key) {
    for (const NamedOpcode& entry : list) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

std::string_view cpu_short_name(m68k::CpuKind cpu) {
    return m68k::cpu_kind_name(cpu);
}

// CLR: MOVEQ #0 for a long Dn, SUBA.L for An, else the plain form.
void encode_clr(const EncodeCall& call) {
    const Operand& operand = call.operand(0);
    if (call.statement.size == OpSize::Long && call.size_opt(SizeOpt::ClrToMoveq) &&
        is_data_register(operand)) {
        emit(call, static_cast<std::uint16_t>(0x7000 | data_register_number(operand) << 9));
        return;
    }
    if (is_address_register(operand)) {
        if (call.statement.size == OpSize::Byte) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   statement_span(call), "cannot use '.b' with an address register");
            return;
        }
        if (call.statement.size && *call.statement.size != OpSize::Word &&
            *call.statement.size != OpSize::Long) {
            standard_size(call);
        }
        // SUBA.W would subtract the sign-extended low word from the whole
        // register: only SUBA.L clears it.
        const std::uint8_t an = address_register_number(operand);
        emit(call, static_cast<std::uint16_t>(0x91C8 | an << 9 | an));
        if (!dialect_statement_profile(call.dest.settings.dialect).quiet_clr_an) {
            report(call.sink, ReportLevel::ByCategory, WarningCategory::CpuAvailability,
                   {call.file, call.statement.start, call.statement.end},
                   fmt::format("CLR An is not valid on {} (synthesized as SUBA.L "
                               "An,An)",
                               cpu_short_name(call.cpu())));
        }
        return;
    }
    const std::uint16_t size_field = standard_size_field(call);
    EaField field = ea_field(call, operand, ea_mode::data_alterable);
    emit(call, static_cast<std::uint16_t>(0x4200 | size_field | field.bits()));
    emit_extension(call, operand);
}

void encode_tst(const EncodeCall& call) {
    const Operand& operand = call.operand(0);
    if (is_address_register(operand)) {
        if (call.statement.size == OpSize::Byte) {
            report(call.sink, ReportLevel::Error, WarningCategory::IllegalEa, statement_span(call),
                   "TST.B An is not encodable on any 680x0: the address-register "
                   "form is word/long only (write TST.W An or TST.L An)");
            return;
        }
        const std::uint16_t size_field = standard_size_field(call);
        if (!call.cpu_020_up() && call.cpu() != m68k::CpuKind::ColdFire) {
            report(call.sink, ReportLevel::ByCategory, WarningCategory::CpuAvailability,
                   statement_span(call),
                   "TST An is not valid on 68000 (use TST on a Dn after "
                   "MOVEA, or compare against 0)");
        }
        emit(call, static_cast<std::uint16_t>(0x4A00 | size_field | 0x0008 |
                                              address_register_number(operand)));
        return;
    }
    const OpSize size = standard_size(call);
    const std::uint16_t size_field = size == OpSize::Byte ? 0x00 : size == OpSize::Long ? 0x80 : 0x40;
    EaField field = ea_field_from_68020(call, operand, ea_mode::data_alterable, ea_mode::data);
    emit(call, static_cast<std::uint16_t>(0x4A00 | size_field | field.bits()));
    emit_source_extension(call, operand, size);
}

void encode_moveq(const EncodeCall& call) {
    const Operand& source = call.operand(0);
    const std::uint8_t dn = require_data_register(call, call.operand(1));
    if (call.final_pass() && is_immediate(source)) {
        if (auto v = immediate_integer(call, source)) {
            if (*v < -128 || *v > 255) {
                report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                       {call.file, call.statement.start, call.statement.end},
                       fmt::format("MOVEQ immediate {} out of range (-128..255)", *v));
            } else if (*v > 127) {
                // Heritage sources load $80..$FF this way and mean the
                // sign-extended value: the bytes are kept, the warning is
                // given at every level, as a truncated immediate's is.
                report(call.sink, ReportLevel::Warning, WarningCategory::ImmediateRange,
                       {call.file, call.statement.start, call.statement.end},
                       fmt::format("MOVEQ immediate {} exceeds the signed 8-bit "
                                   "range (-128..127)",
                                   *v));
            }
        }
    }
    const std::uint32_t opcode_offset = section_offset(call.dest.sections);
    const std::uint32_t v = relocatable_immediate(call, source, opcode_offset + 1, 1);
    emit(call, static_cast<std::uint16_t>(0x7000 | dn << 9 | (v & 0xFF)));
}

void encode_line_trap(const EncodeCall& call, std::uint16_t base, std::string_view message) {
    const Operand& operand = call.operand(0);
    const Expr* expr = bare_expression(operand);
    if (expr == nullptr) {
        expr = immediate_expression(operand);
    }
    if (expr == nullptr) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               message);
        emit(call, base);
        return;
    }
    ExprValue value = evaluate_operand_value(*expr, call.context);
    const std::uint64_t bits = value.is_int() ? static_cast<std::uint64_t>(value.int_value) : 0;
    emit(call, static_cast<std::uint16_t>(base | (bits & 0x0FFF)));
}

void encode_trap(const EncodeCall& call) {
    const Operand& operand = call.operand(0);
    if (!is_immediate(operand)) {
        report(call.sink, ReportLevel::ByCategory, WarningCategory::EqurUnresolved,
               operand_span(call, operand), "expected immediate #n");
    }
    const std::optional<std::int64_t> v = constant_immediate(call, operand, 4, "TRAP");
    const std::uint32_t vector =
        v ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(*v)) : 0;
    if (v && (*v < 0 || *v > 15)) {
        if (call.final_pass()) {
            report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   {call.file, call.statement.start, call.statement.end},
                   fmt::format("TRAP vector {} out of range (0..15)", *v));
        }
        emit(call, m68k::fixed_word::trap);
        return;
    }
    emit(call, static_cast<std::uint16_t>(m68k::fixed_word::trap | (vector & 0xF)));
}

void encode_jump(const EncodeCall& call, bool is_jsr) {
    const Operand& operand = call.operand(0);
    const std::optional<ExprValue> target = jump_target_value(call, operand);
    // The branch and the effective-address code read the target again.
    std::optional<PinnedOperandValue> pinned;
    if (const Expr* expr = bare_expression(operand); target && expr != nullptr) {
        pinned.emplace(call.context, *expr, *target);
    }
    if (jump_target_fits_branch(call, target)) {
        encode_branch(call, is_jsr ? 1 : 0);
        if (!call.final_pass()) {
            mark_jump_slot(call.dest.sections, is_jsr);
        }
        return;
    }
    if (is_jsr && call.dest.settings.gst_link_form != 0 && encode_jsr_pcrel(call, operand)) {
        return;
    }
    const std::uint32_t start_offset = section_offset(call.dest.sections);
    EaField field = ea_field(call, operand, ea_mode::control);
    emit(call, static_cast<std::uint16_t>((is_jsr ? 0x4E80 : 0x4EC0) | field.bits()));
    emit_extension(call, operand);
    record_jump_sizing_slot(call, operand, target, start_offset, is_jsr);
}

// The upper-case spelling the dispatch was given as a key, for the few
// families that read it as text.
struct KeySpelling {
    std::array<char, 8> bytes{};
    std::size_t size = 0;

    explicit KeySpelling(std::uint64_t key) noexcept {
        while (size < bytes.size() && (key >> (8 * (7 - size)) & 0xFF) != 0) {
            bytes[size] = static_cast<char>(key >> (8 * (7 - size)) & 0xFF);
            ++size;
        }
    }
    std::string_view view() const noexcept { return {bytes.data(), size}; }
};

// `key` is the key of the upper-case mnemonic (after folding); 0 for a word
// of no two to eight bytes, which no case below takes.
bool dispatch_m68000(const EncodeCall& call, std::uint64_t key) {
    // Two to seven bytes: the eighth byte is clear and the second is not.
    if ((key & 0xFF) != 0 || (key >> 48 & 0xFF) == 0) {
        return false;
    }
    auto one = [&] { return require_operands_counted(call, 1); };
    auto two = [&] { return require_operands_counted(call, 2); };
    auto profile = [&] { return dialect_statement_profile(call.dest.settings.dialect); };
    auto fixed = [&](std::uint16_t word) {
        if (!refuses_stray_operands(call)) {
            emit(call, word);
        }
        return true;
    };

    switch (key) {
    case mnemonic_literal("NOP"): return fixed(m68k::fixed_word::nop);
    case mnemonic_literal("RTS"): return fixed(m68k::fixed_word::rts);
    case mnemonic_literal("RTR"): return fixed(m68k::fixed_word::rtr);
    case mnemonic_literal("RTE"): return fixed(m68k::fixed_word::rte);
    case mnemonic_literal("RESET"): return fixed(m68k::fixed_word::reset);
    case mnemonic_literal("TRAPV"): return fixed(m68k::fixed_word::trapv);
    case mnemonic_literal("ILLEGAL"): return fixed(m68k::fixed_word::illegal);
    case mnemonic_literal("STOP"): {
        if (!one()) return true;
        const Operand& operand = call.operand(0);
        emit(call, m68k::fixed_word::stop);
        const std::uint32_t field = section_offset(call.dest.sections);
        emit(call, static_cast<std::uint16_t>(relocatable_immediate(call, operand, field, 2)));
        return true;
    }
    case mnemonic_literal("TRAP"): {
        if (one()) encode_trap(call);
        return true;
    }
    case mnemonic_literal("SWAP"): {
        if (one()) emit(call, static_cast<std::uint16_t>(0x4840 | require_data_register(call, call.operand(0))));
        return true;
    }
    case mnemonic_literal("EXT"): {
        if (!one()) return true;
        const std::uint8_t dn = require_data_register(call, call.operand(0));
        const std::optional<OpSize> size = call.statement.size;
        if (size == OpSize::Long) {
            emit(call, static_cast<std::uint16_t>(0x48C0 | dn));
            return true;
        }
        if (size && *size != OpSize::Word) {
            report(call.sink, ReportLevel::Error, WarningCategory::NonstandardSize,
                   statement_span(call), "EXT needs .W or .L");
        }
        emit(call, static_cast<std::uint16_t>(0x4880 | dn));
        return true;
    }
    case mnemonic_literal("EXG"): {
        if (!two()) return true;
        ClassifiedRegister x = classify_register_operand(call, call.operand(0));
        ClassifiedRegister y = classify_register_operand(call, call.operand(1));
        if (x.kind == RegisterClass::None || y.kind == RegisterClass::None) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   statement_span(call), "EXG requires two data or address registers");
            return true;
        }
        if (x.kind == RegisterClass::Address && y.kind == RegisterClass::Data) {
            std::swap(x, y);
        }
        std::uint16_t opmode = 0xC188;
        if (x.kind == RegisterClass::Data && y.kind == RegisterClass::Data) {
            opmode = 0xC140;
        } else if (x.kind == RegisterClass::Address && y.kind == RegisterClass::Address) {
            opmode = 0xC148;
        }
        emit(call, static_cast<std::uint16_t>(opmode | x.reg << 9 | y.reg));
        return true;
    }
    case mnemonic_literal("LEA"): {
        if (!two()) return true;
        const Operand& source = call.operand(0);
        const std::uint8_t an = require_address_register(call, call.operand(1));
        if (call.size_opt(SizeOpt::LeaToQuick) || call.size_opt(SizeOpt::LeaToQuickDevpac)) {
            const auto* d16 = operand_payload<DisplacementOperand>(source);
            if (d16 != nullptr && source.base_reg == an && is_address_register(call.operand(1))) {
                ExprValue value = evaluate_operand_value(d16->disp, call.context);
                if (value.is_int() && value.int_value >= 1 && value.int_value <= 8) {
                    emit(call, static_cast<std::uint16_t>(0x5048 | (value.int_value & 7) << 9 | an));
                    return true;
                }
            }
        }
        EaField field = ea_field(call, source, ea_mode::control);
        emit(call, static_cast<std::uint16_t>(0x41C0 | an << 9 | field.bits()));
        emit_extension(call, source);
        return true;
    }
    case mnemonic_literal("PEA"): {
        if (!one()) return true;
        EaField field = ea_field(call, call.operand(0), ea_mode::control);
        emit(call, static_cast<std::uint16_t>(0x4840 | field.bits()));
        emit_extension(call, call.operand(0));
        return true;
    }
    case mnemonic_literal("CLR"): {
        if (one()) encode_clr(call);
        return true;
    }
    case mnemonic_literal("NEG"):
    case mnemonic_literal("NOT"):
    case mnemonic_literal("NEGX"): {
        if (!one()) return true;
        const std::uint16_t base = key == mnemonic_literal("NEG")   ? 0x4400
                                   : key == mnemonic_literal("NOT") ? 0x4600
                                                                    : 0x4000;
        const std::uint16_t size_field = standard_size_field(call);
        EaField field = ea_field(call, call.operand(0), ea_mode::data_alterable);
        emit(call, static_cast<std::uint16_t>(base | size_field | field.bits()));
        emit_extension(call, call.operand(0));
        return true;
    }
    case mnemonic_literal("TST"): {
        if (one()) encode_tst(call);
        return true;
    }
    case mnemonic_literal("TAS"):
    case mnemonic_literal("NBCD"): {
        if (!one()) return true;
        EaField field = ea_field(call, call.operand(0), ea_mode::data_alterable);
        const std::uint16_t base = key == mnemonic_literal("TAS") ? 0x4AC0 : 0x4800;
        emit(call, static_cast<std::uint16_t>(base | field.bits()));
        emit_extension(call, call.operand(0));
        return true;
    }
    case mnemonic_literal("CHK"): {
        if (!two()) return true;
        const Operand& source = call.operand(0);
        const std::uint8_t dn = require_data_register(call, call.operand(1));
        const bool long_size = call.statement.size == OpSize::Long;
        EaField field = ea_field(call, source, ea_mode::data);
        emit(call, static_cast<std::uint16_t>(0x4100 | dn << 9 | (long_size ? 0 : 0x80) | field.bits()));
        emit_source_extension(call, source, long_size ? OpSize::Long : OpSize::Word);
        return true;
    }
    case mnemonic_literal("LINK"): {
        if (!two()) return true;
        const std::uint8_t an = require_address_register(call, call.operand(0));
        const bool long_size = call.statement.size == OpSize::Long;
        emit(call, static_cast<std::uint16_t>((long_size ? 0x4808 : 0x4E50) | an));
        emit_link_displacement(call, call.operand(1), long_size ? OpSize::Long : OpSize::Word);
        return true;
    }
    case mnemonic_literal("UNLK"): {
        if (one()) emit(call, static_cast<std::uint16_t>(0x4E58 | require_address_register(call, call.operand(0))));
        return true;
    }
    case mnemonic_literal("MOVEQ"): {
        if (two()) encode_moveq(call);
        return true;
    }
    case mnemonic_literal("MOVEA"): {
        if (!two()) return true;
        const Operand& source = call.operand(0);
        const Operand& destination = call.operand(1);
        OpSize size = call.statement.size.value_or(OpSize::Word);
        if (reject_byte_an_destination(call, destination, size, "MOVEA")) {
            return true;
        }
        if (size != OpSize::Word && size != OpSize::Long) {
            report(call.sink, ReportLevel::Error, WarningCategory::NonstandardSize,
                   statement_span(call), "MOVE size must be .B, .W, or .L");
            size = OpSize::Word;
        }
        const std::uint8_t an = require_address_register(call, destination);
        if (size == OpSize::Long && move_imm_to_lea_pcrel(call, source, an)) {
            return true;
        }
        EaField field = ea_field(call, source, ea_mode::all);
        emit(call, static_cast<std::uint16_t>(0x2040 | an << 9 | (size == OpSize::Word ? 0x1000 : 0) |
                                              field.bits()));
        emit_source_extension(call, source, size);
        return true;
    }
    case mnemonic_literal("LINEA"):
    case mnemonic_literal("ALINE"):
    case mnemonic_literal("LINE_A"): {
        if (one()) encode_line_trap(call, 0xA000, "line_a requires a numeric trap vector");
        return true;
    }
    case mnemonic_literal("LINEF"):
    case mnemonic_literal("FLINE"):
    case mnemonic_literal("LINE_F"): {
        if (one()) encode_line_trap(call, 0xF000, "line_f requires a numeric trap vector");
        return true;
    }
    case mnemonic_literal("VSYNC"): {
        for (std::uint16_t word : {0x3F3C, 0x0025, 0x4E4E, 0x548F}) {
            emit(call, word);
        }
        return true;
    }
    case mnemonic_literal("MOVE"): {
        encode_move(call);
        return true;
    }
    case mnemonic_literal("MOVEM"): {
        encode_movem(call,
                     profile().movem_single_move && call.size_opt(SizeOpt::MovemSingleToMove));
        return true;
    }
    case mnemonic_literal("MOVEP"): {
        encode_movep(call);
        return true;
    }
    case mnemonic_literal("ADD"):
    case mnemonic_literal("ADDA"): {
        encode_add_sub(call, 0xD000, profile().immediate_i_form);
        return true;
    }
    case mnemonic_literal("SUB"):
    case mnemonic_literal("SUBA"): {
        encode_add_sub(call, 0x9000, profile().immediate_i_form);
        return true;
    }
    case mnemonic_literal("AND"): {
        encode_and_or(call, 0xC000, profile().immediate_i_form);
        return true;
    }
    case mnemonic_literal("OR"): {
        encode_and_or(call, 0x8000, call.dest.settings.dialect == Dialect::Gas);
        return true;
    }
    case mnemonic_literal("EOR"): {
        encode_eor(call);
        return true;
    }
    case mnemonic_literal("ADDQ"):
    case mnemonic_literal("SUBQ"): {
        encode_addq_subq(call, key == mnemonic_literal("SUBQ"));
        return true;
    }
    case mnemonic_literal("ADDX"):
    case mnemonic_literal("SUBX"): {
        encode_addx_subx(call, key == mnemonic_literal("SUBX"));
        return true;
    }
    case mnemonic_literal("CMP"): {
        encode_cmp(call);
        return true;
    }
    case mnemonic_literal("CMPA"): {
        encode_cmpa(call);
        return true;
    }
    case mnemonic_literal("CMPM"): {
        encode_cmpm(call);
        return true;
    }
    case mnemonic_literal("ABCD"):
    case mnemonic_literal("SBCD"): {
        encode_bcd_pair(call, key == mnemonic_literal("ABCD") ? 0xC100 : 0x8100);
        return true;
    }
    case mnemonic_literal("JMP"):
    case mnemonic_literal("JSR"): {
        if (one()) encode_jump(call, key == mnemonic_literal("JSR"));
        return true;
    }
    default: break;
    }
    // The families below share no spelling with each other or with the
    // cases above, so their order only sets the cost: branches first.
    if (const std::optional<std::uint8_t> cc = branch_cc_for_key(key)) {
        encode_branch(call, *cc);
        return true;
    }
    if (const NamedOpcode* immediate = find_named(immediate_family, key)) {
        // CMPI reads its destination: the 68020 adds the PC-relative modes.
        const EaModeMask later = immediate->opcode == 0x0C00
                                     ? ea_mode::data_alterable | ea_mode::pc_displacement |
                                           ea_mode::pc_indexed
                                     : ea_mode::data_alterable;
        encode_immediate_op(call, immediate->opcode, ea_mode::data_alterable, later);
        return true;
    }
    if (const NamedOpcode* multiply = find_named(multiply_family, key)) {
        encode_mul_div(call, multiply->opcode);
        return true;
    }
    for (const ShiftMnemonic& shift : shift_mnemonics) {
        if (shift.key == key) {
            encode_shift_rotate(call, shift.type, shift.left);
            return true;
        }
    }
    if (const NamedOpcode* bit = find_named(bit_family, key)) {
        encode_bit_op(call, static_cast<std::uint8_t>(bit->opcode));
        return true;
    }
    const KeySpelling name(key);
    if (is_scc_mnemonic(name.view())) {
        encode_scc(call, name.view());
        return true;
    }
    if (in_list(dbcc_mnemonics, key)) {
        encode_dbcc(call, name.view());
        return true;
    }
    return false;
}

} // namespace

bool encode_m68000_statement(const InstructionStatement& statement, const EncodeTarget& dest,
                             EvalContext& context, Diagnostics& sink, std::string_view file) {
    return encode_m68000_keyed(statement, upper_mnemonic_key(statement.mnemonic), dest, context,
                               sink, file);
}

bool encode_m68000_keyed(const InstructionStatement& statement, std::uint64_t upper_key,
                         const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                         std::string_view file) {
    if (dest.settings.dialect == Dialect::Gas && !statement.size) {
        if (const std::optional<FoldedMnemonic> form = fold_suffixed_key(upper_key)) {
            InstructionStatement folded = statement;
            folded.size = form->size;
            return dispatch_m68000({folded, dest, context, sink, file}, mnemonic_key(form->base));
        }
    }
    return dispatch_m68000({statement, dest, context, sink, file}, upper_key);
}

} // namespace asm_core
