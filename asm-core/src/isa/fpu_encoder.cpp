// The 68881 / 68882 floating-point coprocessor instructions (coprocessor
// id 1): the arithmetic and transcendental operations, FMOVE in all its
// forms, FMOVEM, FMOVECR, the conditional forms over the 32 predicates,
// FNOP, FSAVE and FRESTORE, and the immediates of every size.

#include "asm-core/src/isa/fpu_encoder.hpp"

#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "680x0/src/decode/instruction_form.hpp"
#include "680x0/src/decode/spelling_key.hpp"
#include "680x0/src/fpu_predicates.hpp"
#include "asm-core/src/isa/branch_encoder.hpp"
#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/isa/m68000_support.hpp"
#include "asm-core/src/isa/operand_eval.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/parse/keywords.hpp"

namespace asm_core {

using m68k::OpSize;

namespace {

// The operations whose GNU size letters are not the rule's below: FTST
// takes L, S, D and X, the others none. GNU as fuses every size letter
// onto each of them, as onto every other operation; the words are kept as
// this encoder has read them.
struct GnuLetters {
    // Compared exactly with a row's spelling, so it must be the upper-case table form of the word
    // without any size letter.
    std::string_view spelling;
    // Stands in place of the rule's result and is not added to it; `none` means the word folds no
    // letter at all.
    m68k::SizeMask letters;
};

// An entry of `none` stops the fold: for FETOXX the base FETOX is found, but its mask has no X
// bit, so the word stays as written.
constexpr std::array<GnuLetters, 7> gnu_letter_exceptions{{
    {"FETOX", m68k::size_mask::none},
    {"FGETEXP", m68k::size_mask::none},
    {"FGETMAN", m68k::size_mask::none},
    {"FSINCOS", m68k::size_mask::none},
    {"FTENTOX", m68k::size_mask::none},
    {"FTST", m68k::size_mask::l | m68k::size_mask::s | m68k::size_mask::d | m68k::size_mask::x},
    {"FTWOTOX", m68k::size_mask::none},
}};

// The size letters GNU syntax may write onto an FPU word: the row's, and X
// onto a one- or two-operand operation whose row gives none (FSINX). The
// parser folds the row's letters onto a word up to seven bytes long; the
// encoder folds the rest, and the longer words (FSGLDIVX).
m68k::SizeMask gnu_fpu_letters(const m68k::InstructionForm& row) {
    // The exceptions are searched before the rule, because an operation with one or two operands
    // and no letters in its row would otherwise be given X below.
    for (const GnuLetters& exception : gnu_letter_exceptions) {
        if (exception.spelling == row.spelling) {
            return exception.letters;
        }
    }
    // Both operand counts have to match: a row that takes exactly two operands, or up to three,
    // keeps its own letters even when it has none.
    if (row.gnu_fused == m68k::size_mask::none && row.min_operands == 1 && row.max_operands == 2) {
        return m68k::size_mask::x;
    }
    return row.gnu_fused;
}

// (An), -(An), (d16,An), indexed, absolute.
constexpr EaModeMask control_plus_predecrement =
    ea_mode::indirect | ea_mode::pre_decrement | ea_mode::displacement | ea_mode::indexed |
    ea_mode::absolute_word | ea_mode::absolute_long;
// (An), (An)+, (d16,An), indexed, absolute, PC-relative.
constexpr EaModeMask control_plus_postincrement = ea_mode::control | ea_mode::post_increment;

// The FPU operation and size of a GNU word with a size letter fused onto
// it (FADDS, FSINX).
std::optional<std::pair<std::string_view, OpSize>> fold_gas_fpu_form(std::string_view upper) {
    // The index found in this string is cast straight to OpSize below, so the letters must follow
    // the enum exactly. For FADDS the base is FADD and S is at index 3.
    constexpr std::string_view size_letters = "BWLSDXP";  // in OpSize order
    // A one-letter word would leave an empty base, and back() on an empty view is undefined.
    if (upper.size() < 2) {
        return std::nullopt;
    }
    const std::size_t letter = size_letters.find(upper.back());
    if (letter == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view base = upper.substr(0, upper.size() - 1);
    const m68k::InstructionForm* row = m68k::find_form(m68k::form_key(base)).form;
    // A lookup can also end at a row by an alias or fused spelling. Comparing the row's spelling
    // with the base accepts the plain word alone, so a letter is not taken off a word that already
    // carries one.
    if (row == nullptr || row->spelling != base || !m68k::is_fpu_mnemonic(row->spelling)) {
        return std::nullopt;
    }
    const auto size = static_cast<OpSize>(letter);
    if ((gnu_fpu_letters(*row) & m68k::size_bit(size)) == 0) {
        return std::nullopt;
    }
    // The name handed back is the row's spelling rather than a slice of `upper`, so it does not
    // depend on the caller's text buffer.
    return std::pair{row->spelling, size};
}

// The source or destination specifier of a size; X when none is written.
std::uint16_t size_specifier(std::optional<OpSize> size) {
    // The specifier numbers belong to the command word and do not follow OpSize, so they cannot be
    // had by a cast. Callers shift the result to bits 12-10: .D gives 5, which becomes 0x1400.
    switch (size.value_or(OpSize::Ext)) {
    case OpSize::Long: return 0;
    case OpSize::Single: return 1;
    case OpSize::Ext: return 2;
    case OpSize::Packed: return 3;
    case OpSize::Word: return 4;
    case OpSize::Double: return 5;
    case OpSize::Byte: return 6;
    }
    // Reached only for a value outside the seven enumerators; it then falls back to the same
    // specifier as an operand without a size.
    return 2;
}

bool is_fp_register(const Operand& operand) {
    return operand.kind() == OperandKind::FpRegister;
}

// The 0 for any other operand is also the number of FP0, so callers test the kind first or go
// through expect_fp_register, which reports.
std::uint16_t fp_register_number(const Operand& operand) {
    const auto* fp = operand_payload<FpRegisterOperand>(operand);
    return fp != nullptr ? fp->reg : 0;
}

// Both kinds carry their data after the command word and have no address extension, which is what
// emit_fpu_source decides by.
bool is_fpu_immediate(const Operand& operand) {
    return operand.kind() == OperandKind::Immediate ||
           operand.kind() == OperandKind::RawFpuImmediate;
}

// After the report the result is 0, so a caller goes on as if FP0 were written and still emits its
// words; the statement keeps its length.
std::uint16_t expect_fp_register(const EncodeCall& call, const Operand& operand) {
    if (is_fp_register(operand)) {
        return fp_register_number(operand);
    }
    report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
           operand_span(call, operand), "expected FPU register FPn");
    return 0;
}

// The order is fixed by the coprocessor: operation word, command word, then whatever extension or
// immediate words the operand needs. Callers emit those last words after this call.
void emit_fpu_word_pair(const EncodeCall& call, std::uint16_t first, std::uint16_t command) {
    emit(call, first);
    emit(call, command);
}

// The immediate data of an immediate operand, else its extension words.
void emit_fpu_source(const EncodeCall& call, const Operand& operand, std::optional<OpSize> size) {
    // The size matters to an immediate alone, whose data length depends on it; the extension words
    // of an address are the same at any size.
    if (is_fpu_immediate(operand)) {
        emit_fpu_immediate(call, operand, size);
    } else {
        emit_extension(call, operand);
    }
}

// The memory or data-register operand of an FPU operation. No format moves
// through an address register, and a data register holds only the formats
// of up to 32 bits: the words of either would be an F-line trap.
EaField fpu_operand_field(const EncodeCall& call, const Operand& operand, EaModeMask mask) {
    // No written size counts as extended here too, in step with size_specifier, so FADD D0,FP1 is
    // refused just as FADD.X D0,FP1 is.
    const OpSize size = call.statement.size.value_or(OpSize::Ext);
    if (is_data_register(operand) &&
        (size == OpSize::Ext || size == OpSize::Double || size == OpSize::Packed)) {
        // Reporting does not end the encoding: the address field is still built, so the callers
        // emit the usual number of words.
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, operand),
               "a data register holds only .B, .W, .L or .S FPU data; write one of those sizes");
    }
    return ea_field(call, operand, mask);
}

// ea,FPn of the general instructions: $F200 | ea, 010 spec FPn opmode.
void encode_memory_to_register(const EncodeCall& call, const Operand& source,
                               std::uint16_t destination, std::uint16_t opmode) {
    // The field is built first because its bits go into the operation word. FADD.S (A0),FP1 with
    // opmode 0x22 gives 0xF210, then 0x4000 | 1 << 10 | 1 << 7 | 0x22 = 0x44A2.
    const EaField field = fpu_operand_field(call, source, ea_mode::data);
    emit_fpu_word_pair(call, static_cast<std::uint16_t>(0xF200 | field.bits()),
                       static_cast<std::uint16_t>(0x4000 | size_specifier(call.statement.size) << 10 |
                                                  destination << 7 | opmode));
    emit_fpu_source(call, source, call.statement.size);
}

// A single named register and a list give the same kind of mask, so FMOVEM handles both alike.
// Empty means the operand names no FP control register, which also covers a special register of
// another unit.
std::optional<std::uint8_t> fpu_control_list_mask(const Operand& operand) {
    if (const auto* list = operand_payload<FpControlListOperand>(operand)) {
        return list->mask;
    }
    if (const auto* special = operand_payload<SpecialRegisterOperand>(operand)) {
        const FpuControlMask mask = fpu_control_register_mask(special->name);
        if (mask.found) {
            return mask.mask;
        }
    }
    return std::nullopt;
}

// A size written on a move of FPU registers that the word cannot carry:
// the control registers move as 32-bit longs only, the data registers as
// extended (double on ColdFire). The word has no size field, so any other
// size would be written as the one it has and move other bytes than the
// source asks for.
bool refuses_register_move_size(const EncodeCall& call, std::string_view name, OpSize moved) {
    const std::optional<OpSize> size = call.statement.size;
    // A move with no size written passes, since the instruction has just the one size `moved` to
    // offer.
    if (!size || *size == moved) {
        return false;
    }
    const auto letter = [](OpSize value) {
        return static_cast<char>(std::toupper(m68k::op_size_letter(value)));
    };
    // The register class in the message is derived from `moved`: long stands for the control
    // registers, anything else for the data registers. A new caller has to keep to that.
    report(call.sink, ReportLevel::Error, WarningCategory::NonstandardSize, statement_span(call),
           fmt::format("size .{} is not valid for '{}' of {} (only .{})", letter(*size), name,
                       moved == OpSize::Long ? "FP control registers" : "FP data registers",
                       letter(moved)));
    return true;
}

// FMOVE between an effective address and one named control register; the
// named operand is at `named_index`.
void encode_fpu_control_move(const EncodeCall& call, std::string_view mnemonic,
                             std::size_t named_index) {
    // Both checks come before any word is emitted, so a refused move leaves nothing in the
    // section.
    if (!require_operands_counted(call, 2) ||
        refuses_register_move_size(call, mnemonic, OpSize::Long)) {
        return;
    }
    // The payload is dereferenced without a test. The caller must have seen that the operand at
    // `named_index` is a SpecialRegister, as encode_general does before both of its calls.
    const std::string_view name = operand_payload<SpecialRegisterOperand>(call.operand(named_index))->name;
    const UpperName upper = upper_name_32(name);
    // One bit of the command word selects the register: bit 12 for FPCR, bit 11 for FPSR, bit 10
    // for FPIAR. FMOVEM's control list, shifted left by 10, uses the same three bits.
    std::uint16_t bit = 0;
    if (upper.view() == "FPCR") {
        bit = 0x1000;
    } else if (upper.view() == "FPSR") {
        bit = 0x0800;
    } else if (upper.view() == "FPIAR") {
        bit = 0x0400;
    } else {
        // An unknown name leaves `bit` at 0 and encoding goes on after the report, so the words
        // still take their place.
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               {call.file, call.statement.start, call.statement.end},
               fmt::format("unknown FP control register '{}'", name));
    }
    // The position of the named register gives the direction: second is a load from <ea>, first is
    // a store to it.
    const bool to_register = named_index == 1;
    const Operand& address = to_register ? call.operand(0) : call.operand(1);
    // Only FPIAR moves through an address register; a store needs an
    // alterable destination.
    const EaModeMask mask = (to_register ? ea_mode::data : ea_mode::data_alterable) |
                            (bit == 0x0400 ? ea_mode::address_register : 0);
    const EaField field = ea_field(call, address, mask);
    // Bit 13 tells a store from a load. FMOVE.L D0,FPCR gives 0xF200 0x9000, and FMOVE.L FPSR,(A0)
    // gives 0xF210 0xA800.
    emit_fpu_word_pair(call, static_cast<std::uint16_t>(0xF200 | field.bits()),
                       static_cast<std::uint16_t>((to_register ? 0x8000 : 0xA000) | bit));
    // Long is passed whatever the statement says, because control registers are 32 bits wide and
    // an immediate loaded into one must take two words.
    emit_fpu_source(call, address, OpSize::Long);
}

// FMOVE.P FPn,<ea>{k}.
void encode_fmove_packed_k(const EncodeCall& call) {
    // Three operands are a precondition: encode_general comes here only for FMOVE.P with a count
    // of 3, so the reads at indexes 1 and 2 need no check.
    const Operand& source = call.operand(0);
    if (!is_fp_register(source)) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "FMOVE.P store source must be an FP register");
        return;
    }
    const std::uint16_t fp = fp_register_number(source);
    const Operand& address = call.operand(1);
    const Operand& k = call.operand(2);
    // Packed data is twelve bytes, so the destination must be memory; a data register is left out
    // of the mask.
    const EaField field = ea_field(call, address, ea_mode::alterable_memory);
    // Stays 0 when the k-factor is of a wrong kind. The words are still emitted after that report.
    std::uint16_t command = 0;
    if (is_data_register(k)) {
        // The dynamic form names the data register in bits 6-4: FP2 with D3 gives 0x7C00 | 0x100 |
        // 0x30 = 0x7D30.
        command = static_cast<std::uint16_t>(0x7C00 | fp << 7 | data_register_number(k) << 4);
    } else if (const Expr* expr = immediate_expression(k)) {
        const ExprValue value = evaluate_operand_value(*expr, call.context);
        std::int64_t factor = 0;
        if (value.is_int()) {
            // An integer is taken as it is here; the range is checked further down, for both kinds
            // of value together.
            factor = value.int_value;
        } else if (value.is_float() && std::isfinite(value.float_value) &&
                   std::fabs(value.float_value) < 1e15) {
            // A floating value is cut toward zero, so 3.7 becomes 3 and -3.7 becomes -3. The
            // finite and 1e15 tests before it keep the cast within int64_t, where an overflow
            // would be undefined.
            factor = static_cast<std::int64_t>(std::trunc(value.float_value));
        } else if (call.final_pass()) {
            // Held back until the final pass because a symbol may still be unresolved earlier. The
            // factor sits inside the command word, so a provisional 0 does not change the length.
            report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   operand_span(call, k), "FMOVE.P k-factor must be a constant");
        }
        if ((factor < -64 || factor > 63) && call.final_pass()) {
            report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   operand_span(call, k), "FMOVE.P static k-factor must fit in 7 bits (-64..63)");
        }
        // Masking to seven bits keeps the two's complement form: k = -3 becomes 0x7D, and with FP1
        // the command is 0x6C00 | 0x80 | 0x7D = 0x6CFD.
        command = static_cast<std::uint16_t>(0x6C00 | fp << 7 |
                                             (static_cast<std::uint64_t>(factor) & 0x7F));
    } else {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, operand_span(call, k),
               "FMOVE.P k-factor must be `#k` or a data register");
    }
    // The k-factor has no word of its own, so nothing but the extension of the destination address
    // follows the command.
    emit_fpu_word_pair(call, static_cast<std::uint16_t>(0xF200 | field.bits()), command);
    emit_extension(call, address);
}

// A general operation, whose row gives the opmode of its command word (with
// FSINCOS's the cosine register is ORed in).
void encode_general(const EncodeCall& call, std::string_view name, std::uint16_t opmode) {
    // Later code reads operand 0 and operand `count - 1`, so an empty operand list has to stop
    // here.
    if (!require_operands_counted(call, 1)) {
        return;
    }
    const std::size_t count = call.operand_count();
    const bool is_ftst = name == "FTST";
    if (count == 1) {
        const Operand& operand = call.operand(0);
        if (name == "FSINCOS" && is_fp_register(operand)) {
            // No one-operand form: the cosine register would be FP0.
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   statement_span(call), "FSINCOS destination must be an FPc:FPs register pair");
            return;
        }
        // FTST of memory leaves the destination field 0, as it sets condition codes and writes no
        // register. It cannot share the path below, which expects an FP register.
        if (is_ftst && !is_fp_register(operand)) {
            const EaField field = fpu_operand_field(call, operand, ea_mode::data);
            emit_fpu_word_pair(call, static_cast<std::uint16_t>(0xF200 | field.bits()),
                               static_cast<std::uint16_t>(
                                   0x4000 | size_specifier(call.statement.size) << 10 | opmode));
            emit_fpu_source(call, operand, call.statement.size);
            return;
        }
        // With one operand the register is both source and destination, except for FTST. FSIN FP3
        // gives 3 << 10 | 3 << 7 = 0x0D80 ORed with the opmode; FTST FP3 gives 0x0C00 and the
        // opmode.
        const std::uint16_t fp = expect_fp_register(call, operand);
        emit_fpu_word_pair(call, 0xF200,
                           is_ftst ? static_cast<std::uint16_t>(fp << 10 | opmode)
                                   : static_cast<std::uint16_t>(fp << 10 | fp << 7 | opmode));
        return;
    }
    // This has to come before `last` is taken: in the three-operand store the last operand is the
    // k-factor and not the destination.
    if (name == "FMOVE" && call.statement.size == OpSize::Packed && count == 3) {
        encode_fmove_packed_k(call);
        return;
    }
    const Operand& first = call.operand(0);
    const Operand& last = call.operand(count - 1);
    if (name == "FSINCOS") {
        // The first register of the pair is the cosine's, in bits 2-0, and the second is the
        // sine's, in bits 9-7. The row's opmode must therefore have its low three bits clear.
        // FSINCOS FP0,FP1:FP2 with opmode 0x30 gives 0x0100 | 0x30 | 1 = 0x0131.
        const auto* pair = operand_payload<FpRegisterPairOperand>(last);
        if (pair == nullptr) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   operand_span(call, last),
                   "FSINCOS destination must be an FPc:FPs register pair");
            return;
        }
        if (is_fp_register(first)) {
            emit_fpu_word_pair(
                call, 0xF200,
                static_cast<std::uint16_t>(fp_register_number(first) << 10 | pair->second << 7 |
                                           opmode | pair->first));
            return;
        }
        // The cosine register travels inside the opmode argument, so the shared memory path needs
        // no parameter for it.
        encode_memory_to_register(call, first, pair->second,
                                  static_cast<std::uint16_t>(opmode | pair->first));
        return;
    }
    const bool first_control = first.kind() == OperandKind::SpecialRegister;
    // Control registers are sorted out before the FP register tests, because those would see one
    // as neither register nor error and treat it as a memory operand.
    if ((first_control || last.kind() == OperandKind::SpecialRegister) && name != "FMOVE") {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               fmt::format("{} takes no control register (only FMOVE moves one)", name));
        return;
    }
    if (first_control) {
        encode_fpu_control_move(call, name, 0);
        return;
    }
    if (last.kind() == OperandKind::SpecialRegister) {
        encode_fpu_control_move(call, name, count - 1);
        return;
    }
    const bool first_fp = is_fp_register(first);
    const bool last_fp = is_fp_register(last);
    if (!first_fp && !last_fp) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, last), "expected FPU register FPn");
        // After the report the instruction is encoded as if FP0 were the destination, so the
        // source operand is still checked and the words still take their space.
        encode_memory_to_register(call, first, 0, opmode);
        return;
    }
    if (last_fp && !first_fp) {
        encode_memory_to_register(call, first, fp_register_number(last), opmode);
        return;
    }
    if (first_fp && last_fp) {
        // Source in bits 12-10, destination in bits 9-7: FP1,FP2 gives 0x0400 | 0x0100 = 0x0500,
        // ORed with the opmode. Bit 14 is clear because no memory operand takes part.
        emit_fpu_word_pair(call, 0xF200,
                           static_cast<std::uint16_t>(fp_register_number(first) << 10 |
                                                      fp_register_number(last) << 7 | opmode));
        return;
    }
    // FPn,<ea>: only FMOVE stores a register; another operation has no
    // memory destination.
    if (name != "FMOVE") {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               {call.file, call.statement.start, call.statement.end},
               fmt::format("{} takes no memory destination (only FMOVE stores FPn "
                           "to <ea>)",
                           name));
        return;
    }
    // FMOVE.D FP3,(A0) gives 0xF210, then 0x6000 | 5 << 10 | 3 << 7 = 0x7580. A packed store
    // without a k-factor also comes here; its low seven bits stay 0, the same word as a static k
    // of 0.
    const EaField field = fpu_operand_field(call, last, ea_mode::data_alterable);
    emit_fpu_word_pair(call, static_cast<std::uint16_t>(0xF200 | field.bits()),
                       static_cast<std::uint16_t>(0x6000 | size_specifier(call.statement.size) << 10 |
                                                  fp_register_number(first) << 7));
    // The mask above admits alterable destinations alone, so there is no immediate data to
    // consider and the extension words suffice.
    emit_extension(call, last);
}

// The 8-bit FP register list of FPn or a list operand.
std::optional<std::uint16_t> fp_register_list(const Operand& operand) {
    // A lone register becomes a list of one, with FP0 at bit 7 and FP7 at bit 0: FP2 gives 0x20.
    // List operands are used with the same bit order.
    if (is_fp_register(operand)) {
        return static_cast<std::uint16_t>(1u << (7 - fp_register_number(operand)));
    }
    if (const auto* list = operand_payload<FpRegisterListOperand>(operand)) {
        return list->mask;
    }
    return std::nullopt;
}

// Turns a list with FP0 at bit 7 into one with FP0 at bit 0, the order the predecrement store
// reads. FP2 goes from 0x20 to 0x04.
std::uint16_t reverse_byte(std::uint16_t list) {
    std::uint16_t reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if ((list >> bit & 1u) != 0) {
            reversed = static_cast<std::uint16_t>(reversed | 1u << (7 - bit));
        }
    }
    return reversed;
}

void encode_fmovem(const EncodeCall& call, std::string_view name) {
    // Both operands are read just below, so fewer than two must end here, before anything is
    // emitted.
    if (call.operand_count() < 2) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "instruction requires 2 operands");
        return;
    }
    const Operand& a = call.operand(0);
    const Operand& b = call.operand(1);
    // Predecrement matters twice below: it clears bit 12 of the command and reverses the order of
    // a static list.
    const bool a_predecrement = a.kind() == OperandKind::PreDecrement;
    const bool b_predecrement = b.kind() == OperandKind::PreDecrement;
    // All FMOVEM forms leave through this lambda. The long size affects immediate data alone,
    // which can occur only when control registers are loaded, since the data-register forms shut
    // immediates out.
    auto emit_with = [&](const Operand& address, EaModeMask mask, std::uint16_t command) {
        const EaField field = ea_field(call, address, mask);
        emit_fpu_word_pair(call, static_cast<std::uint16_t>(0xF200 | field.bits()), command);
        emit_fpu_source(call, address, OpSize::Long);
    };
    const auto unsupported = [&] {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "FMOVEM: unsupported operand combination");
    };
    const auto fp_side = [](const Operand& operand) {
        return operand.kind() == OperandKind::FpRegister ||
               operand.kind() == OperandKind::FpRegisterList;
    };
    // A control-register list takes any operand but an FPU register; with a
    // data or address register it moves one control register, the only
    // form the register field can name.
    const std::optional<std::uint8_t> stored = fpu_control_list_mask(a);
    const std::optional<std::uint8_t> loaded_control = fpu_control_list_mask(b);
    if (stored || loaded_control) {
        // When both sides name control registers `stored` wins and `other` is the second operand,
        // whose own mask then makes the test below refuse the move.
        const Operand& other = stored ? b : a;
        const std::uint8_t mask = stored ? *stored : *loaded_control;
        if (fp_side(other) || fpu_control_list_mask(other) ||
            ((is_data_register(other) || is_address_register(other)) && std::popcount(mask) != 1)) {
            unsupported();
            return;
        }
        // Asked after the operand check, so a wrong combination gets that message and not one
        // about its size.
        if (refuses_register_move_size(call, name, OpSize::Long)) {
            return;
        }
        if (stored) {
            // A store needs an alterable destination: an immediate or a
            // PC-relative one gives a word the coprocessor refuses.
            emit_with(b, ea_mode::data_alterable | ea_mode::address_register,
                      static_cast<std::uint16_t>(0xA000 | mask << 10));
        } else {
            // A load merely reads its operand, so immediate and PC-relative sources are let
            // through here, unlike in the store above.
            emit_with(a, ea_mode::all, static_cast<std::uint16_t>(0x8000 | mask << 10));
        }
        return;
    }
    // Read after the control-register forms, which do not depend on it. It changes the size a data
    // move may carry, the address modes, and whether a list in Dn is accepted.
    const bool coldfire = call.cpu() == m68k::CpuKind::ColdFire;
    // ColdFire moves FP registers through (An) and (d16,An) alone (a load
    // also from (d16,PC)), in register order, and reads no list from Dn: the
    // 68881's other modes would be words it does not have.
    const EaModeMask coldfire_store = ea_mode::indirect | ea_mode::displacement;
    // Shared by the four data-register forms and called before any word is emitted. True means the
    // fault has been reported and the caller must return.
    const auto refuses_data_move = [&](bool dynamic) {
        if (refuses_register_move_size(call, name, coldfire ? OpSize::Double : OpSize::Ext)) {
            return true;
        }
        if (coldfire && dynamic) {
            report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
                   statement_span(call),
                   fmt::format("{} has no dynamic register list (Dn) on ColdFire", name));
            return true;
        }
        return false;
    };
    // The dynamic register list reads Dn and moves FP registers to or from
    // memory; a Dn beside anything else names no form.
    const auto memory = [&](const Operand& operand) {
        // Defined by exclusion, so any addressing mode passes; emit_with then applies the exact
        // mask of the form. Control registers need no test, having been dealt with above.
        return !fp_side(operand) && !is_data_register(operand) &&
               !is_address_register(operand) && !is_immediate(operand);
    };
    // Tested before the static lists, so that FMOVEM FP0-FP3,D0 is refused as a combination and
    // not taken for a static store to D0.
    if (is_data_register(a) || is_data_register(b)) {
        if (is_data_register(a) && memory(b)) {
            if (refuses_data_move(true)) {
                return;
            }
            // D1,(A0) gives the command 0xF810 and D1,-(A7) gives 0xE810. The mask in Dn is read
            // at run time, so it cannot be reversed here; the program has to hold it in the order
            // the address mode needs.
            emit_with(b, ea_mode::alterable_memory,
                      static_cast<std::uint16_t>(0xE800 | data_register_number(a) << 4 |
                                                 (b_predecrement ? 0 : 0x1000)));
        } else if (is_data_register(b) && memory(a)) {
            if (refuses_data_move(true)) {
                return;
            }
            // The load counterpart: (A7)+,D1 gives 0xC800 | 1 << 4 | 0x1000 = 0xD810.
            emit_with(a, control_plus_postincrement,
                      static_cast<std::uint16_t>(0xC800 | data_register_number(b) << 4 |
                                                 (a_predecrement ? 0 : 0x1000)));
        } else {
            unsupported();
        }
    } else if (auto list = fp_register_list(a)) {
        if (refuses_data_move(false)) {
            return;
        }
        // FP2 to (A0) gives 0xF000 | 0x20 = 0xF020, while FP2 to -(A7) gives 0xE000 | 0x04 =
        // 0xE004. Without the reversal a predecrement store would save other registers than the
        // ones named.
        emit_with(b, coldfire ? coldfire_store : ea_mode::alterable_memory,
                  static_cast<std::uint16_t>(b_predecrement ? 0xE000 | reverse_byte(*list)
                                                            : 0xF000 | *list));
    } else if (auto loaded = fp_register_list(b)) {
        if (refuses_data_move(false)) {
            return;
        }
        // A load needs no reversal, as neither mask admits predecrement: (A7)+,FP2 gives 0xC000 |
        // 0x20 | 0x1000 = 0xD020.
        emit_with(a,
                  coldfire ? coldfire_store | ea_mode::pc_displacement : control_plus_postincrement,
                  static_cast<std::uint16_t>(0xC000 | *loaded | (a_predecrement ? 0 : 0x1000)));
    } else {
        // Neither side names an FP register, a control register or a data register, so there is
        // nothing to move.
        unsupported();
    }
}

void encode_fmovecr(const EncodeCall& call) {
    if (call.operand_count() != 2) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "FMOVECR requires 2 operands: #index,FPn");
        return;
    }
    const Operand& rom = call.operand(0);
    // Remains 0 after any of the reports below. The two words are emitted all the same, since the
    // length of FMOVECR does not depend on the index.
    std::uint16_t index = 0;
    if (!is_immediate(rom)) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, rom), "FMOVECR: expected #<index>");
    } else if (const std::optional<std::int64_t> value = immediate_integer(call, rom); !value) {
        // This report does not wait for the final pass, whereas the range check that follows does.
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, rom), "FMOVECR: constant index must be resolvable");
    } else if (*value < 0 || *value > 0x7F) {
        if (call.final_pass()) {
            report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
                   operand_span(call, rom),
                   fmt::format("FMOVECR index {} out of range (0..127)", *value));
        }
    } else {
        index = static_cast<std::uint16_t>(*value);
    }
    const std::uint16_t fp = expect_fp_register(call, call.operand(1));
    // The index fills the seven bits where other operations have their opmode: #$32,FP1 gives
    // 0x5C00 | 0x80 | 0x32 = 0x5CB2.
    emit_fpu_word_pair(call, 0xF200, static_cast<std::uint16_t>(0x5C00 | fp << 7 | index));
}

void encode_fscc(const EncodeCall& call, std::uint8_t predicate) {
    if (call.operand_count() == 0) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "FScc requires a destination operand");
        return;
    }
    const Operand& destination = call.operand(0);
    // Caught ahead of the general mask check to give a message of its own; on this path no words
    // are emitted.
    if (destination.kind() == OperandKind::PcDisplacement ||
        destination.kind() == OperandKind::PcIndexed) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, destination), "FScc destination cannot be PC-relative");
        return;
    }
    const EaField field = ea_field(call, destination, ea_mode::data_alterable);
    // The predicate is the whole second word, its upper bits being 0: FSEQ D0, with predicate 1,
    // gives 0xF240 0x0001.
    emit_fpu_word_pair(call, static_cast<std::uint16_t>(0xF240 | field.bits()), predicate);
    emit_extension(call, destination);
}

void encode_fdbcc(const EncodeCall& call, std::uint8_t predicate) {
    if (call.operand_count() < 2) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "FDBcc requires 2 operands");
        return;
    }
    const std::uint8_t dn = require_data_register(call, call.operand(0));
    // Has to be taken before the first word goes out, because the displacement below is worked out
    // from the start of the instruction.
    const std::uint32_t pc = current_section_pc(call.dest.sections);
    emit_fpu_word_pair(call, static_cast<std::uint16_t>(0xF248 | dn), predicate);
    // Taken after the two words and before the displacement, so that a relocation points at the
    // displacement word. Moving this line would patch the wrong word.
    const std::uint32_t field_offset = section_offset(call.dest.sections);
    const Expr* expr = bare_expression(call.operand(1));
    if (expr == nullptr) {
        report_branch_target_expected(call, call.operand(1));
        // Keeps the instruction at its three words after the report, so the labels behind it do
        // not move.
        emit(call, 0);
        return;
    }
    expr = &shorten_branch_target(call.context, *expr, call.sink, call.file);
    const ExprValue value = evaluate_operand_value(*expr, call.context);
    const BranchTarget target = resolve_branch_target(value, *expr, call.dest, call.context);
    if (const auto* address = std::get_if<BranchAddress>(&target)) {
        // The displacement counts from its own word, four bytes into the instruction. A loop at
        // 0x1000 closed by an FDBcc at 0x1010 gives 0x1000 - 0x1010 - 4 = -20, written as 0xFFEC.
        const std::int64_t d = address->value - static_cast<std::int64_t>(pc) - 4;
        // The check needs the full 64-bit distance; the cast on the next line keeps just the low
        // 16 bits.
        check_word_branch_range(call, true, d);
        emit(call, static_cast<std::uint16_t>(static_cast<std::uint64_t>(d)));
        return;
    }
    if (const auto* symbol = std::get_if<BranchSymbolRef>(&target)) {
        report_implicit_extern_target(call, target, *expr);
        // The linker supplies this word. The offset from the symbol goes into the relocation, so
        // the word itself stays 0.
        emit(call, 0);
        push_pc_reloc(call.dest, symbol->name, std::nullopt, call.statement.start,
                      call.statement.end, field_offset, symbol->offset, RelocKind::Pc16);
        return;
    }
    if (const auto* section = std::get_if<BranchSectionRef>(&target)) {
        emit(call, 0);
        push_pc_reloc(call.dest, std::nullopt, section->section, call.statement.start,
                      call.statement.end, field_offset, section->offset, RelocKind::Pc16);
        return;
    }
    // An error is reported in the final pass alone, as an earlier pass may not know all symbols
    // yet. A target still unknown falls through silently to the same 0 word.
    if (const auto* error = std::get_if<BranchError>(&target); error != nullptr && call.final_pass()) {
        report_branch_target_error(call, *error, *expr);
    }
    emit(call, 0);
}

void encode_ftrapcc(const EncodeCall& call, std::uint8_t predicate) {
    // The low bits of the operation word tell what follows: 0xF27C nothing, 0xF27A one word,
    // 0xF27B a long.
    if (call.operand_count() == 0) {
        emit_fpu_word_pair(call, 0xF27C, predicate);
        return;
    }
    const Operand& operand = call.operand(0);
    if (!is_immediate(operand)) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError,
               operand_span(call, operand), "FTRAPcc immediate must be #imm");
        return;
    }
    const std::optional<std::int64_t> value = immediate_integer(call, operand);
    if (!value) {
        report(call.sink, ReportLevel::Error, WarningCategory::ImmediateRange,
               operand_span(call, operand), "FTRAPcc immediate must be a constant integer");
    }
    // A value that could not be had becomes 0 after the report, and the instruction keeps the
    // length its size calls for.
    const auto bits = static_cast<std::uint64_t>(value.value_or(0));
    // Only a written .L chooses the long operand; no size at all means a word.
    if (call.statement.size == OpSize::Long) {
        emit_fpu_word_pair(call, 0xF27B, predicate);
        emit_long(call.dest.sections, static_cast<std::uint32_t>(bits));
    } else {
        emit_fpu_word_pair(call, 0xF27A, predicate);
        emit(call, static_cast<std::uint16_t>(bits));
    }
}

// The FPU_BRANCH sizing slot of an FBcc whose target is in this section or
// not yet known.
void offer_fpu_branch_slot(const EncodeCall& call, const BranchTarget& target, const Expr* expr,
                           bool long_form, bool written_long) {
    // Slots serve the choice of branch sizes between passes, so the final pass records none.
    if (call.final_pass()) {
        return;
    }
    // Form 0 is the word displacement and form 1 the long one. A written .L asks for form 1 from
    // the start.
    const std::uint32_t requested = written_long ? 1 : 0;
    RelocSlot slot = call.dest.slot(sizing_rule(SizingRuleId::FpuBranch),
                                    call.statement.start, call.statement.end, long_form ? 1 : 0,
                                    requested, 1, requested);
    // The displacement counts from the word after the operation word, the same 2 that encode_fbcc
    // subtracts.
    slot.pc_offset = 2;
    if (const auto* address = std::get_if<BranchAddress>(&target)) {
        // The slot keeps the target address, not the distance, as the distance can change while
        // branches are being sized.
        slot.constant = static_cast<std::int32_t>(static_cast<std::uint64_t>(address->value));
        slot.constant_address = address->from_number ? 1 : 0;
        record_reloc_slot(call.dest.sections, slot, std::nullopt);
        return;
    }
    // What goes on from here is a target not yet known that has an expression to remember it by. A
    // symbol or section reference gets its size from the written suffix and needs no slot.
    if (!std::holds_alternative<BranchUnknown>(target) || expr == nullptr) {
        return;
    }
    const bool now_integer = evaluate_operand_value(*expr, call.context).is_int();
    slot.constant_address = now_integer ? 1 : 0;
    // A numeric label has no name that could identify it, since the number may recur; its number
    // and direction go into the slot instead.
    if (expr->kind() == ExprKind::NumericLabelRef) {
        slot.numeric_label = static_cast<std::int32_t>(expr->label_number());
        slot.reference_kind = expr->direction() == Direction::Forward ? slot_reference_forward
                                                                      : slot_reference_backward;
        record_reloc_slot(call.dest.sections, slot, std::nullopt);
        return;
    }
    // With a target such as label+4 the 4 is kept in the slot, and the name is handed over with
    // the expression below.
    if (auto single = split_symbol_offset(call.context, *expr)) {
        slot.constant = single->offset;
    }
    call.dest.offer_named_slot(call.context, slot, *expr, false);
}

void encode_fbcc(const EncodeCall& call, std::string_view name) {
    // encode_fpu_form sends any word starting with FB here, so one whose suffix is no predicate
    // has to be reported at this point; no later branch would pick it up.
    const std::optional<std::uint8_t> predicate = m68k::parse_fpu_condition_suffix(name, "FB");
    if (!predicate) {
        report(call.sink, ReportLevel::Error, WarningCategory::OperandError, statement_span(call),
               "unknown FPU branch condition (FBCC/FBRA/FBSR/FBUNE are not valid "
               "FP predicates)");
        return;
    }
    if (!require_operands_counted(call, 1)) {
        return;
    }
    const Expr* expr = bare_expression(call.operand(0));
    if (expr == nullptr) {
        // A register or any other operand that is no address: its
        // displacement would be written as 0.
        report_branch_target_expected(call, call.operand(0));
        return;
    }
    // Read before any word is emitted, since the distance is measured from the start of the
    // instruction.
    const std::uint32_t pc = current_section_pc(call.dest.sections);
    const bool written_long = call.statement.size == OpSize::Long;
    expr = &shorten_branch_target(call.context, *expr, call.sink, call.file);
    const BranchTarget target = resolve_branch_target(evaluate_operand_value(*expr, call.context),
                                                      *expr, call.dest, call.context);
    // The distance to such a target is unknown to the assembler, so the size follows the written
    // suffix alone and the displacement is left to a relocation.
    const bool external = std::holds_alternative<BranchSymbolRef>(target) ||
                          std::holds_alternative<BranchSectionRef>(target);
    if (external) {
        report_implicit_extern_target(call, target, *expr);
        std::optional<std::string> symbol;
        std::optional<SymSection> section;
        std::int32_t addend = 0;
        if (const auto* ref = std::get_if<BranchSymbolRef>(&target)) {
            symbol = ref->name;
            addend = ref->offset;
        } else {
            const auto& section_ref = std::get<BranchSectionRef>(target);
            section = section_ref.section;
            addend = section_ref.offset;
        }
        // Bit 6 tells the long form from the word form, and the predicate goes into the low bits:
        // with predicate 1, FBEQ is 0xF281 and FBEQ.L is 0xF2C1.
        emit(call, static_cast<std::uint16_t>((written_long ? 0xF2C0 : 0xF280) | *predicate));
        // Measured after the operation word, so that the relocation covers the displacement and
        // not the opcode.
        const std::uint32_t field_offset = section_offset(call.dest.sections);
        if (written_long) {
            emit_long(call.dest.sections, 0);
        } else {
            emit(call, 0);
        }
        push_pc_reloc(call.dest, std::move(symbol), section, call.statement.start,
                      call.statement.end, field_offset, addend,
                      written_long ? RelocKind::Pc32 : RelocKind::Pc16);
        return;
    }
    // Stays 0 for a target not yet known, which therefore starts in the word form unless .L is
    // written.
    std::int64_t d = 0;
    if (const auto* address = std::get_if<BranchAddress>(&target)) {
        // A branch at 0x2000 to 0x2010 gets 0x2010 - 0x2000 - 2 = 0x0E.
        d = address->value - static_cast<std::int64_t>(pc) - 2;
    } else if (const auto* error = std::get_if<BranchError>(&target);
               error != nullptr && call.final_pass()) {
        report_branch_target_error(call, *error, *expr);
    }
    // A distance beyond a signed word widens the branch without a report. From 0x1000, a target of
    // 0x9000 gives 32766 and stays a word; 0x9002 gives 32768 and becomes long.
    const bool long_form = written_long || d < -32768 || d > 32767;
    // A faulty target has no distance to settle, so it gets no slot.
    if (!std::holds_alternative<BranchError>(target)) {
        offer_fpu_branch_slot(call, target, expr, long_form, written_long);
    }
    const auto bits = static_cast<std::uint64_t>(d);
    if (long_form) {
        // The long form is six bytes against four, so this choice moves the labels that follow.
        emit(call, static_cast<std::uint16_t>(0xF2C0 | *predicate));
        emit_long(call.dest.sections, static_cast<std::uint32_t>(bits));
    } else {
        emit(call, static_cast<std::uint16_t>(0xF280 | *predicate));
        emit(call, static_cast<std::uint16_t>(bits));
    }
}

// The third operand an FPU row counts is the k-factor of a packed store
// (FMOVE.P FPn,<ea>{k}): at any other size the word reads two.
bool refuses_k_factor(const EncodeCall& call, const m68k::InstructionForm& row) {
    return row.max_operands == 3 && call.statement.size != OpSize::Packed &&
           refuses_operands_past(call, 2, false);
}

// The row that counts an FPU word's operands: the word's own row `found`,
// but for a condition word. The spellings of a condition family count
// alike, and one of them is too long for a key (FTRAPNGLE): a condition
// word is counted by its family's row of predicate 0.
const m68k::InstructionForm* fpu_row(std::string_view name, const m68k::FoundForm& found) {
    // For FTRAPNGLE the prefix FTRAP joined with the name of predicate 0, F, gives FTRAPF, whose
    // key does fit.
    if (const std::string_view prefix = m68k::fpu_condition_prefix(name); !prefix.empty()) {
        return m68k::find_form(
                   m68k::form_key(std::string(prefix) + std::string(m68k::fpu_predicate_name(0))))
            .form;
    }
    // May be null when the word has no row, so a caller has to test it before use.
    return found.form;
}

// The FPU word of `name`, whose own row (if any) is `found`; false when
// `name` is no FPU mnemonic.
bool encode_fpu_form(const EncodeCall& call, std::string_view name, const m68k::FoundForm& found) {
    // The exact names are tested first, the condition prefixes next and the opmode rows last. True
    // means the word was recognised, even if a fault was reported and nothing emitted.
    if (name == "FNOP") {
        if (!refuses_stray_operands(call)) {
            // These two words are also FBF.W with a displacement of 0, a branch that is not taken.
            emit_fpu_word_pair(call, 0xF280, 0x0000);
        }
    } else if (name == "FSAVE" || name == "FRESTORE") {
        if (!require_operands_counted(call, 1)) {
            return true;
        }
        const bool save = name == "FSAVE";
        const Operand& address = call.operand(0);
        const EaField field =
            ea_field(call, address, save ? control_plus_predecrement : control_plus_postincrement);
        // There is no command word here, just the operation word and any extension. FSAVE -(A7) is
        // 0xF327 and FRESTORE (A7)+ is 0xF35F.
        emit(call, static_cast<std::uint16_t>((save ? 0xF300 : 0xF340) | field.bits()));
        emit_extension(call, address);
    } else if (name == "FMOVEM") {
        encode_fmovem(call, name);
    } else if (name == "FMOVECR") {
        encode_fmovecr(call);
    } else if (auto fscc = m68k::parse_fpu_condition_suffix(name, "FS")) {
        // FSUB and FSIN share the FS prefix but leave no valid predicate behind it, so they pass
        // on to the general operations.
        encode_fscc(call, *fscc);
    } else if (auto fdbcc = m68k::parse_fpu_condition_suffix(name, "FDB")) {
        encode_fdbcc(call, *fdbcc);
    } else if (auto ftrapcc = m68k::parse_fpu_condition_suffix(name, "FTRAP")) {
        encode_ftrapcc(call, *ftrapcc);
    } else if (name.starts_with("FB")) {
        encode_fbcc(call, name);
    } else if (found.form != nullptr && found.fused_letter == 0 &&
               m68k::has_fpu_opmode(*found.form)) {
        // The conditions above let through a row found by its plain spelling alone. A GNU word
        // such as FADDS arrives here already folded to FADD, with its size in the statement.
        encode_general(call, name, m68k::fpu_opmode(*found.form));
    } else {
        return false;
    }
    return true;
}

} // namespace

bool fpu_encoding_enabled(const PassSettings& options) noexcept {
    // Either setting is enough: a selected FPU kind, or a ColdFire processor with its own FPU
    // switched on. The second has no effect on other processors.
    return options.fpu_kind != FpuKind::None ||
           (options.cpu == m68k::CpuKind::ColdFire && options.cf_fpu != 0);
}

bool encode_fpu_instruction(const InstructionStatement& statement, const EncodeTarget& dest,
                            EvalContext& context, Diagnostics& sink, std::string_view file) {
    const UpperName upper = upper_name_32(statement.mnemonic);
    // Views into `upper`, which must therefore live until the end of the function; after a fold it
    // views the table row's spelling instead.
    std::string_view name = upper.view();
    // The statement is const, so a folded size is put into a copy. That has to happen before
    // `call` is built from it.
    InstructionStatement sized = statement;
    // A size written with a dot rules the fold out, so the word's last letter then stays part of
    // its name.
    if (dest.settings.dialect == Dialect::Gas && !statement.size) {
        if (auto folded = fold_gas_fpu_form(name)) {
            name = folded->first;
            sized.size = folded->second;
        }
    }
    const EncodeCall call{sized, dest, context, sink, file};
    // Looked up after the fold, so that FADDS is found under FADD and its operands are counted by
    // that row.
    const m68k::FoundForm found = m68k::find_form(m68k::form_key(name));
    // The number of reports before encoding starts, so that the later test sees faults of this
    // instruction and not those of earlier lines.
    const std::size_t first = sink.records.size();
    return encode_within_row(
        call,
        [&] {
            if (!encode_fpu_form(call, name, found)) {
                return false;
            }
            // A count the row alone cannot give, held as the row's count
            // is: only where encoding reported nothing.
            if (call.operand_count() > 2 && !reported_error_since(sink, first)) {
                if (const m68k::InstructionForm* row = fpu_row(name, found)) {
                    refuses_k_factor(call, *row);
                }
            }
            return true;
        },
        [&] { return fpu_row(name, found); });
}

} // namespace asm_core
