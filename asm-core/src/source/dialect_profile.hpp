#pragma once

// The three fixed per-dialect switch records (lexer switches, parser options,
// statement switches); model/assemble_options.hpp adjusts the parser options
// by the assembly options.
// Every field is one byte; a boolean field holds 0 or 1. The records are
// built fresh on every request.
//
// Names used by the front end for the same bytes (the values agree):
//
//   DialectDirectiveProfile (front end: IncludeScanFlags, switches 1..18 are
//   fields 0..17 here)
//     0 star_comment_lines  = 1 star_comment_lines
//     1 gnu_comments        = 2 bar_and_block_comments
//     2 hash_lines          = 3 hash_lines
//     3 slash_comments      = 4 slash_comments
//     4 dollar_immediates   = 5 dollar_immediate
//     5 percent_binary      = 6 percent_binary
//     6 gas_label_rules     = 7 numeric_local_labels
//     7 percent_registers   = 8 percent_registers
//     8 escaped_strings     = 9 backslash_escapes
//     9 bang_at_line_start  = 10 bang_line_option
//    10 question_operator   = 11 question_token
//    11 backslash_names     = 12 backslash_identifiers
//    12 strict_characters   = 13 strict_characters
//    13 brace_tokens        = 14 brace_line_tokens
//    14 c_hex_literals      = 15 hex_0x_prefix
//    15 c_binary_literals   = 16 binary_0b_prefix
//    16 load_mode           = 17 (reserved, carried unchanged)
//    17 octal_style         = 18 octal_form
//
//   ParseOptions (front end names where they differ)
//     0 alcyon_syntax = alcyon          1 labels_need_colon = unknown_op_errors
//     2 turboasm_syntax = turbo_asm     3 gas_syntax = gas
//     4 mit_operands = gas_syntax       5 column_one_heuristics
//     6 lattice_syntax = lattice        7 madmac_syntax = madmac_family
//     8 rmac_syntax = rmac              9 no_macros = as68_family
//    10 aztec_syntax = aztec           11 mri_syntax = mri
//    12 metacomco_syntax = metacomco   13 gstasm_syntax = gst_asm
//    14 seka_syntax = seka             15 sozobon_syntax = sozobon_family
//    16 josy_syntax = josy             17 brainstorm_syntax = brainstorm
//    18 mwc_syntax = mwc               19 assempro_syntax = assempro
//    20 gfaasm_syntax = gfa_asm        21 easyrider_syntax = easyrider
//    22 strict_dialect                 23 genpc_syntax = genpc
//    24 numeric_locals (from AssembleOptions::numeric_locals)
//    25 genst_era = devpac_version     26 precedence_scheme = operator_scheme
//   The front end's "GNU-syntax setting" is AssembleOptions::gnu_syntax,
//   which overrides mit_operands.

#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "asm-core/src/source/dialect.hpp"

namespace asm_core {

// Lexer switches of a dialect.
struct DialectDirectiveProfile {
    std::uint8_t star_comment_lines = 0;  // "*" in column one starts a comment line
    std::uint8_t gnu_comments = 0;        // "|" line comments and /* */ blocks
    std::uint8_t hash_lines = 0;          // "#" in column one: preprocessor line
    std::uint8_t slash_comments = 0;      // a lone "/" starts a comment
    std::uint8_t dollar_immediates = 0;   // "$" is the immediate marker, not hex
    std::uint8_t percent_binary = 0;      // "%0", "%1", "%?" start binary literals
    std::uint8_t gas_label_rules = 0;     // "name:"/"12:" returns to line start
    std::uint8_t percent_registers = 0;   // "%" + letter starts a name
    std::uint8_t escaped_strings = 0;     // backslash escapes inside literals
    std::uint8_t bang_at_line_start = 0;  // "!" in column one is its own token
    std::uint8_t question_operator = 0;   // "?" is an operator token
    std::uint8_t backslash_names = 0;     // "\" + letter or "_" starts a name
    std::uint8_t strict_characters = 0;   // unexpected printables are syntax errors
    std::uint8_t brace_tokens = 0;        // "{" and "}" are tokens
    std::uint8_t c_hex_literals = 0;      // "0x" hex literals
    std::uint8_t c_binary_literals = 0;   // "0b" binary literals
    std::uint8_t load_mode = 0;           // 0, 1 or 2, handed on to the lexer
    std::uint8_t octal_style = 0;         // 0 none, 1 "@17", 2 "017"
    // GNU as's own literals: `''` is the quote character, not the empty
    // text, and `0r1.5`, `0f1.5`, `0d1.5` are floats (Gas).
    std::uint8_t gnu_literals = 0;

    bool operator==(const DialectDirectiveProfile&) const = default;
};

// The lexer switches. The lexer reads them under the directive profile's
// field names; in lexer terms (switch numbers 1..18 are fields 0..17):
//   star_comment_lines                      gnu_comments: bar_and_block_comments
//   hash_lines, slash_comments              dollar_immediates: dollar_immediate
//   percent_binary                          gas_label_rules: numeric_local_labels
//   percent_registers                       escaped_strings: backslash_escapes
//   bang_at_line_start: bang_line_option    question_operator: question_token
//   backslash_names: backslash_identifiers  strict_characters
//   brace_tokens: brace_line_tokens         c_hex_literals: hex_0x_prefix
//   c_binary_literals: binary_0b_prefix     load_mode: reserved, not read
//   octal_style: octal_form
using IncludeScanFlags = DialectDirectiveProfile;

// Parser options of a dialect.
struct ParseOptions {
    std::uint8_t alcyon_syntax = 0;
    std::uint8_t labels_need_colon = 0;
    std::uint8_t turboasm_syntax = 0;
    std::uint8_t gas_syntax = 0;
    std::uint8_t mit_operands = 0;
    std::uint8_t column_one_heuristics = 0;  // judge label or instruction in column one
    std::uint8_t lattice_syntax = 0;
    std::uint8_t madmac_syntax = 0;
    std::uint8_t rmac_syntax = 0;
    std::uint8_t no_macros = 0;
    std::uint8_t aztec_syntax = 0;
    std::uint8_t mri_syntax = 0;
    std::uint8_t metacomco_syntax = 0;
    std::uint8_t gstasm_syntax = 0;
    std::uint8_t seka_syntax = 0;
    std::uint8_t sozobon_syntax = 0;
    std::uint8_t josy_syntax = 0;
    std::uint8_t brainstorm_syntax = 0;
    std::uint8_t mwc_syntax = 0;
    std::uint8_t assempro_syntax = 0;
    std::uint8_t gfaasm_syntax = 0;
    std::uint8_t easyrider_syntax = 0;
    std::uint8_t strict_dialect = 0;
    std::uint8_t genpc_syntax = 0;
    std::uint8_t numeric_locals = 2;    // numeric local labels: 0 off, 1 on, 2 not given
    std::uint8_t genst_era = 255;        // 0..2 GenST 1..3, 255 not Devpac
    std::uint8_t precedence_scheme = 0;  // one of five operator tables

    // Compared as bytes: every field is one byte and there is no padding, so
    // this is the fieldwise comparison done in a few loads (a parse cache
    // asks it at every expansion).
    bool operator==(const ParseOptions& other) const noexcept {
        return std::memcmp(this, &other, sizeof(ParseOptions)) == 0;
    }
};

static_assert(std::has_unique_object_representations_v<ParseOptions>);

// Statement switches of a dialect; their meaning belongs to the pass driver.
struct DialectStatementProfile {
    std::optional<std::uint64_t> statement_number;
    std::uint8_t statement_flag_1 = 0;
    std::uint8_t statement_flag_2 = 0;
    std::uint8_t statement_flag_3 = 0;
    std::uint8_t statement_flag_4 = 0;
    std::uint8_t statement_flag_5 = 0;
    std::uint8_t statement_flag_6 = 0;
    std::uint8_t statement_flag_7 = 0;
    std::uint8_t statement_flag_8 = 0;
    std::uint8_t statement_flag_9 = 0;
    std::uint8_t statement_flag_10 = 0;
    std::uint8_t statement_flag_11 = 0;
    std::uint8_t statement_flag_12 = 0;
    std::uint8_t statement_flag_13 = 0;
    std::uint8_t statement_flag_14 = 0;
    std::uint8_t statement_flag_15 = 0;
    std::uint8_t statement_flag_16 = 0;
    std::uint8_t statement_flag_17 = 0;
    std::uint8_t statement_flag_18 = 0;
    std::uint8_t statement_flag_19 = 0;
    std::uint8_t statement_flag_20 = 0;
    std::uint8_t statement_flag_21 = 0;
    std::uint8_t statement_flag_22 = 0;
    std::uint8_t statement_flag_23 = 0;
    std::uint8_t statement_flag_24 = 0;
    std::uint8_t statement_flag_25 = 0;
    std::uint8_t statement_flag_26 = 0;
    std::uint8_t statement_flag_27 = 0;
    std::uint8_t statement_flag_28 = 0;
    std::uint8_t statement_flag_29 = 0;
    std::uint8_t statement_flag_30 = 0;
    std::uint8_t statement_mode = 0;
    // An immediate added to, subtracted from or ANDed into a data register
    // takes the ADDI/SUBI/ANDI form (Gas).
    bool immediate_i_form = false;
    // CLR An, written as SUBA.L An,An, is not reported (Madmac, Rmac).
    bool quiet_clr_an = false;
    // MOVEM of one register written alone may become MOVE (all but Gas).
    bool movem_single_move = false;
    // FAIL stops the assembly with an error (Vasm, Devpac 1 to 3, Genpc).
    bool fail_is_error = false;
    // A macro body's "\0" only ever stood for the call's size, so a call
    // without one leaves it empty (Devpac 1 to 3, Vasm).
    bool macro_zero_is_size_only = false;
    // Word and long data, blocks and reserved space start on an even
    // address outside OFFSET areas (Devpac 1 to 3).
    bool word_data_aligned = false;

    bool operator==(const DialectStatementProfile&) const = default;
};

DialectDirectiveProfile dialect_directive_profile(Dialect dialect) noexcept;
ParseOptions dialect_pass_profile(Dialect dialect) noexcept;
DialectStatementProfile dialect_statement_profile(Dialect dialect) noexcept;

}  // namespace asm_core
