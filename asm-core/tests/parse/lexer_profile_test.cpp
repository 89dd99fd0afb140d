/*
 * Pins down, byte by byte, the lexer switches and parser options that each dialect and
 * command-line setting produces. Settings go into AssembleOptions, dialect_profile_for_options
 * turns those into ParseOptions, and scan_flags_for derives the lexer flags from the dialect and
 * those options. Both results are printed as strings in a fixed field order and compared with
 * literal rows, so a failure shows the whole profile at once. The last test covers
 * source_lex_settings, which treats GNU as differently from the other dialects.
 */
#include "asm-core/src/parse/lexer_profile.hpp"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/source/dialect_profile.hpp"

namespace asm_core {
namespace {

// Joins the bytes as two-digit upper-case hex, so 1 gives "01" and 255 gives "FF". Two digits and
// the terminator need three of the buffer's four chars.
std::string hex_bytes(std::initializer_list<std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        if (!out.empty()) {
            out += ' ';
        }
        out += buffer;
    }
    return out;
}

// The 18 switches in order, as "1 0 2 ..." (decimal).
std::string flag_bytes(const IncludeScanFlags& f) {
    std::string out;
    // The list order is the column order of every expected flag string. Swapping two members here
    // would shift the meaning of all the rows without a compile error. Decimal is enough because
    // the expected values stay in the range 0 to 2.
    for (std::uint8_t b :
         {f.star_comment_lines, f.gnu_comments, f.hash_lines, f.slash_comments,
          f.dollar_immediates, f.percent_binary, f.gas_label_rules, f.percent_registers,
          f.escaped_strings, f.bang_at_line_start, f.question_operator, f.backslash_names,
          f.strict_characters, f.brace_tokens, f.c_hex_literals, f.c_binary_literals,
          f.load_mode, f.octal_style}) {
        if (!out.empty()) {
            out += ' ';
        }
        out += std::to_string(b);
    }
    return out;
}

// The 27 option bytes in order, in hexadecimal.
std::string option_bytes(const ParseOptions& o) {
    // Column order of the expected option strings. Useful landmarks when reading a row: byte 4 is
    // gas_syntax, byte 5 mit_operands, byte 23 strict_dialect, and the last three are
    // numeric_locals, genst_era and precedence_scheme.
    return hex_bytes({o.alcyon_syntax, o.labels_need_colon, o.turboasm_syntax, o.gas_syntax,
                      o.mit_operands, o.column_one_heuristics, o.lattice_syntax, o.madmac_syntax,
                      o.rmac_syntax, o.no_macros, o.aztec_syntax, o.mri_syntax,
                      o.metacomco_syntax, o.gstasm_syntax, o.seka_syntax, o.sozobon_syntax,
                      o.josy_syntax, o.brainstorm_syntax, o.mwc_syntax, o.assempro_syntax,
                      o.gfaasm_syntax, o.easyrider_syntax, o.strict_dialect, o.genpc_syntax,
                      o.numeric_locals, o.genst_era, o.precedence_scheme});
}

// The command-line settings that a case may vary. The value 2 leaves the choice to the dialect,
// while 0 and 1 force it off and on, so a default Settings gives the dialect's own profile.
struct Settings {
    bool strict = false;
    bool c_precedence = false;
    std::uint8_t numeric_locals = 2;
    std::uint8_t gnu_syntax = 2;
};

// Starts from the default options and overwrites just the dialect and the four settings, so
// whatever else AssembleOptions holds stays at its default in these tests.
ParseOptions options_for(Dialect dialect, const Settings& settings = {}) {
    AssembleOptions options = default_assemble_options();
    options.dialect = dialect;
    options.strict_dialect = settings.strict;
    options.c_precedence = settings.c_precedence;
    options.numeric_locals = settings.numeric_locals;
    options.gnu_syntax = settings.gnu_syntax;
    return dialect_profile_for_options(options);
}

// Calls scan_flags_for directly and not source_lex_settings, so GNU as rows show the flags that
// follow from the given options, without the fixed settings tested at the end.
IncludeScanFlags flags_for(Dialect dialect, const Settings& settings = {}) {
    return scan_flags_for(dialect, options_for(dialect, settings));
}

// One full row per dialect under default settings. Columns are counted from the left: in the Gas
// row the flags begin "0 1 1", meaning star comment lines off, GNU comments on and hash lines on,
// and they end "2 2" for load_mode and octal_style.
TEST(LexerProfile, DefaultsOfEveryDialect) {
    struct Row {
        Dialect dialect;
        std::string_view flags;
        std::string_view options;
    };
    // Neighbouring dialects can differ in very few bytes. Devpac2 and Devpac3 have the same flags,
    // and their options differ only in genst_era, 01 against 02. Madmac and Rmac also share their
    // flags but differ in their syntax bytes and in precedence, 00 against 04.
    const Row rows[] = {
        {Dialect::Vasm, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
         "00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 01"},
        {Dialect::Devpac1, "1 1 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 1",
         "00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 00 01"},
        {Dialect::Devpac2, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 1",
         "00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 01 01"},
        {Dialect::Devpac3, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 1",
         "00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 02 01"},
        {Dialect::Lattice, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
         "00 00 00 00 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 00"},
        {Dialect::PureC, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
         "00 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 00"},
        {Dialect::TurboAsm, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
         "00 00 01 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 00"},
        {Dialect::Gas, "0 1 1 0 0 0 1 1 0 0 0 0 0 0 1 1 2 2",
         "00 00 00 01 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 02"},
        {Dialect::Madmac, "1 0 0 0 0 1 0 0 1 1 0 0 0 0 0 0 1 0",
         "00 00 00 00 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 00"},
        {Dialect::Rmac, "1 0 0 0 0 1 0 0 1 1 0 0 0 0 0 0 1 0",
         "00 00 00 00 00 01 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 04"},
        {Dialect::Alcyon, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
         "01 00 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 00"},
        {Dialect::Sozobon, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 1",
         "00 01 00 00 00 01 00 00 00 01 00 00 00 00 00 01 00 00 00 00 00 00 00 00 02 FF 00"},
        {Dialect::Josy, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 1",
         "00 01 00 00 00 01 00 00 00 01 00 00 00 00 00 01 01 00 00 00 00 00 00 00 02 FF 00"},
        {Dialect::Mwc, "1 0 1 1 1 1 0 0 0 0 0 0 0 0 1 0 0 0",
         "00 00 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 00 01 00 00 00 00 00 02 FF 00"},
        {Dialect::AssemPro, "1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 0 0 0",
         "00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 02 FF 00"},
        {Dialect::GfaAsm, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 1 0",
         "00 01 00 00 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 02 FF 00"},
        {Dialect::Brainstorm, "1 0 0 0 0 1 0 0 1 0 0 0 0 0 0 0 1 1",
         "00 00 00 00 00 01 00 01 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 02 02 01"},
        {Dialect::Metacomco, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
         "00 00 00 00 00 01 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 02 FF 00"},
        {Dialect::GstAsm, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
         "00 00 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 02 FF 00"},
        {Dialect::Seka, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
         "00 01 00 00 00 01 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 02 FF 00"},
        {Dialect::Aztec, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
         "00 00 00 00 00 01 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 00"},
        {Dialect::Mri, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
         "00 00 00 00 00 01 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 03"},
        {Dialect::Genpc, "1 0 0 0 0 1 0 0 0 0 0 0 0 1 0 0 0 1",
         "00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 02 FF 01"},
        {Dialect::Easyrider, "1 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 1",
         "00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 02 FF 00"},
    };
    // Ties the table to the dialect list: a dialect added without a row stops the test here,
    // before the rows are compared.
    ASSERT_EQ(std::size(rows), dialect_count);
    for (const Row& row : rows) {
        SCOPED_TRACE(dialect_name(row.dialect));
        EXPECT_EQ(flag_bytes(flags_for(row.dialect)), row.flags);
        EXPECT_EQ(option_bytes(options_for(row.dialect)), row.options);
    }
}

// Each setting changes exactly the bytes it owns.
TEST(LexerProfile, SettingsChangeOnlyTheirBytes) {
    // The expected strings are complete profiles, not differences, so a setting that leaks into a
    // byte it should leave alone fails the case too.
    struct Case {
        const char* name;
        Dialect dialect;
        Settings settings;
        std::string_view flags;
        std::string_view options;
    };
    // Compare each case with its default row above. C precedence moves Rmac's last byte from 04 to
    // 00 but leaves Madmac as it was, since that byte is already 00. Strict mode sets
    // strict_characters and strict_dialect for both Vasm and Madmac, but labels_need_colon only
    // for Madmac. GNU syntax sets percent_registers, mit_operands and the value 2 in both C
    // literal flags. Turning it off for Gas clears mit_operands and no flag.
    const Case cases[] = {
        {"rmac with C precedence", Dialect::Rmac, {.c_precedence = true},
         "1 0 0 0 0 1 0 0 1 1 0 0 0 0 0 0 1 0",
         "00 00 00 00 00 01 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 00"},
        {"madmac with C precedence", Dialect::Madmac, {.c_precedence = true},
         "1 0 0 0 0 1 0 0 1 1 0 0 0 0 0 0 1 0",
         "00 00 00 00 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 00"},
        {"strict madmac", Dialect::Madmac, {.strict = true},
         "1 0 0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 0",
         "00 01 00 00 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 02 FF 00"},
        {"strict vasm", Dialect::Vasm, {.strict = true},
         "1 0 0 0 0 1 0 0 0 0 0 0 1 0 0 0 0 0",
         "00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 02 FF 01"},
        {"vasm with GNU syntax", Dialect::Vasm, {.gnu_syntax = 1},
         "1 0 0 0 0 1 0 1 0 0 0 0 0 0 2 2 0 0",
         "00 00 00 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 01"},
        {"mwc with GNU syntax", Dialect::Mwc, {.gnu_syntax = 1},
         "1 0 1 1 1 1 0 1 0 0 0 0 0 0 2 2 0 0",
         "00 00 00 00 01 01 00 00 00 01 00 00 00 00 00 00 00 00 01 00 00 00 00 00 02 FF 00"},
        {"gas without GNU syntax", Dialect::Gas, {.gnu_syntax = 0},
         "0 1 1 0 0 0 1 1 0 0 0 0 0 0 1 1 2 2",
         "00 00 00 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 FF 02"},
        {"vasm with numeric locals", Dialect::Vasm, {.numeric_locals = 1},
         "1 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0",
         "00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 FF 01"},
        {"gas without numeric locals", Dialect::Gas, {.numeric_locals = 0},
         "0 1 1 0 0 0 0 1 0 0 0 0 0 0 1 1 2 2",
         "00 00 00 01 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flag_bytes(flags_for(c.dialect, c.settings)), c.flags);
        EXPECT_EQ(option_bytes(options_for(c.dialect, c.settings)), c.options);
    }
}

// A GNU as source is lexed with fixed settings whatever the options say,
// except for the numeric-local-label setting; strict characters stay off.
TEST(LexerProfile, GnuAsSourcesUseFixedSettings) {
    // The input differs on purpose from what comes out: GNU syntax is switched off and a foreign
    // syntax byte is set on the next line, yet the result has mit_operands at 1 and madmac_syntax
    // at 0.
    ParseOptions given = options_for(Dialect::Gas, {.strict = true, .gnu_syntax = 0});
    given.madmac_syntax = 1;  // ignored for GNU as
    // The two strings disagree about strictness: byte 23 of the options is 01, while the
    // thirteenth flag, strict_characters, is 0. The flags therefore cannot be worked out from
    // strict_dialect alone.
    SourceLexSettings settings = source_lex_settings(Dialect::Gas, given);
    EXPECT_EQ(flag_bytes(settings.scan_flags), "0 1 1 0 0 0 1 1 0 0 0 0 0 0 1 1 2 2");
    EXPECT_EQ(option_bytes(settings.parse_options),
              "00 00 00 01 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 02 FF 02");

    // Changes the same options object again, so the calls below still carry the earlier strict and
    // madmac values. Numeric locals must be off in both results, because gas_label_rules is what
    // the lexer reads.
    given.numeric_locals = 0;
    EXPECT_EQ(source_lex_settings(Dialect::Gas, given).scan_flags.gas_label_rules, 0);
    EXPECT_EQ(source_lex_settings(Dialect::Gas, given).parse_options.numeric_locals, 0);

    // Every other dialect takes its options unchanged.
    ParseOptions vasm = options_for(Dialect::Vasm, {.strict = true});
    // The contrast to the Gas half: options are compared as a whole struct, flags must equal a
    // direct scan_flags_for call, and strict mode does reach strict_characters.
    SourceLexSettings vasm_settings = source_lex_settings(Dialect::Vasm, vasm);
    EXPECT_EQ(vasm_settings.parse_options, vasm);
    EXPECT_EQ(vasm_settings.scan_flags, scan_flags_for(Dialect::Vasm, vasm));
    EXPECT_EQ(vasm_settings.scan_flags.strict_characters, 1);
}

}  // namespace
}  // namespace asm_core
