#include "asm-core/src/parse/lexer_profile.hpp"

namespace asm_core {

IncludeScanFlags scan_flags_for(Dialect dialect, const ParseOptions& options) noexcept {
    IncludeScanFlags flags = dialect_directive_profile(dialect);
    const bool gas = dialect == Dialect::Gas;
    // mit_operands is the GNU-syntax byte: it forces the GNU literal forms
    // on any dialect.
    const bool gnu_literals = options.mit_operands != 0;

    // numeric_locals is the numeric-local-label setting: 0 off, 1 on,
    // anything else leaves it to the dialect (on for GNU as only).
    switch (options.numeric_locals) {
    case 0: flags.gas_label_rules = 0; break;
    case 1: flags.gas_label_rules = 1; break;
    default: flags.gas_label_rules = gas ? 1 : 0; break;
    }
    flags.percent_registers = (gnu_literals || gas) ? 1 : 0;
    flags.strict_characters = options.strict_dialect != 0 ? 1 : 0;
    // 2 marks a form forced on by the GNU-syntax setting, 1 a dialect's own
    // form; the lexer only asks for non-zero. GNU as keeps its own value.
    if (gas) {
        flags.c_hex_literals = 1;
        flags.c_binary_literals = 1;
    } else {
        flags.c_hex_literals = gnu_literals ? 2 : (dialect == Dialect::Mwc ? 1 : 0);
        flags.c_binary_literals = gnu_literals ? 2 : 0;
    }
    return flags;
}

SourceLexSettings source_lex_settings(Dialect dialect, const ParseOptions& options) noexcept {
    if (dialect != Dialect::Gas) {
        return {options, scan_flags_for(dialect, options)};
    }
    SourceLexSettings settings{dialect_pass_profile(Dialect::Gas),
                               dialect_directive_profile(Dialect::Gas)};
    settings.parse_options.strict_dialect = options.strict_dialect;
    settings.parse_options.numeric_locals = options.numeric_locals;
    settings.scan_flags.gas_label_rules = options.numeric_locals == 0 ? 0 : 1;
    settings.scan_flags.strict_characters = 0;
    return settings;
}

}  // namespace asm_core
