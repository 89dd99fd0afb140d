// The 68040 and 68060 levels: the cache instructions CINV and CPUSH,
// MOVE16, the on-chip MMU instructions, and the 68060's LPSTOP.

#include "asm-core/src/isa/m68040_encoder.hpp"

#include <array>

#include <fmt/format.h>

#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/isa/form_encoders.hpp"
#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {

namespace {

constexpr std::array<std::string_view, 8> mmu040_mnemonics{
    "PFLUSH", "PFLUSHA", "PFLUSHN", "PFLUSHAN", "PTESTR", "PTESTW", "PLPAR", "PLPAW"};

// The MMU spellings a 68060 sends to its own MMU encoder: the eight above
// and the 68030 forms PTEST and PFLUSHR, which it refuses there.
constexpr std::array<std::string_view, 2> mmu060_refused_mnemonics{"PTEST", "PFLUSHR"};

struct CacheMnemonic {
    std::string_view name;
    std::uint16_t base;
    std::uint8_t scope;
};

constexpr std::array<CacheMnemonic, 8> cache_mnemonics{{
    {"CINV", 0xF400, 3},
    {"CINVL", 0xF400, 1},
    {"CINVP", 0xF400, 2},
    {"CINVA", 0xF400, 3},
    {"CPUSH", 0xF420, 3},
    {"CPUSHL", 0xF420, 1},
    {"CPUSHP", 0xF420, 2},
    {"CPUSHA", 0xF420, 3},
}};

constexpr std::uint16_t cache_both = 3;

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

void encode_cache_instruction(const EncodeCall& call, std::string_view name, std::uint16_t base,
                              std::uint8_t scope) {
    std::uint16_t cache = cache_both;
    if (call.operand_count() > 0) {
        cache = cache_specifier(call, call.operand(0));
    }
    if (scope == 3) {
        if (call.operand_count() >= 2) {
            report_named(call, "{}: takes no address operand", name);
            return;
        }
        emit(call, static_cast<std::uint16_t>(base | cache << 6 | 3 << 3));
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
    emit(call, static_cast<std::uint16_t>(base | cache << 6 | scope << 3 | *reg));
}

void encode_move16(const EncodeCall& call) {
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
        emit(call, static_cast<std::uint16_t>(0xF620 | source->reg));
        emit(call, static_cast<std::uint16_t>(0x8000 | to->reg << 12));
        return;
    }
    (void)ea_field(call, destination, ea_mode::absolute_long);
    emit(call, static_cast<std::uint16_t>(0xF600 | source->reg));
    emit_extension(call, destination);
}

} // namespace

bool is_mmu040_mnemonic(std::string_view upper) noexcept {
    for (std::string_view name : mmu040_mnemonics) {
        if (name == upper) {
            return true;
        }
    }
    return false;
}

void encode_mmu040_instruction(const EncodeCall& call, std::string_view name, bool is_68060) {
    if (name == "PFLUSH" || name == "PFLUSHN" || name == "PLPAW") {
        if (name == "PLPAW" && !is_68060) {
            report_named(call, "{}: load-physical-address is a 68060-only instruction", name);
            return;
        }
        const std::uint16_t base = name == "PFLUSH" ? 0xF508 : name == "PFLUSHN" ? 0xF500 : 0xF588;
        expect_indirect_address_operand(call, name, base);
    } else if (name == "PFLUSHA" || name == "PFLUSHAN") {
        if (!refuses_stray_operands(call)) {
            emit(call, name == "PFLUSHA" ? 0xF518 : 0xF510);
        }
    } else if (name == "PTESTR" || name == "PTESTW") {
        if (is_68060) {
            report_named(call, "{}: hardware PTEST is not available on the 68060", name);
            return;
        }
        expect_indirect_address_operand(call, name, name == "PTESTR" ? 0xF568 : 0xF548);
    } else if (name == "PLPAR") {
        if (!is_68060) {
            report_named(call, "{}: load-physical-address is a 68060-only instruction", name);
            return;
        }
        expect_indirect_address_operand(call, name, 0xF5C8);
    } else {
        report_named(call, "{}: not a built-in-MMU instruction", name);
    }
}

bool encode_extended_statement(const InstructionStatement& statement, const MnemonicRow& word,
                               const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                               std::string_view file) {
    const UpperName upper = upper_name_32(statement.mnemonic);
    const std::string_view name = upper.view();
    const EncodeCall call{statement, dest, context, sink, file};
    for (const CacheMnemonic& cache : cache_mnemonics) {
        if (cache.name == name) {
            encode_cache_instruction(call, name, cache.base, cache.scope);
            return true;
        }
    }
    if (name == "MOVE16") {
        encode_move16(call);
        return true;
    }
    if (is_mmu040_mnemonic(name)) {
        encode_mmu040_instruction(call, name, false);
        return true;
    }
    if (dest.settings.cpu == m68k::CpuKind::M68030 &&
        encode_pmmu_instruction(statement, dest, context, sink, file)) {
        return true;
    }
    return encode_020_statement(statement, word, dest, context, sink, file);
}

bool encode_lpstop_or_extended(const InstructionStatement& statement, const MnemonicRow& word,
                               const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                               std::string_view file) {
    const UpperName upper = upper_name_32(statement.mnemonic);
    const std::string_view name = upper.view();
    const EncodeCall call{statement, dest, context, sink, file};
    if (name == "LPSTOP") {
        std::uint16_t value = 0;
        if (require_operands_counted(call, 1)) {
            const Operand& operand = call.operand(0);
            if (!is_immediate(operand)) {
                report_immediate_expected(call, operand);
            } else if (auto number = immediate_integer(call, operand)) {
                if ((*number < -32768 || *number > 65535) && call.final_pass()) {
                    report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                           operand_span(call, operand),
                           fmt::format("LPSTOP immediate {} does not fit in 16 bits "
                                       "(-32768..65535)",
                                       *number));
                }
                value = static_cast<std::uint16_t>(static_cast<std::uint64_t>(*number));
            }
        }
        emit(call, 0xF800);
        emit(call, 0x01C0);
        emit(call, value);
        return true;
    }
    bool refused_here = false;
    for (std::string_view refused : mmu060_refused_mnemonics) {
        refused_here = refused_here || refused == name;
    }
    if (is_mmu040_mnemonic(name) || refused_here) {
        encode_mmu040_instruction(call, name, true);
        return true;
    }
    return encode_extended_statement(statement, word, dest, context, sink, file);
}

} // namespace asm_core
