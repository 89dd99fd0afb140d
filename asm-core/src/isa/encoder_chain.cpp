#include "asm-core/src/isa/encoder_chain.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "asm-core/src/isa/encode_target.hpp"
#include "asm-core/src/isa/form_encoders.hpp"
#include "asm-core/src/isa/m68000_encoder.hpp"
#include "asm-core/src/isa/mnemonic_class.hpp"
#include "asm-core/src/isa/movec_group.hpp"
#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core {

namespace {

// Whether a mnemonic may be taken above the 68000 level of the 68000 and
// 68020 chain: a spelling of its own row that the 68010 and 68020 levels
// take (TRAPcc; DIVS, DIVU, MULS and MULU only in their long size). Any
// other goes straight to the 68000 encoder, where both levels above would
// hand it.
bool may_take_above_68000(const MnemonicRow& word) noexcept {
    const m68k::FoundForm& found = word.found;
    return found.form != nullptr && found.fused_letter == 0 &&
           found.form->has(m68k::form_flag::upper_chain);
}

// A floating-point size (.D, .X, .P) written on an integer instruction:
// no integer form has one, and reading it as .W would write an operation
// the source did not ask for. The GNU dialect reads some of these
// spellings as other mnemonics and decides for itself.
bool refuse_float_size(const InstructionStatement& statement, const m68k::FoundForm& row,
                       const EncodeTarget& dest, Diagnostics& sink, std::string_view file) {
    const std::optional<m68k::OpSize> size = statement.size;
    if (!size || (*size != m68k::OpSize::Double && *size != m68k::OpSize::Ext &&
                  *size != m68k::OpSize::Packed)) {
        return false;
    }
    if (dest.settings.dialect == Dialect::Gas) {
        return false;
    }
    // The paged-MMU moves name 64-bit registers, which sources size .D.
    const std::optional<m68k::InstructionClass> instruction_class =
        classify_row(row, statement.size);
    if (!instruction_class || *instruction_class == m68k::InstructionClass::Pmmu030) {
        return false;
    }
    report(sink, ReportLevel::Error, WarningCategory::NonstandardSize,
           {file, statement.start, statement.end},
           fmt::format("size .{} is not valid for '{}'",
                       static_cast<char>(std::toupper(m68k::op_size_letter(*size))),
                       ascii_upper_string(statement.mnemonic)));
    return true;
}

// The encoders of `cpu`'s chain; false when none takes the statement, whose
// mnemonic is `word`.
bool encode_for_cpu(m68k::CpuKind cpu, const InstructionStatement& statement,
                    const MnemonicRow& word, const EncodeTarget& dest, EvalContext& context,
                    Diagnostics& sink, std::string_view file) {
    switch (cpu) {
    case m68k::CpuKind::M68030:
        if (encode_pmmu_instruction(statement, word, dest, context, sink, file)) {
            return true;
        }
        return encode_020_statement(statement, word, dest, context, sink, file);
    case m68k::CpuKind::M68040:
        return encode_extended_statement(statement, word, dest, context, sink, file);
    case m68k::CpuKind::M68060:
        return encode_lpstop_or_extended(statement, word, dest, context, sink, file);
    case m68k::CpuKind::ColdFire:
        return encode_coldfire_instruction(statement, word, dest, context, sink, file);
    // The 68010 takes the 68000 and 68020 chain: its own words (MOVEC, MOVES,
    // RTD, BKPT) end it as they do there, and a 68020 word is written with
    // the availability warning, as on the 68000, rather than dropped.
    case m68k::CpuKind::M68000:
    case m68k::CpuKind::M68010:
    case m68k::CpuKind::M68020: break;
    }
    if (!may_take_above_68000(word)) {
        return encode_m68000_keyed(statement, word, dest, context, sink, file);
    }
    return encode_020_statement(statement, word, dest, context, sink, file);
}

} // namespace

// The row found once serves every reader below.
bool encode_for_target(m68k::CpuKind cpu, const InstructionStatement& statement,
                       const MnemonicRow& word, const EncodeTarget& dest, EvalContext& context,
                       Diagnostics& sink, std::string_view file) {
    if (refuse_float_size(statement, word.found, dest, sink, file)) {
        return true;
    }
    const EncodeCall call{statement, dest, context, sink, file};
    return encode_within_row(
        call, [&] { return encode_for_cpu(cpu, statement, word, dest, context, sink, file); },
        [&] { return word.found.form; });
}

} // namespace asm_core
