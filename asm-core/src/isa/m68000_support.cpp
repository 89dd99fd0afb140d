/*
 * Gives the instruction encoders their common steps: checking operands, reading register numbers
 * and immediates, building effective-address fields and appending words to the current section.
 * The EncodeCall passed along carries the statement, evaluation context, destination and report
 * sink, so the helpers share one view of the pass and the source. An encoder checks the operand
 * count first, then gets its fields, emits the opcode and last the extension words, since emission
 * appends in call order. A register or immediate helper that must deliver a number reports a wrong
 * operand and returns 0, so encoding can go on and the length stays the same between passes.
 */
#include "asm-core/src/isa/m68000_support.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "asm-core/src/eval/evaluator.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/field_relocation.hpp"
#include "asm-core/src/isa/immediate_fields.hpp"
#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/isa/reloc_symbols.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

using m68k::OpSize;

// Both an ordinary and a suppressed instruction body yield a view; any other body gives an empty
// result. The start and end come from the statement, so they may take in more than the
// instruction's own fields.
std::optional<InstructionStatement> instruction_statement_of(const Statement& statement) {
    const InstructionFields* fields = body_payload<InstructionBody>(statement.body);
    if (fields == nullptr) {
        fields = body_payload<SuppressedInstructionBody>(statement.body);
    }
    if (fields == nullptr) {
        return std::nullopt;
    }
    InstructionStatement view;
    view.mnemonic = fields->mnemonic;
    view.size = fields->size();
    view.operands = fields->operands;
    view.start = statement.start;
    view.end = statement.end;
    view.target_follows = fields->target_follows();
    return view;
}

m68k::CpuKind EncodeCall::cpu() const {
    return dest.settings.cpu;
}

// Works by exclusion: a processor kind added to the enum counts as 68020 or later until it is
// listed here.
bool EncodeCall::cpu_020_up() const {
    m68k::CpuKind kind = cpu();
    return kind != m68k::CpuKind::M68000 && kind != m68k::CpuKind::M68010 &&
           kind != m68k::CpuKind::ColdFire;
}

// Falls back to the statement's start when the mnemonic lies outside the statement's range or the
// range runs past the text. For a statement at 100..120 whose mnemonic begins at 108, the result
// is 108.
std::uint32_t mnemonic_offset(std::string_view text, const InstructionStatement& statement) {
    // Addresses compared as integers: the mnemonic may view another text
    // (an OPSYN replacement), which must not count as inside this one.
    const auto base = reinterpret_cast<std::uintptr_t>(text.data());
    const auto at = reinterpret_cast<std::uintptr_t>(statement.mnemonic.data());
    if (statement.end > text.size() || at < base + statement.start ||
        at >= base + statement.end) {
        return statement.start;
    }
    return static_cast<std::uint32_t>(at - base);
}

// Starts at the mnemonic where that can be found, so a label in front of it is left out of the
// report.
SourceSpan statement_span(const EncodeCall& call) {
    return {call.file, mnemonic_offset(call.dest.text, call.statement), call.statement.end};
}

SourceSpan operand_span(const EncodeCall& call, const Operand& operand) {
    return {call.file, operand.span.start, operand.span.end};
}

// True lets the encoder go on, and operands beyond the count are not refused here. The message
// knows only one and two; for other counts use require_operands_counted, which prints the number.
bool require_operands(const EncodeCall& call, std::size_t count) {
    if (call.operand_count() >= count) {
        return true;
    }
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
           count == 1 ? "instruction requires 1 operand" : "instruction requires 2 operands");
    return false;
}

// Differs from require_operands in the text and in the span, which here begins at the statement's
// start and not at the mnemonic.
bool require_operands_counted(const EncodeCall& call, std::size_t count) {
    if (call.operand_count() >= count) {
        return true;
    }
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
           {call.file, call.statement.start, call.statement.end},
           fmt::format("instruction requires {} operand(s)", count));
    return false;
}

// True means that the error is reported and the encoder has to stop, the reverse of
// require_operands. Unless always is set, only the Gas dialect refuses; in the others the operands
// are passed over.
bool refuses_stray_operands(const EncodeCall& call, bool always) {
    if (call.operand_count() == 0 || (!always && call.dest.settings.dialect != Dialect::Gas)) {
        return false;
    }
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
           "instruction takes no operands");
    return true;
}

// Operands count from 0, so index most is the first one too many: with most at 2 and three
// operands, the report marks the third. True again means stop.
bool refuses_operands_past(const EncodeCall& call, std::size_t most, bool exact) {
    if (call.operand_count() <= most) {
        return false;
    }
    // The name is cut at the dot for the message. Without a dot find gives npos, and substr then
    // keeps the whole mnemonic.
    const std::string_view written = call.statement.mnemonic;
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
           operand_span(call, call.operand(most)),
           fmt::format("{} takes {}{} operand{}",
                       ascii_upper_string(written.substr(0, written.find('.'))),
                       exact ? "" : "at most ", most, most == 1 ? "" : "s"));
    return true;
}

ExprValue evaluate_operand_value(const Expr& expr, const EvalContext& context) {
    return evaluate_operand_expression(expr, context);
}

// Covers the three absolute forms whether or not a size is written, and gives null for the rest,
// which callers use as the test for an address operand. The pointer leads into the operand's
// payload and must not outlive it.
const Expr* bare_expression(const Operand& operand) {
    if (const auto* absolute = operand_payload<AbsoluteOperand>(operand)) {
        return &absolute->addr;
    }
    if (const auto* short_form = operand_payload<AbsoluteShortOperand>(operand)) {
        return &short_form->addr;
    }
    if (const auto* long_form = operand_payload<AbsoluteLongOperand>(operand)) {
        return &long_form->addr;
    }
    return nullptr;
}

const Expr* immediate_expression(const Operand& operand) {
    if (const auto* immediate = operand_payload<ImmediateOperand>(operand)) {
        return &immediate->value;
    }
    return nullptr;
}

bool is_data_register(const Operand& operand) {
    return operand.kind() == OperandKind::DataRegister;
}

// The stack pointer has an operand kind of its own, so a test for AddressRegister alone would miss
// it.
bool is_address_register(const Operand& operand) {
    return operand.kind() == OperandKind::AddressRegister ||
           operand.kind() == OperandKind::StackPointer;
}

// The 7 serves the stack pointer, which is A7 but has no register payload. Other operands without
// that payload get 7 too, so test with is_address_register first.
std::uint8_t address_register_number(const Operand& operand) {
    if (const auto* an = operand_payload<AddressRegisterOperand>(operand)) {
        return an->reg;
    }
    return 7;
}

// An operand of another kind gives 0, which looks just like D0; callers have to test with
// is_data_register first.
std::uint8_t data_register_number(const Operand& operand) {
    const auto* dn = operand_payload<DataRegisterOperand>(operand);
    return dn != nullptr ? dn->reg : 0;
}

bool is_immediate(const Operand& operand) {
    return operand.kind() == OperandKind::Immediate;
}

// Only the operand's name is folded to upper case. A lower-case letter in upper_name could never
// match, so pass it in capitals.
bool is_special_register(const Operand& operand, std::string_view upper_name) {
    const auto* special = operand_payload<SpecialRegisterOperand>(operand);
    if (special == nullptr || special->name.size() != upper_name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < upper_name.size(); ++i) {
        char c = special->name[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != upper_name[i]) {
            return false;
        }
    }
    return true;
}

// A name the parser did not take for a register arrives as an absolute operand holding a lone
// symbol, and its name is returned as well. One with a long size written on it is an address and
// gives nothing.
std::optional<std::string_view> register_name_operand(const Operand& operand) {
    if (const auto* special = operand_payload<SpecialRegisterOperand>(operand)) {
        return special->name;
    }
    if (const auto* absolute = operand_payload<AbsoluteOperand>(operand);
        absolute != nullptr && !operand.long_written() &&
        absolute->addr.kind() == ExprKind::Symbol) {
        return absolute->addr.name();
    }
    return std::nullopt;
}

namespace {

// The integer value of a bare operand, for register numbers given as
// symbols (EQUR-style names resolved to numbers).
std::optional<std::int64_t> bare_integer(const EncodeCall& call, const Operand& operand) {
    const Expr* expr = bare_expression(operand);
    if (expr == nullptr) {
        return std::nullopt;
    }
    ExprValue value = evaluate_operand_value(*expr, call.context);
    if (!value.is_int()) {
        return std::nullopt;
    }
    return value.int_value;
}

// A register operand of the other kind, an immediate or an addressing form
// where a register is demanded: a plain operand error. A bare name that
// names no register keeps the unresolved-alias report.
void report_register_expected(const EncodeCall& call, const Operand& operand,
                              std::string_view message) {
    if (bare_expression(operand) != nullptr) {
        // A name not yet a register may be an alias defined further on;
        // in the final pass it is none, and the register written in its
        // place would be wrong code.
        report(call.sink, call.final_pass() ? ReportLevel::Error : ReportLevel::ByCategory,
               WarningCategory::EqurUnresolved, operand_span(call, operand), message);
    } else {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, operand), message);
    }
}

} // namespace

// A symbol whose value is 0..7 stands for D0..D7, so one equal to 3 gives D3. A value of 8 is
// refused here, though require_address_register reads it as A0. After a report the 0 is still a
// valid register field.
std::uint8_t require_data_register(const EncodeCall& call, const Operand& operand) {
    if (is_data_register(operand)) {
        return data_register_number(operand);
    }
    if (auto value = bare_integer(call, operand); value && *value >= 0 && *value <= 7) {
        return static_cast<std::uint8_t>(*value);
    }
    report_register_expected(call, operand, "expected data register Dn");
    return 0;
}

// Takes only an operand written as a data register. A symbol equal to 3, which
// require_data_register accepts, is reported here.
std::uint8_t require_data_register_strict(const EncodeCall& call, const Operand& operand) {
    if (is_data_register(operand)) {
        return data_register_number(operand);
    }
    report_register_expected(call, operand, "expected data register Dn");
    return 0;
}

// Numbers for address registers follow the data registers: 8..15 stand for A0..A7, so 13 gives 5.
// Values 0..7 are refused, which keeps a data register alias from passing as An.
std::uint8_t require_address_register(const EncodeCall& call, const Operand& operand) {
    if (is_address_register(operand)) {
        return address_register_number(operand);
    }
    if (auto value = bare_integer(call, operand); value && *value >= 8 && *value <= 15) {
        return static_cast<std::uint8_t>(*value - 8);
    }
    report_register_expected(call, operand, "expected address register An");
    return 0;
}

// Uses the same numbering over the whole range, so 10 becomes A2. It reports nothing: an operand
// that is no register gives a default ClassifiedRegister, and the caller decides what that means.
ClassifiedRegister classify_register_operand(const EncodeCall& call, const Operand& operand) {
    if (is_data_register(operand)) {
        return {RegisterClass::Data, data_register_number(operand)};
    }
    if (is_address_register(operand)) {
        return {RegisterClass::Address, address_register_number(operand)};
    }
    if (auto value = bare_integer(call, operand); value && *value >= 0 && *value <= 15) {
        return *value < 8 ? ClassifiedRegister{RegisterClass::Data, static_cast<std::uint8_t>(*value)}
                          : ClassifiedRegister{RegisterClass::Address,
                                               static_cast<std::uint8_t>(*value - 8)};
    }
    return {};
}

// An empty result has two causes, an operand that is no immediate and a value that is not an
// integer in this pass. Neither is reported, so callers that need to tell them apart test the kind
// first.
std::optional<std::int64_t> immediate_integer(const EncodeCall& call, const Operand& operand) {
    const Expr* expr = immediate_expression(operand);
    if (expr == nullptr) {
        return std::nullopt;
    }
    ExprValue value = evaluate_operand_value(*expr, call.context);
    if (!value.is_int()) {
        return std::nullopt;
    }
    return value.int_value;
}

void report_immediate_expected(const EncodeCall& call, const Operand& operand) {
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
           operand_span(call, operand), "expected immediate #n");
}

void report_branch_target_expected(const EncodeCall& call, const Operand& operand) {
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
           operand_span(call, operand), "branch target must be a label or expression");
}

// Only a wrong operand kind is reported; a value that is not an integer gives 0 silently. Going
// through uint64 keeps the low 32 bits of a negative number, so -1 becomes 0xFFFFFFFF.
std::uint32_t require_immediate_long(const EncodeCall& call, const Operand& operand) {
    if (!is_immediate(operand)) {
        report_immediate_expected(call, operand);
        return 0;
    }
    auto value = immediate_integer(call, operand);
    return value ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value)) : 0;
}

// An integer is returned directly and needs no relocation. Any other value goes to relocate_field,
// and what that returns is what the field must hold. The offset therefore has to be the field's
// place in the section, worked out before its word is emitted, and the width is in bytes:
// encode_bit_op passes 1.
std::uint32_t relocatable_immediate(const EncodeCall& call, const Operand& operand,
                                    std::uint32_t field_offset, std::uint32_t width) {
    const Expr* expr = immediate_expression(operand);
    if (expr == nullptr) {
        report_immediate_expected(call, operand);
        return 0;
    }
    ExprValue value = evaluate_operand_value(*expr, call.context);
    if (value.is_int()) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.int_value));
    }
    const std::int64_t held = relocate_field(call.dest, *expr, value, field_offset, width,
                                             call.context, call.sink, call.file, expr->span);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(held));
}

// Serves fields inside the opcode, such as the shift count. An unresolved value gives an empty
// result in silence until the final pass, where require_constant_field takes over, so callers need
// an encoding of the same length to fall back on. An operand that is no immediate is empty too,
// without a report.
std::optional<std::int64_t> constant_immediate(const EncodeCall& call, const Operand& operand,
                                               std::uint32_t bits, std::string_view mnemonic) {
    const Expr* expr = immediate_expression(operand);
    if (expr == nullptr) {
        return std::nullopt;
    }
    ExprValue value = evaluate_operand_value(*expr, call.context);
    if (value.is_int() || !call.final_pass()) {
        return value.is_int() ? std::optional(value.int_value) : std::nullopt;
    }
    // Declared outside the block below because mnemonic becomes a view of it; inside, the view
    // would dangle by the time of the call.
    std::string written;
    if (mnemonic.empty()) {
        // The instruction as written, without its size: LSL, ROXR ...
        for (char c : call.statement.mnemonic.substr(0, call.statement.mnemonic.find('.'))) {
            written += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        mnemonic = written;
    }
    return require_constant_field(*expr, value, bits, mnemonic, call.context, call.sink,
                                  call.file);
}

// Keeps the low 16 bits: 0x12345 gives 0x2345.
std::uint16_t require_immediate_word(const EncodeCall& call, const Operand& operand) {
    return static_cast<std::uint16_t>(require_immediate_long(call, operand));
}

// True means reported, and the caller must stop. A missing size does not count as byte, so it
// passes.
bool reject_byte_an_destination(const EncodeCall& call, const Operand& destination,
                                std::optional<OpSize> size, std::string_view form) {
    if (size != OpSize::Byte || !is_address_register(destination)) {
        return false;
    }
    report(call.sink, ReportLevel::Error, WarningCategory::IllegalEa,
           operand_span(call, destination),
           fmt::format("An destination is not valid at byte size: there is no {}.B form", form));
    return true;
}

// No size means word. Any size other than .B, .W and .L is reported and then treated as word too,
// so the result is always one of three.
OpSize standard_size(const EncodeCall& call) {
    std::optional<OpSize> size = call.statement.size;
    if (!size) {
        return OpSize::Word;
    }
    if (*size == OpSize::Byte || *size == OpSize::Word || *size == OpSize::Long) {
        return *size;
    }
    report(call.sink, ReportLevel::ByCategory, WarningCategory::NonstandardSize,
           statement_span(call), "instruction requires .B, .W, or .L size");
    return OpSize::Word;
}

// Puts the size in bits 6-7 as 0, 1 or 2 for byte, word and long. Because standard_size may
// report, call this once per instruction or the message appears twice.
std::uint16_t standard_size_field(const EncodeCall& call) {
    switch (standard_size(call)) {
    case OpSize::Byte: return 0x00;
    case OpSize::Long: return 0x80;
    default: return 0x40;
    }
}

EaField ea_field(const EncodeCall& call, const Operand& operand, EaModeMask mask) {
    return require_ea_mode(operand, mask, call.context, call.sink, call.file);
}

// On the 68020 and later the wider mask applies at once. On older processors the narrow one stays
// unless the operand is written in one of the later modes, so the other operands are judged by
// m68000_mask.
EaField ea_field_from_68020(const EncodeCall& call, const Operand& operand,
                            EaModeMask m68000_mask, EaModeMask m68020_mask) {
    if (call.cpu_020_up()) {
        return ea_field(call, operand, m68020_mask);
    }
    // Before the 68020 only a mode written as such is taken, with its
    // warning: an address is never turned into a PC-relative form there.
    EaModeMask mask = m68000_mask;
    {
        struct LaterMode {
            OperandKind kind;
            EaModeMask bit;
            std::string_view name;
        };
        static constexpr LaterMode later_modes[] = {
            {OperandKind::Immediate, ea_mode::immediate, "#imm"},
            {OperandKind::PcDisplacement, ea_mode::pc_displacement, "(d16,PC)"},
            {OperandKind::PcIndexed, ea_mode::pc_indexed, "(d8,PC,Xn)"},
        };
        for (const LaterMode& mode : later_modes) {
            // The mode must be new in the wider mask: one that m68000_mask already allows needs no
            // warning, and one that m68020_mask lacks is left for ea_field to judge.
            if (operand.kind() == mode.kind && (m68020_mask & mode.bit) != 0 &&
                (m68000_mask & mode.bit) == 0) {
                report(
                    call.sink, ReportLevel::ByCategory, WarningCategory::CpuAvailability,
                    operand_span(call, operand),
                    fmt::format("EA mode '{}' is not available here before the 68020", mode.name));
                // The mode is encoded after the warning, because ea_field then sees a mask that
                // allows it.
                mask = m68020_mask;
            }
        }
    }
    return ea_field(call, operand, mask);
}

// Call it after the opcode word is out, as the extension words follow it. Immediates that need a
// size go through emit_source_extension.
void emit_extension(const EncodeCall& call, const Operand& operand) {
    emit_ea_extension(operand, call.dest, call.context, call.sink, call.file);
}

void emit_immediate_value(const EncodeCall& call, const Operand& operand, OpSize size) {
    if (!is_immediate(operand)) {
        // The opcode already says an immediate follows: without one the next
        // word would be read as its value. Refuse, and keep the size.
        report_immediate_expected(call, operand);
        // A long takes four bytes and the other sizes two, since a byte immediate also fills a
        // whole word.
        if (size == OpSize::Long) {
            emit_long(call.dest.sections, 0);
        } else {
            emit(call, 0);
        }
        return;
    }
    emit_immediate(operand, size, call.dest, call.context, call.sink, call.file);
}

// The size matters only for an immediate, whose length depends on it; the extension of another
// mode depends on the operand alone.
void emit_source_extension(const EncodeCall& call, const Operand& operand, OpSize size) {
    if (is_immediate(operand)) {
        emit_immediate_value(call, operand, size);
    } else {
        emit_extension(call, operand);
    }
}

void emit(const EncodeCall& call, std::uint16_t word) {
    emit_word(call.dest.sections, word);
}

// A named section takes precedence, so current_builtin is read only when no named one is set.
SymSection current_sym_section(const SectionState& sections) {
    if (sections.current_named) {
        return SymSection::named(static_cast<std::uint16_t>(*sections.current_named));
    }
    return sym_section_of(sections.current_builtin);
}

// Emitting moves this position on, so an encoder that needs the instruction's own address has to
// read it before the opcode, as encode_dbcc does.
std::uint32_t current_section_pc(const SectionState& sections) {
    return current_location(sections);
}

} // namespace asm_core
