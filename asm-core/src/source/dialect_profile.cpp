/*
 * Supplies the settings of a dialect as three profiles, each copied from a constant table with one
 * row per dialect and indexed by the dialect's number. The directive and statement lookups then
 * overwrite some named fields with values worked out from the dialect, so for those fields the
 * function decides and not the row; the pass lookup returns its row unchanged. The rows carry no
 * dialect id, so their order rests on the row comments, the size checks and a few spot checks. No
 * lookup depends on another or on an earlier call.
 */
#include "asm-core/src/source/dialect_profile.hpp"

#include <optional>

namespace asm_core {

namespace {

// One row per dialect, in Dialect order; fields in declaration order.
constexpr DialectDirectiveProfile directive_profiles[] = {
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // Vasm
    {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // Devpac1
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // Devpac2
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // Devpac3
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // Lattice
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // PureC
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // TurboAsm
    {0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2},  // Gas
    {1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0},  // Madmac
    {1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0},  // Rmac
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // Alcyon
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // Sozobon
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // Josy
    {1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // Mwc
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},  // AssemPro
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},  // GfaAsm
    {1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1},  // Brainstorm
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // Metacomco
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // GstAsm
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // Seka
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // Aztec
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // Mri
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1},  // Genpc
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // Easyrider
};

// The values are positional, so a field added to or moved within ParseOptions shifts the meaning
// of what follows in each row. The last value is precedence_scheme: Gas has 2, Mri 3 and Rmac 4,
// while Vasm, the three Devpacs, Brainstorm and Genpc share 1 and the rest have 0. The value
// before it is 255 except for Devpac1 to Devpac3, with 0, 1 and 2, and Brainstorm, which has the 2
// of Devpac3.
constexpr ParseOptions pass_profiles[] = {
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 1},  // Vasm
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1},  // Devpac1
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1},  // Devpac2
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 1},  // Devpac3
    {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 0},  // Lattice
    {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 0},  // PureC
    {0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 0},  // TurboAsm
    {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 2},  // Gas
    {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 0},  // Madmac
    {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 4},  // Rmac
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 0},  // Alcyon
    {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 0},  // Sozobon
    {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, 255, 0},  // Josy
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 255, 0},  // Mwc
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 255, 0},  // AssemPro
    {0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 255, 0},  // GfaAsm
    {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 2, 1},  // Brainstorm
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 0},  // Metacomco
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 0},  // GstAsm
    {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 0},  // Seka
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 0},  // Aztec
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255, 3},  // Mri
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 255, 1},  // Genpc
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 255, 0},  // Easyrider
};

// statement_number, statement_flag_1 .. statement_flag_30, statement_mode.
constexpr DialectStatementProfile statement_profiles[] = {
    {std::nullopt, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // Vasm
    {std::nullopt, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0},  // Devpac1
    {42, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0},  // Devpac2
    {43, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0},  // Devpac3
    {std::nullopt, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // Lattice
    {std::nullopt, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},  // PureC
    {std::nullopt, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // TurboAsm
    {std::nullopt, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3},  // Gas
    {std::nullopt, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0, 2},  // Madmac
    {std::nullopt, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1},  // Rmac
    {std::nullopt, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // Alcyon
    {std::nullopt, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // Sozobon
    {std::nullopt, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // Josy
    {std::nullopt, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // Mwc
    {std::nullopt, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // AssemPro
    {std::nullopt, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // GfaAsm
    {43, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0},  // Brainstorm
    {std::nullopt, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // Metacomco
    {std::nullopt, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // GstAsm
    {std::nullopt, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // Seka
    {std::nullopt, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // Aztec
    {std::nullopt, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // Mri
    {std::nullopt, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1},  // Genpc
    {std::nullopt, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  // Easyrider
};

// The arrays take their size from their rows, so a forgotten row would go unnoticed without these
// checks and the highest dialect number would read past the end. A new dialect needs a row in each
// of the three tables.
static_assert(std::size(directive_profiles) == dialect_count);
static_assert(std::size(pass_profiles) == dialect_count);
static_assert(std::size(statement_profiles) == dialect_count);

// Spot checks that the rows line up with the Dialect numbering.
static_assert(directive_profiles[dialect_index(Dialect::Gas)].star_comment_lines == 0);
static_assert(directive_profiles[dialect_index(Dialect::Mwc)].dollar_immediates == 1);
static_assert(directive_profiles[dialect_index(Dialect::Genpc)].brace_tokens == 1);
// Only the Rmac row holds a 4 here; its neighbours Madmac and Alcyon hold 0, so a shift by one row
// in either direction stops the build.
static_assert(pass_profiles[dialect_index(Dialect::Rmac)].precedence_scheme == 4);
static_assert(pass_profiles[dialect_index(Dialect::Easyrider)].easyrider_syntax == 1);
// Only Devpac2 has 42; Devpac1 has no number and Devpac3 has 43, so a swap with either neighbour
// is caught. An empty optional compares unequal to 42 and fails the check as well.
static_assert(statement_profiles[dialect_index(Dialect::Devpac2)].statement_number == 42);
// No other row has mode 3. As the mode is the last value written in a row, this also notices a
// value too few in the Gas row: the 3 would then land in the field before it.
static_assert(statement_profiles[dialect_index(Dialect::Gas)].statement_mode == 3);

}  // namespace

// Works on a copy of the row, so the assignment below leaves the constant table alone.
DialectDirectiveProfile dialect_directive_profile(Dialect dialect) noexcept {
    DialectDirectiveProfile profile = directive_profiles[dialect_index(dialect)];
    // Replaces whatever the row left in this field; editing the table has no effect on it.
    profile.gnu_literals = dialect == Dialect::Gas;
    return profile;
}

// The caller gets its own copy and may change options in it without affecting later lookups. The
// dialect must be one of the enumerators, as the index is not checked; the same holds for the
// other two lookups.
ParseOptions dialect_pass_profile(Dialect dialect) noexcept {
    return pass_profiles[dialect_index(dialect)];
}

// The fields set below are not part of the positional rows, which end at statement_mode. They are
// worked out by dialect name here, so a new dialect has to be considered in these lines as well as
// in the table.
DialectStatementProfile dialect_statement_profile(Dialect dialect) noexcept {
    DialectStatementProfile profile = statement_profiles[dialect_index(dialect)];
    profile.immediate_i_form = dialect == Dialect::Gas;
    profile.quiet_clr_an = dialect == Dialect::Madmac || dialect == Dialect::Rmac;
    // On for all dialects but Gas, so a new dialect gets it unless it is excluded here. The other
    // fields set in this function work the other way round and name the dialects that turn them
    // on.
    profile.movem_single_move = dialect != Dialect::Gas;
    // Brainstorm is not in this list, although its row has the same statement_number, 43, as
    // Devpac3.
    profile.fail_is_error = dialect == Dialect::Vasm || dialect == Dialect::Devpac1 ||
                            dialect == Dialect::Devpac2 || dialect == Dialect::Devpac3 ||
                            dialect == Dialect::Genpc;
    // Narrower than is_devpac_family, which also accepts Brainstorm. Calling that function here
    // would turn on both fields below for Brainstorm.
    const bool devpac = dialect == Dialect::Devpac1 || dialect == Dialect::Devpac2 ||
                        dialect == Dialect::Devpac3;
    // Vasm gets this field but not the next one, while Devpac1 to Devpac3 get both. Genpc gets
    // neither, though it shares fail_is_error with them.
    profile.macro_zero_is_size_only = devpac || dialect == Dialect::Vasm;
    profile.word_data_aligned = devpac;
    return profile;
}

}  // namespace asm_core
