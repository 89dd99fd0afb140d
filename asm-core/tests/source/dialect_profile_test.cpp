/*
 * Compares the profile records of every dialect with tables written out by hand. Each table row
 * names one byte-sized field, its usual value and the dialects that depart from it, and a shared
 * helper fetches each dialect's record once and checks it against all the rows. A dialect not
 * listed in a row must have the default, so a switch that spreads to an unrelated dialect fails
 * just as a lost one does. The optional statement number does not fit such a row and gets a loop
 * of its own, and a last test ties three directive switches to Gas alone.
 */
#include "asm-core/src/source/dialect_profile.hpp"

#include <initializer_list>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace asm_core {
namespace {

using enum Dialect;

// One switch as a column of the profile tables: a default and the dialects
// that take other values.
template <typename Record>
struct Column {
    // Used only in the failure trace, where it follows the dialect's name and a dot.
    const char* name;
    // A pointer to member lets one loop read whichever field the row names. Its type admits
    // std::uint8_t fields only, so a field of another type needs a separate check.
    std::uint8_t Record::* field;
    std::uint8_t default_value;
    // Each entry is a value and the dialects that take it. In the octal_style row, Gas is listed
    // under 2 and Devpac1 under 1, while Vasm is in neither list and so must have the default 0.
    std::vector<std::pair<std::uint8_t, std::vector<Dialect>>> others;

    // Searches the lists in order and returns the first value whose list holds the dialect, so a
    // dialect should stand in one list of a row at most: a second mention would never be reached.
    // An empty set of lists gives the default for every dialect.
    std::uint8_t value_for(Dialect dialect) const {
        for (const auto& [value, dialects] : others) {
            for (Dialect d : dialects) {
                if (d == dialect) return value;
            }
        }
        return default_value;
    }
};

// Record is deduced from both the columns and the lookup function, so a table for one kind of
// profile cannot be compiled against the lookup of another.
template <typename Record>
void expect_columns(const std::vector<Column<Record>>& columns, Record (*lookup)(Dialect)) {
    // Walking ids from 0 to dialect_count - 1 relies on the enumerators having consecutive values
    // from zero. A dialect added there is checked at once, against the defaults until the rows
    // name it.
    for (std::size_t id = 0; id < dialect_count; ++id) {
        const auto dialect = static_cast<Dialect>(id);
        const Record record = lookup(dialect);
        for (const Column<Record>& column : columns) {
            // Both loops use non-fatal checks, so one run reports every differing pair of dialect
            // and field, each with its own trace such as "Gas.load_mode".
            SCOPED_TRACE(testing::Message() << dialect_name(dialect) << "." << column.name);
            // The unary plus promotes both bytes to int, so a failure prints them as numbers
            // rather than as characters.
            EXPECT_EQ(+(record.*column.field), +column.value_for(dialect));
        }
    }
}

// Shared by the statement rows whose exceptions are exactly these four. Changing it moves flags
// 16, 20, 26 and 30 together; flag 15 is spelled out in its row because it takes Vasm and Genpc
// but not Brainstorm.
const std::vector<Dialect> devpac_family = {Devpac1, Devpac2, Devpac3, Brainstorm};

TEST(DialectProfiles, DirectiveProfileOfEveryDialect) {
    using P = DialectDirectiveProfile;
    // Most rows are on or off, but load_mode and octal_style have three values: load_mode must be
    // 1 for Brainstorm, 2 for Gas and 0 for Vasm. Rows with default 1 list the dialects that turn
    // the switch off, here Gas in both cases.
    const std::vector<Column<P>> columns = {
        {"star_comment_lines", &P::star_comment_lines, 1, {{0, {Gas}}}},
        {"gnu_comments", &P::gnu_comments, 0, {{1, {Devpac1, Gas}}}},
        {"hash_lines", &P::hash_lines, 0, {{1, {Gas, Mwc}}}},
        {"slash_comments", &P::slash_comments, 0, {{1, {Mwc}}}},
        {"dollar_immediates", &P::dollar_immediates, 0, {{1, {Mwc}}}},
        {"percent_binary", &P::percent_binary, 1, {{0, {Gas}}}},
        {"gas_label_rules", &P::gas_label_rules, 0, {{1, {Gas}}}},
        {"percent_registers", &P::percent_registers, 0, {{1, {Gas}}}},
        {"escaped_strings", &P::escaped_strings, 0, {{1, {Madmac, Rmac, Brainstorm}}}},
        {"bang_at_line_start", &P::bang_at_line_start, 0, {{1, {Madmac, Rmac}}}},
        {"question_operator", &P::question_operator, 0, {{1, {AssemPro}}}},
        {"backslash_names", &P::backslash_names, 0, {{1, {AssemPro}}}},
        {"strict_characters", &P::strict_characters, 0, {}},
        {"brace_tokens", &P::brace_tokens, 0, {{1, {Genpc}}}},
        {"c_hex_literals", &P::c_hex_literals, 0, {{1, {Gas, Mwc}}}},
        {"c_binary_literals", &P::c_binary_literals, 0, {{1, {Gas}}}},
        {"load_mode", &P::load_mode, 0, {{1, {Madmac, Rmac, GfaAsm, Brainstorm}}, {2, {Gas}}}},
        {"octal_style", &P::octal_style, 0,
         {{1, {Devpac1, Devpac2, Devpac3, Sozobon, Josy, Brainstorm, Genpc, Easyrider}},
          {2, {Gas}}}},
    };
    expect_columns(columns, &dialect_directive_profile);
}

TEST(DialectProfiles, PassProfileOfEveryDialect) {
    using P = ParseOptions;
    // Syntax switches are not exclusive: Josy has both sozobon_syntax and josy_syntax set, and
    // GfaAsm and Brainstorm have madmac_syntax beside their own, while Rmac has rmac_syntax
    // without it. Rows with no exceptions, such as numeric_locals, hold one value for all
    // dialects. In genst_era a 0 belongs to Devpac1, so dialects outside the four listed are told
    // apart by 255, not by zero.
    const std::vector<Column<P>> columns = {
        {"alcyon_syntax", &P::alcyon_syntax, 0, {{1, {Alcyon}}}},
        {"labels_need_colon", &P::labels_need_colon, 0, {{1, {PureC, Sozobon, Josy, GfaAsm, Seka}}}},
        {"turboasm_syntax", &P::turboasm_syntax, 0, {{1, {TurboAsm}}}},
        {"gas_syntax", &P::gas_syntax, 0, {{1, {Gas}}}},
        {"mit_operands", &P::mit_operands, 0, {{1, {Gas}}}},
        {"column_one_heuristics", &P::column_one_heuristics, 1, {}},
        {"lattice_syntax", &P::lattice_syntax, 0, {{1, {Lattice}}}},
        {"madmac_syntax", &P::madmac_syntax, 0, {{1, {Madmac, GfaAsm, Brainstorm}}}},
        {"rmac_syntax", &P::rmac_syntax, 0, {{1, {Rmac}}}},
        {"no_macros", &P::no_macros, 0, {{1, {Alcyon, Sozobon, Josy, Mwc}}}},
        {"aztec_syntax", &P::aztec_syntax, 0, {{1, {Aztec}}}},
        {"mri_syntax", &P::mri_syntax, 0, {{1, {Mri}}}},
        {"metacomco_syntax", &P::metacomco_syntax, 0, {{1, {Metacomco}}}},
        {"gstasm_syntax", &P::gstasm_syntax, 0, {{1, {GstAsm}}}},
        {"seka_syntax", &P::seka_syntax, 0, {{1, {Seka}}}},
        {"sozobon_syntax", &P::sozobon_syntax, 0, {{1, {Sozobon, Josy}}}},
        {"josy_syntax", &P::josy_syntax, 0, {{1, {Josy}}}},
        {"brainstorm_syntax", &P::brainstorm_syntax, 0, {{1, {Brainstorm}}}},
        {"mwc_syntax", &P::mwc_syntax, 0, {{1, {Mwc}}}},
        {"assempro_syntax", &P::assempro_syntax, 0, {{1, {AssemPro}}}},
        {"gfaasm_syntax", &P::gfaasm_syntax, 0, {{1, {GfaAsm}}}},
        {"easyrider_syntax", &P::easyrider_syntax, 0, {{1, {Easyrider}}}},
        {"strict_dialect", &P::strict_dialect, 0, {}},
        {"genpc_syntax", &P::genpc_syntax, 0, {{1, {Genpc}}}},
        {"numeric_locals", &P::numeric_locals, 2, {}},
        {"genst_era", &P::genst_era, 255, {{0, {Devpac1}}, {1, {Devpac2}}, {2, {Devpac3, Brainstorm}}}},
        {"precedence_scheme", &P::precedence_scheme, 0,
         {{1, {Vasm, Devpac1, Devpac2, Devpac3, Brainstorm, Genpc}}, {2, {Gas}}, {3, {Mri}}, {4, {Rmac}}}},
    };
    expect_columns(columns, &dialect_pass_profile);
}

TEST(DialectProfiles, StatementProfileOfEveryDialect) {
    using P = DialectStatementProfile;
    const std::vector<Column<P>> columns = {
        {"statement_flag_1", &P::statement_flag_1, 1, {{0, {Lattice, Gas}}}},
        {"statement_flag_2", &P::statement_flag_2, 1, {{0, {Gas, Madmac, Rmac, Genpc}}}},
        {"statement_flag_3", &P::statement_flag_3, 0, {{1, {Mri}}}},
        {"statement_flag_4", &P::statement_flag_4, 0, {{1, {Madmac, Rmac}}}},
        {"statement_flag_5", &P::statement_flag_5, 0,
         {{1, {Madmac, Rmac, Alcyon, Sozobon, Josy, Brainstorm}}}},
        {"statement_flag_6", &P::statement_flag_6, 0, {{1, {Alcyon}}}},
        {"statement_flag_7", &P::statement_flag_7, 0, {{1, {Gas}}}},
        {"statement_flag_8", &P::statement_flag_8, 0, {{1, {Alcyon}}}},
        {"statement_flag_9", &P::statement_flag_9, 0, {{1, {Alcyon}}}},
        {"statement_flag_10", &P::statement_flag_10, 0, {{1, {Alcyon}}}},
        {"statement_flag_11", &P::statement_flag_11, 0, {{1, {Madmac, Alcyon, Sozobon, Josy}}}},
        {"statement_flag_12", &P::statement_flag_12, 0, {{1, {Madmac}}}},
        {"statement_flag_13", &P::statement_flag_13, 0, {{1, {Madmac, Rmac}}}},
        {"statement_flag_14", &P::statement_flag_14, 0, {{1, {Alcyon}}}},
        {"statement_flag_15", &P::statement_flag_15, 0,
         {{1, {Vasm, Devpac1, Devpac2, Devpac3, Genpc}}}},
        {"statement_flag_16", &P::statement_flag_16, 0, {{1, devpac_family}}},
        {"statement_flag_17", &P::statement_flag_17, 0, {{1, {Vasm, Genpc}}}},
        {"statement_flag_18", &P::statement_flag_18, 0, {{1, {Devpac2}}}},
        {"statement_flag_19", &P::statement_flag_19, 0, {{1, {Madmac, Rmac}}}},
        {"statement_flag_20", &P::statement_flag_20, 0, {{1, devpac_family}}},
        {"statement_flag_21", &P::statement_flag_21, 0, {{1, {Gas}}}},
        {"statement_flag_22", &P::statement_flag_22, 0, {{1, {Gas}}}},
        {"statement_flag_23", &P::statement_flag_23, 0, {{1, {Gas}}}},
        {"statement_flag_24", &P::statement_flag_24, 0, {{1, {Madmac, Rmac}}}},
        {"statement_flag_25", &P::statement_flag_25, 0, {{1, {PureC, Madmac, Rmac, Genpc}}}},
        {"statement_flag_26", &P::statement_flag_26, 0, {{1, devpac_family}}},
        {"statement_flag_27", &P::statement_flag_27, 0, {{1, {Madmac, Rmac}}}},
        {"statement_flag_28", &P::statement_flag_28, 1, {{0, {Gas}}}},
        {"statement_flag_29", &P::statement_flag_29, 0, {{1, {Madmac, Rmac}}}},
        {"statement_flag_30", &P::statement_flag_30, 0, {{1, devpac_family}}},
        {"statement_mode", &P::statement_mode, 0, {{1, {Rmac, Genpc}}, {2, {Madmac}}, {3, {Gas}}}},
    };
    expect_columns(columns, &dialect_statement_profile);

    // statement_number is optional, so comparing whole optionals also tells a missing value from a
    // stored zero. Devpac1 is not covered by either condition below and must have none, unlike the
    // rest of its family.
    for (std::size_t id = 0; id < dialect_count; ++id) {
        const auto dialect = static_cast<Dialect>(id);
        SCOPED_TRACE(dialect_name(dialect));
        std::optional<std::uint64_t> expected;
        if (dialect == Devpac2) expected = 42;
        if (dialect == Devpac3 || dialect == Brainstorm) expected = 43;
        EXPECT_EQ(dialect_statement_profile(dialect).statement_number, expected);
    }
}

// Each check compares two truth values, so it fails both when Gas lacks the setting and when
// another dialect has it.
TEST(DialectProfiles, OnlyGasDropsStarCommentsAndUsesLeadingZeroOctal) {
    for (std::size_t id = 0; id < dialect_count; ++id) {
        const auto dialect = static_cast<Dialect>(id);
        SCOPED_TRACE(dialect_name(dialect));
        const DialectDirectiveProfile profile = dialect_directive_profile(dialect);
        EXPECT_EQ(profile.star_comment_lines == 0, dialect == Gas);
        // The other dialects may still differ among themselves here, as both 0 and 1 pass for
        // them; the directive table holds their exact values.
        EXPECT_EQ(profile.octal_style == 2, dialect == Gas);
        // This field has no row in the directive table, so this is the check that covers it.
        EXPECT_EQ(profile.gnu_literals != 0, dialect == Gas);
    }
}

}  // namespace
}  // namespace asm_core
