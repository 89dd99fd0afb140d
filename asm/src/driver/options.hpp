#pragma once

// Options that arrive as raw texts and become values before anything is
// assembled: definitions and equate files, DSP origins, program-header
// flags and warning settings; and the options of one 680x0 assembly, built
// from the command line for each source.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm/src/cli/cli.hpp"
#include "asm/src/driver/output_kind.hpp"
#include "asm/src/driver/ui_settings.hpp"
#include "fs/src/traits.hpp"

namespace asm_tool {

// The -D texts followed by the --define texts.
std::vector<std::string> collect_define_args(const Cli& cli);

// The definitions of the command line, then those of the --equ-file; or the
// reader's message.
std::expected<std::vector<std::string>, std::string> load_equ_file(const Cli& cli,
                                                                   const fs::FileSystem& fs);
std::expected<std::vector<std::string>, std::string> read_equ_file(const fs::FileSystem& fs,
                                                                   std::string_view path);

// NAME=VALUE with a signed decimal value fitting 64 bits, or NAME alone
// (value 0). Nothing when any value is invalid.
std::optional<std::vector<asm_core::PredefinedSymbol>> parse_define_list(
    const std::vector<std::string>& texts);

// The console lines of the command-line definitions whose value is invalid:
// "re-rov: -D NAME: invalid value 'VALUE' (expected integer)".
std::vector<std::string> invalid_define_lines(const Cli& cli);

// A definition of a DSP56000 run: the value trimmed, "$" or "0x" for
// hexadecimal, else decimal; a name alone is 1.
std::optional<asm_core::PredefinedSymbol> parse_dsp_define(std::string_view text);

// A DSP56000 origin: "$" and "0x" prefixes removed, then 32-bit hexadecimal.
std::optional<std::uint32_t> parse_hex_origin(std::string_view text);

// One --prg-flags value: hexadecimal ("0x", "0X", "$"), decimal, or a flag word.
std::optional<std::uint32_t> parse_prg_flags(std::string_view text);

// The -W texts followed by the --warn texts.
std::vector<std::string> collect_warning_args(const Cli& cli);

using WarningMessageSink = std::function<void(std::string message)>;

// The category levels of the command line; unknown category names go to the
// sink as "re-rov: unknown warning category 'NAME' (see --list-warnings)".
asm_core::CategoryLevels parse_warning_options(const Cli& cli, const WarningMessageSink& sink);

// parse_warning_options with the messages written straight to standard error.
asm_core::CategoryLevels parse_warning_options_default(const Cli& cli);

// load_equ_file and read_equ_file over the host's own file system.
std::expected<std::vector<std::string>, std::string> load_equ_file_default_fs(const Cli& cli);
std::expected<std::vector<std::string>, std::string> read_equ_file_default_fs(
    std::string_view path);

// The size-optimisation word of a source: none with --no-opt-size, else the
// dialect's default, then every --size-opt token; a refused token gives
// "re-rov: unrecognised --size-opt token 'T' (valid: …)".
std::expected<asm_core::SizeOptFlags, std::string> compute_size_opts(const Cli& cli,
                                                                     asm_core::Dialect dialect);
// Forward-branch shortening: the switches, else the dialect's preset.
bool forward_branch_opt(const Cli& cli, asm_core::Dialect dialect);
// The -I directories followed by the --include directories.
std::vector<std::string> collect_include_dirs(const Cli& cli);
// The named dialect, or the detected one for "auto"; no EasyRider check.
asm_core::Dialect resolve_dialect_choice(const Cli& cli, std::string_view text);

// Easyrider when no --dialect= was written and the text reads like it;
// otherwise the named dialect, or the detected one for "auto".
asm_core::Dialect resolve_source_dialect(const Cli& cli, std::string_view text);

// --path-map FROM=TO pairs, or the message of the first bad one.
std::expected<std::vector<asm_core::PathMapping>, std::string> parse_path_maps(const Cli& cli);

// Byte 0 allow undefined symbols, byte 1 local symbols in the symbol table,
// byte 2 strip the symbol table.
std::uint32_t link_symbol_switches(const Cli& cli, asm_core::Dialect dialect);

// Whether per-function and summary data are collected: for the JSON report,
// else when tables are shown. Collecting them keeps every statement's
// cycles, which costs a quiet run of a large source time and memory for
// tables nobody sees.
bool wants_tables(const Cli& cli, const UiSettings& ui);

// The options of one source and the driver's settings beside them.
struct SourceOptions {
    asm_core::AssembleOptions options;
    std::optional<std::string> errors_path;  // display text
    bool long_addresses = false;
    bool error_on_undefined = false;
    bool sozobon_long_names = false;
    std::uint32_t link_switches = 0;
    OutputKind run_kind = OutputKind::Executable;
};

// Why the options of a source could not be built: the console line, then
// the run's error code and message.
struct OptionsFailure {
    std::string console_line;
    std::string code;
    std::string message;
    bool operator==(const OptionsFailure&) const = default;
};

// Category levels, build time and the tables switch are left for the
// caller; the log callback writes "[re-rov]" lines unless `json`.
std::expected<SourceOptions, OptionsFailure> build_assemble_options(
    const Cli& cli, asm_core::Dialect dialect, OutputKind kind,
    const std::vector<asm_core::PredefinedSymbol>& definitions);

// The tokenizer settings of the token dump of --dump-tokens.
asm_core::SourceLexSettings lexer_profile_for_dialect(asm_core::Dialect dialect);

}  // namespace asm_tool
