// The 68040 and 68060 levels: the cache instructions CINV and CPUSH,
// MOVE16, the on-chip MMU instructions, and the 68060's LPSTOP.

#include "asm-core/src/isa/m68040_encoder.hpp"

#include <array>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/isa/form_encoders.hpp"
#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {

namespace {

using m68k::InstructionClass;
using m68k::InstructionForm;

constexpr std::uint16_t cache_both = 3;

// The scope field (4-3) of a cache word: 1 a line, 2 a page, 3 all.
constexpr std::uint16_t cache_scope_all = 3;
constexpr std::uint16_t cache_scope(std::uint16_t word) {
    return static_cast<std::uint16_t>(word >> 3 & 3);
}

// The word of a cache row, its caches (7-6) and register (2-0) clear. CINV
// and CPUSH, written with no scope, are the words of all lines, CINVA's and
// CPUSHA's: the row of that scope whose spelling begins with theirs.
std::uint16_t cache_word(const InstructionForm& form) {
    if (form.layout == m68k::FieldLayout::CacheReg) {
        return form.opcode;
    }
    const std::span<const InstructionForm> forms = m68k::all_forms();
    for (const std::uint16_t index : m68k::forms_of_class(form.value)) {
        const InstructionForm& scoped = forms[index];
        if (scoped.layout == m68k::FieldLayout::CacheReg &&
            cache_scope(scoped.opcode) == cache_scope_all &&
            scoped.spelling.starts_with(form.spelling)) {
            return scoped.opcode;
        }
    }
    return 0;
}

// The on-chip MMU word of a row, its register (2-0) clear; none for a row of
// the 68030 MMU alone (PTEST, PFLUSHR) or of no MMU class.
std::optional<std::uint16_t> mmu040_word(const InstructionForm& form) {
    // Bit 3 of a flush is clear for the forms that keep global entries
    // (PFLUSHN, PFLUSHAN), bit 4 set for the forms of every entry (PFLUSHA,
    // PFLUSHAN), the ones without an operand.
    const auto flush = [&form](bool keep_global) {
        return static_cast<std::uint16_t>(0xF500 | (keep_global ? 0 : 0x0008) |
                                          (form.max_operands == 0 ? 0x0010 : 0));
    };
    switch (form.value) {
    case InstructionClass::Pflushn: return flush(true);
    case InstructionClass::Plpa:
        return static_cast<std::uint16_t>(mmu_direction(form).value_or(false) ? 0xF5C8 : 0xF588);
    case InstructionClass::PflushPtest: {
        // The tests take up to four operands in their 68030 form, the
        // flushes fewer; PTEST names no direction, PFLUSHR flushes by the
        // root pointer.
        const std::optional<bool> read = mmu_direction(form);
        if (form.max_operands == 4) {
            if (!read) {
                return std::nullopt;
            }
            return static_cast<std::uint16_t>(*read ? 0xF568 : 0xF548);
        }
        if (read) {
            return std::nullopt;
        }
        return flush(false);
    }
    default: return std::nullopt;
    }
}

void report_named(const EncodeCall& call, std::string_view format_text, std::string_view name) {
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
           {call.file, call.statement.start, call.statement.end},
           fmt::format(fmt::runtime(format_text), name));
}

// The register of An, SP or (An); none for anything else.
std::optional<std::uint8_t> indirect_register(const Operand& operand, bool bare_an) {
    if (const auto* indirect = operand_payload<IndirectOperand>(operand)) {
        return indirect->reg;
    }
    if (bare_an && is_address_register(operand)) {
        return address_register_number(operand);
    }
    return std::nullopt;
}

// Base OR the register of the first operand, which must be An, SP or (An).
void expect_indirect_address_operand(const EncodeCall& call, std::string_view name,
                                     std::uint16_t base) {
    // The 68030 forms of PFLUSH take three operands, the row's limit; the
    // on-chip MMU words read one.
    if (refuses_operands_past(call, 1, true)) {
        return;
    }
    std::optional<std::uint8_t> reg;
    if (call.operand_count() > 0) {
        reg = indirect_register(call.operand(0), true);
    }
    if (!reg) {
        report_named(call, "{}: expected an (An) address-register indirect operand", name);
        return;
    }
    emit(call, static_cast<std::uint16_t>(base | *reg));
}

std::uint16_t cache_specifier(const EncodeCall& call, const Operand& operand) {
    const std::optional<std::string_view> name = register_name_operand(operand);
    if (!name) {
        report(call.sink, ReportLevel::ByCategory, WarningCategory::UnknownMnemonic,
               statement_span(call), "cache specifier must be NC, DC, IC, or BC");
        return cache_both;
    }
    const UpperName upper = upper_name_32(*name);
    constexpr std::array<std::string_view, 4> caches{"NC", "DC", "IC", "BC"};
    for (std::size_t i = 0; i < caches.size(); ++i) {
        if (caches[i] == upper.view()) {
            return static_cast<std::uint16_t>(i);
        }
    }
    report(call.sink, ReportLevel::ByCategory, WarningCategory::UnknownMnemonic,
           {call.file, call.statement.start, call.statement.end},
           fmt::format("unknown cache specifier '{}'; expected NC, DC, IC, or BC", upper.view()));
    return cache_both;
}

void encode_cache_instruction(const EncodeCall& call, const InstructionForm& form) {
    const std::string_view name = form.spelling;
    const std::uint16_t word = cache_word(form);
    std::uint16_t cache = cache_both;
    if (call.operand_count() > 0) {
        cache = cache_specifier(call, call.operand(0));
    }
    if (cache_scope(word) == cache_scope_all) {
        if (call.operand_count() >= 2) {
            report_named(call, "{}: takes no address operand", name);
            return;
        }
        emit(call, static_cast<std::uint16_t>(word | cache << 6));
        return;
    }
    if (call.operand_count() > 2) {
        report_named(call, "{}: takes exactly one (An) address operand", name);
        return;
    }
    std::optional<std::uint8_t> reg;
    if (call.operand_count() == 2) {
        reg = indirect_register(call.operand(1), true);
    }
    if (!reg) {
        report_named(call, "{}: expected an (An) address-register operand", name);
        return;
    }
    emit(call, static_cast<std::uint16_t>(word | cache << 6 | *reg));
}

// `opcode` is the (Ax)+,(Ay)+ form; with bit 5 clear, a form of an absolute
// address.
void encode_move16(const EncodeCall& call, std::uint16_t opcode) {
    if (!require_operands(call, 2)) {
        return;
    }
    const auto* source = operand_payload<PostIncrementOperand>(call.operand(0));
    if (source == nullptr) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "unsupported MOVE16 form");
        return;
    }
    const Operand& destination = call.operand(1);
    if (const auto* to = operand_payload<PostIncrementOperand>(destination)) {
        emit(call, static_cast<std::uint16_t>(opcode | source->reg));
        emit(call, static_cast<std::uint16_t>(0x8000 | to->reg << 12));
        return;
    }
    (void)ea_field(call, destination, ea_mode::absolute_long);
    emit(call, static_cast<std::uint16_t>((opcode & ~0x0020) | source->reg));
    emit_extension(call, destination);
}

} // namespace

std::optional<bool> mmu_direction(const InstructionForm& form) noexcept {
    switch (form.spelling.back()) {
    case 'R': return true;
    case 'W': return false;
    default: return std::nullopt;
    }
}

bool is_mmu040_form(const InstructionForm& form) noexcept {
    return mmu040_word(form).has_value();
}

bool is_mmu_form(const InstructionForm& form) noexcept {
    switch (form.value) {
    case InstructionClass::PflushPtest:
    case InstructionClass::Pflushn:
    case InstructionClass::Plpa: return true;
    default: return false;
    }
}

void encode_mmu040_instruction(const EncodeCall& call, const InstructionForm& form, bool is_68060) {
    const std::string_view name = form.spelling;
    const std::optional<std::uint16_t> word = mmu040_word(form);
    if (!word) {
        report_named(call, "{}: not a built-in-MMU instruction", name);
        return;
    }
    if (form.value == InstructionClass::Plpa && !is_68060) {
        report_named(call, "{}: load-physical-address is a 68060-only instruction", name);
        return;
    }
    if (form.max_operands == 0) {
        if (!refuses_stray_operands(call)) {
            emit(call, *word);
        }
        return;
    }
    if (form.value == InstructionClass::PflushPtest && form.max_operands == 4 && is_68060) {
        report_named(call, "{}: hardware PTEST is not available on the 68060", name);
        return;
    }
    expect_indirect_address_operand(call, name, *word);
}

bool encode_extended_statement(const InstructionStatement& statement, const MnemonicRow& word,
                               const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                               std::string_view file) {
    const EncodeCall call{statement, dest, context, sink, file};
    if (const InstructionForm* form = own_class_form(word)) {
        if (form->value == InstructionClass::CinvCpush) {
            encode_cache_instruction(call, *form);
            return true;
        }
        if (form->value == InstructionClass::Move16) {
            encode_move16(call, form->opcode);
            return true;
        }
        if (is_mmu040_form(*form)) {
            encode_mmu040_instruction(call, *form, false);
            return true;
        }
    }
    if (dest.settings.cpu == m68k::CpuKind::M68030 &&
        encode_pmmu_instruction(statement, word, dest, context, sink, file)) {
        return true;
    }
    return encode_020_statement(statement, word, dest, context, sink, file);
}

bool encode_lpstop_or_extended(const InstructionStatement& statement, const MnemonicRow& word,
                               const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                               std::string_view file) {
    const EncodeCall call{statement, dest, context, sink, file};
    const InstructionForm* row = word.found.fused_letter == 0 ? word.found.form : nullptr;
    // LPSTOP is a row of no class, which only its spelling tells.
    if (row != nullptr && row->has(m68k::form_flag::classless) && row->spelling == "LPSTOP") {
        std::uint16_t value = 0;
        if (require_operands_counted(call, 1)) {
            const Operand& operand = call.operand(0);
            if (!is_immediate(operand)) {
                report_immediate_expected(call, operand);
            } else if (auto number = immediate_integer(call, operand)) {
                if ((*number < -32768 || *number > 65535) && call.final_pass()) {
                    report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                           operand_span(call, operand),
                           fmt::format("{} immediate {} does not fit in 16 bits "
                                       "(-32768..65535)",
                                       row->spelling, *number));
                }
                value = static_cast<std::uint16_t>(static_cast<std::uint64_t>(*number));
            }
        }
        emit(call, 0xF800);
        emit(call, 0x01C0);
        emit(call, value);
        return true;
    }
    // The 68060 refuses the 68030 MMU words (PTEST, PFLUSHR) in its own
    // encoder rather than handing them down.
    if (const InstructionForm* form = own_class_form(word); form != nullptr && is_mmu_form(*form)) {
        encode_mmu040_instruction(call, *form, true);
        return true;
    }
    return encode_extended_statement(statement, word, dest, context, sink, file);
}

} // namespace asm_core
