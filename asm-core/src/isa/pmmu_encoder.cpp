// The paged-MMU instructions in their 68030 form: PMOVE, PMOVEFD, PLOADR,
// PLOADW, PTESTR, PTESTW, PFLUSH and PFLUSHA. The 68851's other words are
// refused. Every failure reports one error and writes nothing.

#include <array>
#include <optional>

#include <fmt/format.h>

#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/isa/m68040_encoder.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/model/mnemonic_key.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/isa/encode_target.hpp"

namespace asm_core {

namespace {

// (An), (d16,An), indexed, (xxx).W, (xxx).L.
constexpr EaModeMask pmmu_control_alterable = ea_mode::indirect | ea_mode::displacement |
                                              ea_mode::indexed | ea_mode::absolute_word |
                                              ea_mode::absolute_long;

// Pairs an upper-case register spelling with the number that PMOVE places in its command word.
struct MmuRegister {
    std::string_view name;
    // encode_pmove shifts this left by 10, so it has to stay below 64 to fit the 16-bit word: TC's
    // 16 becomes 0x4000.
    std::uint16_t code;
};

// The spellings must be upper case, because parse_mmu_register folds the operand's name before
// comparing. MMUSR and PSR are two names for code 24 and encode identically.
constexpr std::array<MmuRegister, 7> mmu_registers{{
    {"TC", 16},
    {"SRP", 18},
    {"CRP", 19},
    {"MMUSR", 24},
    {"PSR", 24},
    {"TT0", 2},
    {"TT1", 3},
}};

// Must match the table's MMUSR and PSR rows. Comparing the code rather than the name lets
// encode_pmove catch both spellings in one test.
constexpr std::uint16_t mmusr_code = 24;

// PMOVE, whose spelling PMOVEFD extends.
constexpr std::string_view pmove_spelling = "PMOVE";

// Looks the operand up in mmu_registers and reports nothing on a miss, so encode_pmove can try one
// operand and then the other before deciding that there is an error.
std::optional<std::uint16_t> parse_mmu_register(const Operand& operand) {
    const std::optional<std::string_view> name = register_name_operand(operand);
    if (!name) {
        return std::nullopt;
    }
    const UpperName upper = upper_name_32(*name);
    for (const MmuRegister& entry : mmu_registers) {
        if (entry.name == upper.view()) {
            return entry.code;
        }
    }
    return std::nullopt;
}

// The five-bit function-code field; none after a reported failure.
std::optional<std::uint16_t> parse_mmu_function_code(const EncodeCall& call,
                                                     const Operand& operand) {
    // Dn is encoded as 8 plus the register number, so D3 gives 11. The immediate form sets 16
    // instead, and SFC and DFC are plain 0 and 1, which keeps the forms distinct.
    if (is_data_register(operand)) {
        return static_cast<std::uint16_t>(8 | data_register_number(operand));
    }
    if (is_immediate(operand)) {
        const std::optional<std::int64_t> value = immediate_integer(call, operand);
        if (!value) {
            report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   operand_span(call, operand), "MMU function code must be a constant 0..=7");
            return std::nullopt;
        }
        // This has to come before the OR below: a value of 8 would run into the bit that marks the
        // Dn form.
        if (*value < 0 || *value > 7) {
            report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   operand_span(call, operand), "MMU function-code immediate must be 0..=7");
            return std::nullopt;
        }
        // #5 gives 16 | 5 = 21.
        return static_cast<std::uint16_t>(16 | *value);
    }
    // A register name other than SFC or DFC drops out of this block to the general error below.
    if (const std::optional<std::string_view> name = register_name_operand(operand)) {
        const UpperName upper = upper_name_32(*name);
        if (upper.view() == "SFC") {
            return 0;
        }
        if (upper.view() == "DFC") {
            return 1;
        }
    }
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
           operand_span(call, operand), "MMU function code must be SFC, DFC, Dn, or #0..#7");
    return std::nullopt;
}

// The PTEST level or the PFLUSH mask: #0..#7.
std::optional<std::uint16_t> require_small_immediate(const EncodeCall& call,
                                                     const Operand& operand,
                                                     std::string_view name) {
    // The name passed in only words the messages; PTEST and PFLUSH share the same checks.
    if (!is_immediate(operand)) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, operand), fmt::format("{} must be an immediate #N", name));
        return std::nullopt;
    }
    const std::optional<std::int64_t> value = immediate_integer(call, operand);
    if (!value) {
        report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
               operand_span(call, operand),
               fmt::format("{} must be a constant {}..={}", name, 0, 7));
        return std::nullopt;
    }
    // Callers shift the result into a three-bit field without masking it, so a larger or negative
    // value must stop here.
    if (*value < 0 || *value > 7) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, operand), fmt::format("{} must be {}..={}", name, 0, 7));
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

// The F-line word with the EA, the command word, the EA's extension words.
void emit_pmmu_words(const EncodeCall& call, const Operand& address, std::uint16_t command) {
    // The mask limits the address to the control-alterable modes. For (A0), whose standard EA bits
    // are 0x10, the first word is 0xF010.
    const EaField field = ea_field(call, address, pmmu_control_alterable);
    emit(call, static_cast<std::uint16_t>(0xF000 | field.bits()));
    // The command word goes out before any address extension words, which is the order the
    // processor reads them in.
    emit(call, command);
    emit_extension(call, address);
}

// Whichever operand names an MMU register sets the direction, and the other becomes the memory
// address. The first operand is tried first, so if both name MMU registers the second is handled
// as the address.
void encode_pmove(const EncodeCall& call, bool flush_disable) {
    if (call.operand_count() != 2) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "PMOVE requires two operands");
        return;
    }
    constexpr std::string_view fd_message =
        "PMOVEFD is only valid loading memory into a paged MMU register (TC/CRP/SRP/TT0/TT1)";
    const Operand* address = nullptr;
    std::uint16_t code = 0;
    std::uint16_t to_memory = 0;
    if (auto first = parse_mmu_register(call.operand(0))) {
        // A register in first place means a store to memory, which PMOVEFD does not have.
        if (flush_disable) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   statement_span(call), fd_message);
            return;
        }
        code = *first;
        to_memory = 1;
        address = &call.operand(1);
    } else if (auto second = parse_mmu_register(call.operand(1))) {
        // MMUSR and PSR can be loaded by PMOVE but not by PMOVEFD.
        if (flush_disable && *second == mmusr_code) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   statement_span(call), fd_message);
            return;
        }
        code = *second;
        address = &call.operand(0);
    } else {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "PMOVE requires one MMU register operand "
               "(TC/CRP/SRP/TT0/TT1/MMUSR)");
        return;
    }
    // PMOVE (A0),TC gives 0x4000, PMOVE TC,(A0) adds bit 9 for 0x4200, and PMOVEFD (A0),TT0 gives
    // 0x0800 | 0x0100 = 0x0900.
    emit_pmmu_words(call, *address,
                    static_cast<std::uint16_t>(code << 10 | to_memory << 9 |
                                               (flush_disable ? 0x0100 : 0)));
}

void encode_pload(const EncodeCall& call, bool read) {
    if (call.operand_count() != 2) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "PLOAD requires fc,<ea>");
        return;
    }
    // A failed parse has already reported its error, so the caller just returns; a second report
    // would break the one-error rule.
    const std::optional<std::uint16_t> fc = parse_mmu_function_code(call, call.operand(0));
    if (!fc) {
        return;
    }
    // Bit 9 marks the read form: PLOADR #5,(A0) gives 0x2000 | 0x0200 | 21 = 0x2215.
    emit_pmmu_words(call, call.operand(1),
                    static_cast<std::uint16_t>(0x2000 | (read ? 0x0200 : 0) | *fc));
}

// Checks the function code, the level and the optional An in that order, stopping at the first
// failure. The address, operand 1, is left to emit_pmmu_words, after the rest of the command word
// is known.
void encode_ptest(const EncodeCall& call, bool read) {
    if (call.operand_count() != 3 && call.operand_count() != 4) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "PTEST requires fc,<ea>,#level[,An]");
        return;
    }
    const std::optional<std::uint16_t> fc = parse_mmu_function_code(call, call.operand(0));
    if (!fc) {
        return;
    }
    const std::optional<std::uint16_t> level =
        require_small_immediate(call, call.operand(2), "PTEST level");
    if (!level) {
        return;
    }
    // Stays zero with three operands, which leaves bit 8 clear and so names no result register.
    std::uint16_t address_bits = 0;
    if (call.operand_count() == 4) {
        const Operand& an = call.operand(3);
        if (!is_address_register(an)) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   operand_span(call, an), "PTEST fourth operand must be An");
            return;
        }
        // The shift binds tighter than the OR, so A2 gives 0x0100 | 0x0040 = 0x0140.
        address_bits = static_cast<std::uint16_t>(0x0100 | address_register_number(an) << 5);
    }
    // PTESTR #1,(A0),#7,A2 combines 0x8000, 0x1C00, 0x0200, 0x0140 and 17 into 0x9F51.
    emit_pmmu_words(call, call.operand(1),
                    static_cast<std::uint16_t>(0x8000 | *level << 10 | (read ? 0x0200 : 0) |
                                               address_bits | *fc));
}

// The operand count chooses between two command words: without an address the flush goes by
// function code and mask alone, with one it also goes by address.
void encode_pflush(const EncodeCall& call) {
    if (call.operand_count() != 2 && call.operand_count() != 3) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "PFLUSH requires fc,#mask[,<ea>]");
        return;
    }
    const std::optional<std::uint16_t> fc = parse_mmu_function_code(call, call.operand(0));
    if (!fc) {
        return;
    }
    const std::optional<std::uint16_t> mask =
        require_small_immediate(call, call.operand(1), "PFLUSH mask");
    if (!mask) {
        return;
    }
    if (call.operand_count() == 2) {
        // There is no address operand, so the EA bits stay zero and no extension words follow.
        emit(call, 0xF000);
        // PFLUSH #1,#4 gives 0x3000 | 0x0080 | 17 = 0x3091.
        emit(call, static_cast<std::uint16_t>(0x3000 | *mask << 5 | *fc));
        return;
    }
    // Bit 11 marks the form with an address: PFLUSH #1,#4,(A0) has the command word 0x3891.
    emit_pmmu_words(call, call.operand(2), static_cast<std::uint16_t>(0x3800 | *mask << 5 | *fc));
}

// The 68030's form of a row of the paged-MMU classes.
enum class PmmuForm : std::uint8_t { Move, MoveFlushDisable, Load, Test, Flush, FlushAll, Lacked };

// Sorts a row by its class, direction, spelling and operand limit instead of listing mnemonics.
// Load and Test are returned only when a direction is present, which encode_pmmu_instruction
// relies on.
PmmuForm pmmu_form(const m68k::InstructionForm& form) {
    const std::optional<bool> direction = mmu_direction(form);
    if (form.value == m68k::InstructionClass::Pmmu030) {
        // PLOAD and PVALID are the 68851's; PMOVEFD is PMOVE that keeps the
        // translation cache.
        if (direction) {
            return PmmuForm::Load;
        }
        // The exact match must precede the prefix test below, since PMOVE also starts with itself
        // and would be taken for the flush-disable form.
        if (form.spelling == pmove_spelling) {
            return PmmuForm::Move;
        }
        return form.spelling.starts_with(pmove_spelling) ? PmmuForm::MoveFlushDisable
                                                         : PmmuForm::Lacked;
    }
    // The tests take up to four operands, the flushes fewer; PTEST with no
    // direction and PFLUSHR, which flushes by the root pointer, are the
    // 68851's.
    if (form.max_operands == 4) {
        return direction ? PmmuForm::Test : PmmuForm::Lacked;
    }
    // A row with a direction but room for fewer than four operands has no 68030 form here.
    if (direction) {
        return PmmuForm::Lacked;
    }
    return form.max_operands == 0 ? PmmuForm::FlushAll : PmmuForm::Flush;
}

} // namespace

// The result says whether the mnemonic belongs here, not whether it was encoded: refused
// instructions also return true once their error is reported. False means nothing was reported or
// emitted.
bool encode_pmmu_instruction(const InstructionStatement& statement, const MnemonicRow& word,
                             const EncodeTarget& dest, EvalContext& context, Diagnostics& sink,
                             std::string_view file) {
    const EncodeCall call{statement, dest, context, sink, file};
    const m68k::InstructionForm* form = own_class_form(word);
    const bool pmmu_class = form != nullptr && (form->value == m68k::InstructionClass::Pmmu030 ||
                                                form->value == m68k::InstructionClass::PflushPtest);
    // PFLUSHS, the 68851's flush of shared entries, has no row.
    if (!pmmu_class) {
        if (word.key != mnemonic_literal("PFLUSHS")) {
            return false;
        }
        // The name comes from the statement, in upper case, because there may be no instruction
        // form to take a spelling from.
        report(sink, ReportLevel::Error, WarningCategory::OperandError,
               {file, statement.start, statement.end},
               fmt::format("{}: 68851-only MMU instruction — not available on the 68030",
                           upper_name_32(statement.mnemonic).view()));
        return true;
    }
    // Empty for rows without a direction, so it may be dereferenced only in the Load and Test
    // cases, where pmmu_form has already seen a value from the same call.
    const std::optional<bool> read = mmu_direction(*form);
    switch (pmmu_form(*form)) {
    case PmmuForm::Move: encode_pmove(call, false); break;
    case PmmuForm::MoveFlushDisable: encode_pmove(call, true); break;
    case PmmuForm::Load: encode_pload(call, *read); break;
    case PmmuForm::Test: encode_ptest(call, *read); break;
    case PmmuForm::Flush: encode_pflush(call); break;
    case PmmuForm::FlushAll:
        // The other forms check their operand count in their own encoders; this one has none, so
        // the check is made before either word is emitted.
        if (call.operand_count() != 0) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   statement_span(call),
                   fmt::format("{} takes no operands on the 68030", form->spelling));
            return true;
        }
        emit(call, 0xF000);
        emit(call, 0x2400);
        break;
    case PmmuForm::Lacked:
        report(sink, ReportLevel::Error, WarningCategory::OperandError,
               {file, statement.start, statement.end},
               fmt::format("{}: 68851-only MMU instruction — not available on the 68030",
                           form->spelling));
        break;
    }
    return true;
}

} // namespace asm_core
