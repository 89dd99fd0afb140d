// The 68000 level of the record-driven entries. The register-only and
// simple forms are encoded from the record: its class, its two
// pre-classified operands (registers stand for themselves, every other form
// is read from the statement's operand) and its size. The other classes go
// through the 68000 statement encoder on a view of the record's statement.
// A shape the statement path would encode differently, or would report, is
// handed back before anything is emitted or reported, so both paths give
// the same bytes and the same messages.

#include <algorithm>
#include <array>

#include "680x0/src/decode/fixed_words.hpp"
#include "680x0/src/decode/instruction_form_rows.hpp"
#include "asm-core/src/isa/m68000_encoder.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/mnemonic_folding.hpp"
#include "asm-core/src/isa/typed_entries.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/source/dialect_profile.hpp"

namespace asm_core {

namespace {

using m68k::InstructionClass;
using m68k::OpSize;

// The words the typed forms build on, each from its class's first row of
// the instruction table.
using m68k::form_rows_table::class_opcode;
constexpr std::uint16_t add_word = class_opcode(InstructionClass::Add);
constexpr std::uint16_t addi_word = class_opcode(InstructionClass::Addi);
constexpr std::uint16_t addq_word = class_opcode(InstructionClass::Addq);
constexpr std::uint16_t and_word = class_opcode(InstructionClass::And);
constexpr std::uint16_t andi_word = class_opcode(InstructionClass::Andi);
constexpr std::uint16_t clr_word = class_opcode(InstructionClass::Clr);
constexpr std::uint16_t cmp_word = class_opcode(InstructionClass::Cmp);
constexpr std::uint16_t cmpi_word = class_opcode(InstructionClass::Cmpi);
constexpr std::uint16_t eor_word = class_opcode(InstructionClass::Eor);
constexpr std::uint16_t eori_word = class_opcode(InstructionClass::Eori);
constexpr std::uint16_t exg_word = class_opcode(InstructionClass::Exg);
constexpr std::uint16_t ext_word = class_opcode(InstructionClass::Ext);
constexpr std::uint16_t lea_word = class_opcode(InstructionClass::Lea);
constexpr std::uint16_t movea_word = class_opcode(InstructionClass::Movea);
constexpr std::uint16_t moveq_word = class_opcode(InstructionClass::Moveq);
constexpr std::uint16_t neg_word = class_opcode(InstructionClass::Neg);
constexpr std::uint16_t negx_word = class_opcode(InstructionClass::Negx);
constexpr std::uint16_t not_word = class_opcode(InstructionClass::Not);
constexpr std::uint16_t or_word = class_opcode(InstructionClass::Or);
constexpr std::uint16_t ori_word = class_opcode(InstructionClass::Ori);
constexpr std::uint16_t pea_word = class_opcode(InstructionClass::Pea);
constexpr std::uint16_t sub_word = class_opcode(InstructionClass::Sub);
constexpr std::uint16_t subi_word = class_opcode(InstructionClass::Subi);
constexpr std::uint16_t subq_word = class_opcode(InstructionClass::Subq);
constexpr std::uint16_t swap_word = class_opcode(InstructionClass::Swap);
constexpr std::uint16_t tst_word = class_opcode(InstructionClass::Tst);
constexpr std::uint16_t unlk_word = class_opcode(InstructionClass::Unlk);

// The classes the typed pass builds from the record alone.
constexpr std::array record_only_classes = {
    InstructionClass::Move, InstructionClass::Movea, InstructionClass::Moveq, InstructionClass::Lea,
    InstructionClass::Pea, InstructionClass::Swap, InstructionClass::Exg, InstructionClass::Ext,
    InstructionClass::Unlk, InstructionClass::Add, InstructionClass::Addi, InstructionClass::Addq,
    InstructionClass::Sub, InstructionClass::Subi, InstructionClass::Subq, InstructionClass::And,
    InstructionClass::Andi, InstructionClass::Or, InstructionClass::Ori, InstructionClass::Eor,
    InstructionClass::Eori, InstructionClass::Not, InstructionClass::Neg, InstructionClass::Negx,
    InstructionClass::Clr, InstructionClass::Cmp, InstructionClass::Cmpi, InstructionClass::Tst,
    InstructionClass::Trap, InstructionClass::Stop, InstructionClass::Rts, InstructionClass::Rtr,
    InstructionClass::Rte, InstructionClass::Trapv, InstructionClass::Nop, InstructionClass::Reset,
    InstructionClass::Illegal,
};

// The spelling the statement path dispatches each record-only class on,
// by class; empty for the classes that take the view or are always handed
// back.
using ClassSpellings = std::array<std::string_view, m68k::instruction_class_count>;
constexpr ClassSpellings make_record_only_spellings() {
    ClassSpellings spellings{};
    for (InstructionClass value : record_only_classes) {
        spellings[static_cast<std::size_t>(value)] = m68k::form_rows_table::class_spelling(value);
    }
    return spellings;
}
constexpr ClassSpellings record_only_spellings = make_record_only_spellings();
static_assert(std::ranges::none_of(record_only_classes, [](InstructionClass value) {
    return record_only_spellings[static_cast<std::size_t>(value)].empty();
}));

constexpr std::string_view record_only_mnemonic(InstructionClass value) noexcept {
    return record_only_spellings[static_cast<std::size_t>(value)];
}

// The word of a record-only instruction that takes no operand.
std::optional<std::uint16_t> fixed_word(InstructionClass value) noexcept {
    if (record_only_mnemonic(value).empty()) return std::nullopt;
    return m68k::fixed_word_of(value);
}

// Forms whose checks only the statement path makes.
constexpr bool always_handed_back(InstructionClass value) noexcept {
    switch (value) {
    case InstructionClass::MoveUsp:
    case InstructionClass::Adda:
    case InstructionClass::Addx:
    case InstructionClass::Suba:
    case InstructionClass::Subx:
    case InstructionClass::Cmpa:
    case InstructionClass::Cmpm: return true;
    default: return false;
    }
}

// Statement operands the effective-address encoder treats alike on both
// paths; register lists, special and FPU registers, pairs and empty
// operands are left to the statement path.
bool addressing_operand(const Operand& operand) noexcept {
    switch (operand.kind()) {
    case OperandKind::Displacement:
    case OperandKind::Indexed:
    case OperandKind::BaseSuppressedIndexed:
    case OperandKind::MemoryIndirect:
    case OperandKind::MemoryIndirectPreIndexed:
    case OperandKind::PcDisplacement:
    case OperandKind::PcIndexed:
    case OperandKind::AbsoluteShort:
    case OperandKind::Absolute:
    case OperandKind::AbsoluteLong:
    case OperandKind::Immediate: return true;
    default: return false;
    }
}

// The record as the record-only forms read it.
struct TypedRecord {
    const IrInstruction& record;
    std::optional<OpSize> size;       // the size the statement path would use
    std::size_t operand_count = 0;    // of the statement, or the record's present ones

    const IrOperand& first() const { return record.operands[0]; }
    const IrOperand& second() const { return record.operands[1]; }
};

bool is_general(const IrOperand& operand) noexcept {
    return operand.kind == IrOperandKind::StatementOperand;
}
bool is_dn(const IrOperand& operand) noexcept {
    return operand.kind == IrOperandKind::DataRegister;
}
bool is_an(const IrOperand& operand) noexcept {
    return operand.kind == IrOperandKind::AddressRegister;
}
bool is_immediate_operand(const IrOperand& operand) noexcept {
    return is_general(operand) && operand.operand->kind() == OperandKind::Immediate;
}

// The mode bit and mode number of a register kind; none for other kinds.
struct TypedRegisterMode {
    EaModeMask bit;
    std::uint8_t mode;
};
std::optional<TypedRegisterMode> typed_register_mode(const IrOperand& operand) noexcept {
    switch (operand.kind) {
    case IrOperandKind::DataRegister: return TypedRegisterMode{ea_mode::data_register, 0};
    case IrOperandKind::AddressRegister: return TypedRegisterMode{ea_mode::address_register, 1};
    case IrOperandKind::Indirect: return TypedRegisterMode{ea_mode::indirect, 2};
    case IrOperandKind::PostIncrement: return TypedRegisterMode{ea_mode::post_increment, 3};
    case IrOperandKind::PreDecrement: return TypedRegisterMode{ea_mode::pre_decrement, 4};
    default: return std::nullopt;
    }
}

// Whether the operand can stand where `mask` allows: a register form the
// mask refuses is the statement path's to report, and so is any operand
// that is neither a register form nor an addressing operand.
bool typed_fits(const IrOperand& operand, EaModeMask mask) noexcept {
    if (const std::optional<TypedRegisterMode> mode = typed_register_mode(operand)) {
        return (mask & mode->bit) != 0;
    }
    if (!is_general(operand) || !addressing_operand(*operand.operand)) return false;
    // An immediate or PC-relative operand the position refuses is the
    // statement path's to report: an error, or a warning where a later CPU
    // has the mode.
    switch (operand.operand->kind()) {
    case OperandKind::Immediate: return (mask & ea_mode::immediate) != 0;
    case OperandKind::PcDisplacement: return (mask & ea_mode::pc_displacement) != 0;
    case OperandKind::PcIndexed: return (mask & ea_mode::pc_indexed) != 0;
    default: return true;
    }
}

// The EA field; a statement operand goes through the mode check and its
// marks, exactly as on the statement path.
EaField typed_ea_field(const EncodeCall& call, const IrOperand& operand, EaModeMask mask) {
    if (const std::optional<TypedRegisterMode> mode = typed_register_mode(operand)) {
        return {mode->mode, operand.reg};
    }
    return ea_field(call, *operand.operand, mask);
}

// The extension words of a statement operand; register forms have none.
// An immediate adds nothing here, as on the statement path.
void typed_extension(const EncodeCall& call, const IrOperand& operand) {
    if (is_general(operand)) {
        emit_extension(call, *operand.operand);
    }
}

// The same for a source operand whose immediate is written at `size`.
void typed_source_extension(const EncodeCall& call, const IrOperand& operand, OpSize size) {
    if (is_general(operand)) {
        emit_source_extension(call, *operand.operand, size);
    }
}

std::uint16_t size_bits(OpSize size) noexcept {
    switch (size) {
    case OpSize::Byte: return 0x00;
    case OpSize::Long: return 0x80;
    default: return 0x40;
    }
}

std::uint16_t with_register(std::uint16_t opcode, std::uint8_t reg, unsigned shift = 0) {
    return static_cast<std::uint16_t>(opcode | reg << shift);
}

// The integer of an immediate operand.
std::optional<std::int64_t> typed_immediate(const EncodeCall& call, const IrOperand& operand) {
    return is_immediate_operand(operand) ? immediate_integer(call, *operand.operand) : std::nullopt;
}

// Its low 16 bits; 0 when it is not an integer.
std::uint16_t immediate_word(const EncodeCall& call, const IrOperand& operand) {
    const std::optional<std::int64_t> value = typed_immediate(call, operand);
    return value ? static_cast<std::uint16_t>(static_cast<std::uint64_t>(*value)) : 0;
}

constexpr TypedAnswer handed_back = TypedAnswer::HandedBack;

TypedAnswer typed_encoded(const EncodeCall& call, std::uint16_t word) {
    emit(call, word);
    return TypedAnswer::Encoded;
}

// MOVE and MOVEA from a register or memory source (an immediate source
// keeps its statement-path forms).
TypedAnswer typed_move(const EncodeCall& call, const TypedRecord& typed, bool movea) {
    const IrOperand& source = typed.first();
    const IrOperand& destination = typed.second();
    if (!typed.size || is_immediate_operand(source) || call.dest.settings.gst_link_form != 0) {
        return handed_back;
    }
    const OpSize size = *typed.size;
    if (is_an(destination)) {
        if (size == OpSize::Byte || !typed_fits(source, ea_mode::all)) return handed_back;
        const EaField field = typed_ea_field(call, source, ea_mode::all);
        // MOVEA's row gives the word form; the long form has 10 in 13-12.
        const std::uint16_t word = size == OpSize::Word ? movea_word : movea_word ^ 0x1000;
        emit(call, static_cast<std::uint16_t>(word | destination.reg << 9 | field.bits()));
        typed_source_extension(call, source, size);
        return TypedAnswer::Encoded;
    }
    const EaModeMask source_mask = size == OpSize::Byte ? ea_mode::data : ea_mode::all;
    if (movea || !typed_fits(source, source_mask) ||
        !typed_fits(destination, ea_mode::data_alterable)) {
        return handed_back;
    }
    const std::uint16_t size_field = size == OpSize::Byte   ? 0x1000
                                     : size == OpSize::Long ? 0x2000
                                                            : 0x3000;
    const EaField source_field = typed_ea_field(call, source, source_mask);
    const EaField destination_field = typed_ea_field(call, destination, ea_mode::data_alterable);
    emit(call, static_cast<std::uint16_t>(size_field | destination_field.reg << 9 |
                                          destination_field.mode << 6 | source_field.bits()));
    typed_source_extension(call, source, size);
    typed_extension(call, destination);
    return TypedAnswer::Encoded;
}

// LEA and PEA over a control operand; LEA d(An),An with d in 1..8 as
// ADDQ.W when the size optimisations ask for it.
TypedAnswer typed_lea_pea(const EncodeCall& call, const TypedRecord& typed, bool lea) {
    const IrOperand& source = typed.first();
    if (!typed_fits(source, ea_mode::control) || (lea && !is_an(typed.second()))) {
        return handed_back;
    }
    if (!lea) {
        const EaField field = typed_ea_field(call, source, ea_mode::control);
        emit(call, static_cast<std::uint16_t>(pea_word | field.bits()));
        typed_extension(call, source);
        return TypedAnswer::Encoded;
    }
    const std::uint8_t an = typed.second().reg;
    if (call.size_opt(SizeOpt::LeaToQuick) || call.size_opt(SizeOpt::LeaToQuickDevpac)) {
        const auto* d16 = is_general(source) ? operand_payload<DisplacementOperand>(*source.operand)
                                             : nullptr;
        if (d16 != nullptr && source.operand->base_reg == an) {
            const ExprValue value = evaluate_operand_value(d16->disp, call.context);
            if (value.is_int() && value.int_value >= 1 && value.int_value <= 8) {
                return typed_encoded(
                    call, static_cast<std::uint16_t>(0x5048 | (value.int_value & 7) << 9 | an));
            }
        }
    }
    const EaField field = typed_ea_field(call, source, ea_mode::control);
    emit(call, static_cast<std::uint16_t>(lea_word | an << 9 | field.bits()));
    typed_extension(call, source);
    return TypedAnswer::Encoded;
}

// ADD, SUB, AND, OR and CMP between a data register and another operand;
// `register_to_memory` is the Dn,<ea> form (not CMP). The source masks
// follow the statement path: data for AND and OR and for byte sizes.
TypedAnswer typed_register_arith(const EncodeCall& call, const TypedRecord& typed,
                                 std::uint16_t base, bool data_source, bool register_to_memory) {
    const IrOperand& source = typed.first();
    const IrOperand& destination = typed.second();
    if (!typed.size || is_immediate_operand(source) || is_an(destination)) return handed_back;
    const OpSize size = *typed.size;
    const std::uint16_t size_field = size_bits(size);
    if (register_to_memory && is_dn(source) && !is_dn(destination)) {
        if (!typed_fits(destination, ea_mode::alterable_memory)) return handed_back;
        const EaField field = typed_ea_field(call, destination, ea_mode::alterable_memory);
        emit(call, static_cast<std::uint16_t>(base | 0x100 | source.reg << 9 | size_field |
                                              field.bits()));
        typed_extension(call, destination);
        return TypedAnswer::Encoded;
    }
    const EaModeMask mask = data_source || size == OpSize::Byte ? ea_mode::data : ea_mode::all;
    if (!is_dn(destination) || !typed_fits(source, mask)) return handed_back;
    const EaField field = typed_ea_field(call, source, mask);
    emit(call, static_cast<std::uint16_t>(base | destination.reg << 9 | size_field | field.bits()));
    typed_extension(call, source);
    return TypedAnswer::Encoded;
}

// ORI, ANDI, SUBI, ADDI, EORI and CMPI: ORI, ANDI and EORI also to CCR
// and SR.
TypedAnswer typed_immediate_op(const EncodeCall& call, const TypedRecord& typed,
                               std::uint16_t opcode) {
    const IrOperand& source = typed.first();
    const IrOperand& destination = typed.second();
    if (!is_immediate_operand(source)) return handed_back;
    const bool status_form = opcode == ori_word || opcode == andi_word || opcode == eori_word;
    if (destination.kind == IrOperandKind::StatusRegister ||
        destination.kind == IrOperandKind::ConditionCodes) {
        // A value that is not a constant takes the statement path's relocation.
        if (!status_form || !typed_immediate(call, source)) return handed_back;
        const std::uint16_t value = immediate_word(call, source);
        emit(call, static_cast<std::uint16_t>(
                       opcode | (destination.kind == IrOperandKind::StatusRegister ? 0x7C : 0x3C)));
        return typed_encoded(call, value);
    }
    const EaModeMask mask = opcode == cmpi_word && call.cpu_020_up()
                                ? ea_mode::data_alterable | ea_mode::pc_displacement |
                                      ea_mode::pc_indexed
                                : ea_mode::data_alterable;
    if (!typed.size || !typed_fits(destination, mask)) return handed_back;
    const EaField field = typed_ea_field(call, destination, mask);
    emit(call, static_cast<std::uint16_t>(opcode | size_bits(*typed.size) | field.bits()));
    emit_immediate_value(call, *source.operand, *typed.size);
    typed_extension(call, destination);
    return TypedAnswer::Encoded;
}

// One operand at a standard size over a data-alterable operand (NOT, NEG,
// NEGX, CLR) or a tested one (TST, whose immediate is written at the size).
TypedAnswer typed_single(const EncodeCall& call, const TypedRecord& typed, std::uint16_t opcode,
                         EaModeMask mask, bool tested = false) {
    const IrOperand& operand = typed.first();
    if (!typed.size || !typed_fits(operand, mask)) return handed_back;
    const EaField field = typed_ea_field(call, operand, mask);
    emit(call, static_cast<std::uint16_t>(opcode | size_bits(*typed.size) | field.bits()));
    if (tested) {
        typed_source_extension(call, operand, *typed.size);
    } else {
        typed_extension(call, operand);
    }
    return TypedAnswer::Encoded;
}

TypedAnswer typed_eor(const EncodeCall& call, const TypedRecord& typed) {
    const IrOperand& source = typed.first();
    const IrOperand& destination = typed.second();
    if (!typed.size || !typed_fits(destination, ea_mode::data_alterable)) return handed_back;
    const OpSize size = *typed.size;
    if (is_immediate_operand(source)) {
        const EaField field = typed_ea_field(call, destination, ea_mode::data_alterable);
        emit(call, static_cast<std::uint16_t>(eori_word | size_bits(size) | field.bits()));
        emit_immediate_value(call, *source.operand, size);
        typed_extension(call, destination);
        return TypedAnswer::Encoded;
    }
    if (!is_dn(source)) return handed_back;
    const EaField field = typed_ea_field(call, destination, ea_mode::data_alterable);
    emit(call,
         static_cast<std::uint16_t>(eor_word | source.reg << 9 | size_bits(size) | field.bits()));
    typed_extension(call, destination);
    return TypedAnswer::Encoded;
}

// ADDQ and SUBQ with a count of 1 to 8; other counts are reported by the
// statement path.
TypedAnswer typed_quick(const EncodeCall& call, const TypedRecord& typed, bool subtract) {
    const IrOperand& destination = typed.second();
    const std::optional<std::int64_t> count = typed_immediate(call, typed.first());
    constexpr EaModeMask mask = ea_mode::data_alterable | ea_mode::address_register;
    if (!typed.size || !count || *count < 1 || *count > 8 || !typed_fits(destination, mask) ||
        (is_an(destination) && typed.size == OpSize::Byte)) {
        return handed_back;
    }
    const EaField field = typed_ea_field(call, destination, mask);
    emit(call, static_cast<std::uint16_t>((subtract ? subq_word : addq_word) | (*count & 7) << 9 |
                                          size_bits(*typed.size) | field.bits()));
    typed_extension(call, destination);
    return TypedAnswer::Encoded;
}

TypedAnswer typed_exg(const EncodeCall& call, const TypedRecord& typed) {
    IrOperand x = typed.first();
    IrOperand y = typed.second();
    if (!(is_dn(x) || is_an(x)) || !(is_dn(y) || is_an(y))) return handed_back;
    if (is_an(x) && is_dn(y)) std::swap(x, y);
    const std::uint16_t opmode = is_dn(x) && is_dn(y)   ? exg_word
                                 : is_an(x) && is_an(y) ? 0xC148
                                                        : 0xC188;
    return typed_encoded(call, static_cast<std::uint16_t>(opmode | x.reg << 9 | y.reg));
}

// The record-only forms.
TypedAnswer encode_from_record(const EncodeCall& call, const TypedRecord& typed) {
    const IrOperand& first = typed.first();
    const IrOperand& second = typed.second();
    const std::optional<OpSize> size = typed.size;
    switch (typed.record.instruction_class) {
    case InstructionClass::Move: return typed_move(call, typed, false);
    case InstructionClass::Movea: return typed_move(call, typed, true);
    case InstructionClass::Moveq: {
        const std::optional<std::int64_t> value = typed_immediate(call, first);
        if (!is_dn(second) || !value || *value < -128 || *value > 127) return handed_back;
        return typed_encoded(call, static_cast<std::uint16_t>(
                                       moveq_word | second.reg << 9 |
                                       (static_cast<std::uint64_t>(*value) & 0xFF)));
    }
    case InstructionClass::Lea: return typed_lea_pea(call, typed, true);
    case InstructionClass::Pea: return typed_lea_pea(call, typed, false);
    case InstructionClass::Swap:
        return is_dn(first) ? typed_encoded(call, with_register(swap_word, first.reg))
                            : handed_back;
    case InstructionClass::Unlk:
        return is_an(first) ? typed_encoded(call, with_register(unlk_word, first.reg))
                            : handed_back;
    case InstructionClass::Exg: return typed_exg(call, typed);
    case InstructionClass::Ext:
        if (!is_dn(first) || size == OpSize::Byte) return handed_back;
        return typed_encoded(call,
                             with_register(ext_word | (size == OpSize::Long ? 0x40 : 0),
                                           first.reg));
    case InstructionClass::Add: return typed_register_arith(call, typed, add_word, false, true);
    case InstructionClass::Sub: return typed_register_arith(call, typed, sub_word, false, true);
    case InstructionClass::And: return typed_register_arith(call, typed, and_word, true, true);
    case InstructionClass::Or: return typed_register_arith(call, typed, or_word, true, true);
    case InstructionClass::Cmp:
        if (first.kind == IrOperandKind::PostIncrement &&
            second.kind == IrOperandKind::PostIncrement) {
            return handed_back;  // CMPM
        }
        return typed_register_arith(call, typed, cmp_word, false, false);
    case InstructionClass::Eor: return typed_eor(call, typed);
    case InstructionClass::Ori: return typed_immediate_op(call, typed, ori_word);
    case InstructionClass::Andi: return typed_immediate_op(call, typed, andi_word);
    case InstructionClass::Subi: return typed_immediate_op(call, typed, subi_word);
    case InstructionClass::Addi: return typed_immediate_op(call, typed, addi_word);
    case InstructionClass::Eori: return typed_immediate_op(call, typed, eori_word);
    case InstructionClass::Cmpi: return typed_immediate_op(call, typed, cmpi_word);
    case InstructionClass::Addq: return typed_quick(call, typed, false);
    case InstructionClass::Subq: return typed_quick(call, typed, true);
    case InstructionClass::Not: return typed_single(call, typed, not_word, ea_mode::data_alterable);
    case InstructionClass::Neg: return typed_single(call, typed, neg_word, ea_mode::data_alterable);
    case InstructionClass::Negx:
        return typed_single(call, typed, negx_word, ea_mode::data_alterable);
    case InstructionClass::Clr:
        if (is_an(first)) return handed_back;
        if (size == OpSize::Long && call.size_opt(SizeOpt::ClrToMoveq) && is_dn(first)) {
            return typed_encoded(call, with_register(moveq_word, first.reg, 9));
        }
        return typed_single(call, typed, clr_word, ea_mode::data_alterable);
    case InstructionClass::Tst:
        if (is_an(first)) return handed_back;
        return typed_single(call, typed, tst_word,
                            call.cpu_020_up() ? ea_mode::data : ea_mode::data_alterable, true);
    case InstructionClass::Trap: {
        const std::optional<std::int64_t> vector = typed_immediate(call, first);
        if (!vector || *vector < 0 || *vector > 15) return handed_back;
        return typed_encoded(call, static_cast<std::uint16_t>(m68k::fixed_word::trap | *vector));
    }
    case InstructionClass::Stop: {
        if (!is_immediate_operand(first) || !typed_immediate(call, first)) return handed_back;
        const std::uint16_t value = immediate_word(call, first);
        emit(call, m68k::fixed_word::stop);
        return typed_encoded(call, value);
    }
    default: break;
    }
    if (const std::optional<std::uint16_t> word = fixed_word(typed.record.instruction_class)) {
        return typed_encoded(call, *word);
    }
    return handed_back;
}

// Operands each record-only class reads.
std::size_t operands_read(InstructionClass value) noexcept {
    switch (value) {
    case InstructionClass::Swap:
    case InstructionClass::Unlk:
    case InstructionClass::Ext:
    case InstructionClass::Pea:
    case InstructionClass::Not:
    case InstructionClass::Neg:
    case InstructionClass::Negx:
    case InstructionClass::Clr:
    case InstructionClass::Tst:
    case InstructionClass::Trap:
    case InstructionClass::Stop: return 1;
    default: return fixed_word(value) ? 0 : 2;
    }
}

// MOVE, ADD, SUB and CMP from an immediate: their quick, address-register
// and immediate-instruction forms are the statement encoder's choice, made
// on a view of the statement rather than by the whole statement path.
bool immediate_arithmetic(const IrInstruction& record) noexcept {
    switch (record.instruction_class) {
    case InstructionClass::Move:
    case InstructionClass::Movea:
    case InstructionClass::Add:
    case InstructionClass::Sub:
    case InstructionClass::Cmp: return is_immediate_operand(record.operands[0]);
    default: return false;
    }
}

// The size and operand count the statement path would see; none when it
// would read the record's statement as another instruction, or with
// operands it drops or reports.
std::optional<TypedRecord> typed_record(const IrInstruction& record, const EncodeTarget& dest,
                                        std::string_view canonical) {
    TypedRecord typed{record, record.size, 0};
    const std::size_t wanted = operands_read(record.instruction_class);
    if (record.statement == nullptr) {
        typed.operand_count = static_cast<std::size_t>(
            std::ranges::count_if(record.operands, [](const IrOperand& operand) {
                return operand.present();
            }));
        return typed.operand_count == wanted || wanted == 0 ? std::optional(typed) : std::nullopt;
    }
    const auto* fields = body_payload<InstructionBody>(record.statement->body);
    if (fields == nullptr) return std::nullopt;
    // Spellings are compared as keys of their upper-case bytes; the
    // canonical spellings are all short enough to have one.
    const std::uint64_t key = upper_mnemonic_key(fields->mnemonic);
    typed.size = fields->size();
    if (const std::optional<FoldedMnemonic> form = fold_suffixed_key(key)) {
        if (dest.settings.dialect != Dialect::Gas || fields->size()) return std::nullopt;
        if (form->base != canonical) return std::nullopt;
        typed.size = form->size;
    } else if (key != mnemonic_key(canonical)) {
        return std::nullopt;
    }
    if (typed.size && *typed.size != OpSize::Byte && *typed.size != OpSize::Word &&
        *typed.size != OpSize::Long) {
        return std::nullopt;
    }
    typed.operand_count = fields->operands.size();
    if (wanted != 0 && typed.operand_count != wanted) return std::nullopt;
    return typed;
}

}  // namespace

namespace {

// One entry per class number, asked once per instruction of the final pass.
constexpr std::array<bool, m68k::instruction_class_count> statement_read_classes = [] {
    std::array<bool, m68k::instruction_class_count> classes{};
    for (unsigned number = 0; number <= static_cast<unsigned>(InstructionClass::Illegal);
         ++number) {
        const auto value = static_cast<InstructionClass>(number);
        const bool record_only = std::ranges::find(record_only_classes, value) !=
                                 record_only_classes.end();
        classes[number] = !always_handed_back(value) && !record_only;
    }
    return classes;
}();

}  // namespace

bool m68000_reads_statement(InstructionClass value) noexcept {
    const auto number = static_cast<std::size_t>(value);
    return number < statement_read_classes.size() && statement_read_classes[number];
}

bool m68000_takes_statement_view(InstructionClass value, const InstructionStatement& line) noexcept {
    if (m68000_reads_statement(value)) {
        return true;
    }
    // As immediate_arithmetic answers for the record made from the line: a
    // first operand that is an immediate lowers to itself.
    switch (value) {
    case InstructionClass::Move:
    case InstructionClass::Movea:
    case InstructionClass::Add:
    case InstructionClass::Sub:
    case InstructionClass::Cmp:
        return !line.operands.empty() && line.operands[0].kind() == OperandKind::Immediate;
    default: return false;
    }
}

TypedAnswer encode_m68000_typed(const IrInstruction& record, const EncodeTarget& dest,
                                EvalContext& context, Diagnostics& sink, std::string_view file) {
    const InstructionClass value = record.instruction_class;
    if (static_cast<unsigned>(value) > static_cast<unsigned>(InstructionClass::Illegal) ||
        always_handed_back(value)) {
        return TypedAnswer::HandedBack;
    }
    const std::string_view canonical = record_only_mnemonic(value);
    if (canonical.empty()) {
        // The view reads the statement alone.
        return encode_typed_view(encode_m68000_keyed, record, dest, context, sink, file);
    }
    std::optional<IrInstruction> storage;
    const IrInstruction& full = completed_record(record, storage);
    if (immediate_arithmetic(full)) {
        return encode_typed_view(encode_m68000_keyed, full, dest, context, sink, file);
    }
    const std::optional<TypedRecord> typed = typed_record(full, dest, canonical);
    if (!typed) return TypedAnswer::HandedBack;
    // The encoders' reports name the statement's span.
    InstructionStatement spans;
    spans.mnemonic = canonical;
    spans.size = typed->size;
    spans.start = record.span_start;
    spans.end = record.span_end;
    const EncodeCall call{spans, dest, context, sink, file};
    return encode_from_record(call, *typed);
}

}  // namespace asm_core
