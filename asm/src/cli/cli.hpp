#pragma once

// The options record: what the command line asked for, one field per argument
// in declaration order. The parse only records what was written; defaults that
// only a help text names (the CPU, the symbol-table style) are left to the
// reader of the record.
//
// Paths are byte strings exactly as written (they need not be UTF-8); texts
// are valid UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "asm/src/cli/value_sets.hpp"

namespace asm_tool {

struct Cli {
    // Output and mode.
    std::vector<std::string> inputs;          // paths
    std::optional<std::string> output_short;  // path, -o
    std::optional<std::string> output;        // path, --output=
    bool prg = false;
    std::optional<ObjKind> obj;
    bool raw = false;
    bool reloc = false;
    bool strip_bss = false;
    bool no_emit = false;
    bool lsp = false;
    bool assemble_only = false;

    // CPU and ColdFire target.
    std::optional<CpuChoice> cpu_short;
    std::optional<CpuChoice> cpu;
    FpuChoice fpu = FpuChoice::None;
    std::optional<CfIsaRevision> isa;
    bool firebee = false;
    bool cf_div = false;
    bool cf_no_div = false;
    bool cf_mac = false;
    bool cf_no_mac = false;
    bool cf_emac = false;
    bool cf_no_emac = false;
    bool cf_usp = false;
    bool cf_no_usp = false;
    bool cf_fpu = false;
    bool cf_no_fpu = false;

    // Dialect, includes and definitions.
    DialectChoice dialect = DialectChoice::Vasm;
    // Whether "--dialect=" was written at all; `dialect` cannot tell because
    // it always holds a value.
    bool dialect_given = false;
    bool compat_vendor = false;
    bool no_compat_vendor = false;
    bool strict_dialect = false;
    bool allow_missing_macros = false;
    bool strict = false;
    bool allmp = false;
    bool c_precedence = false;
    bool c_precedence_short = false;
    std::vector<std::string> include_short;  // paths
    std::vector<std::string> include;        // paths
    std::vector<std::string> path_map;       // texts
    std::vector<std::string> define_short;   // texts
    std::vector<std::string> define;         // texts

    // Code generation, symbol table, undefined symbols.
    bool pic = false;
    bool no_pic = false;
    bool relax = false;
    bool no_relax = false;
    bool strip = false;
    bool no_strip = false;
    bool vzcc_tag = false;
    SymFormat sym_format = SymFormat::Gst;
    bool allow_undefined = false;

    // Diagnostics.
    bool dump_tokens = false;
    WarnLevelChoice warn_level = WarnLevelChoice::Regular;
    std::vector<std::string> warn_short;  // texts
    std::vector<std::string> warn;        // texts
    bool no_warnings = false;
    bool no_warnings_short = false;
    bool list_warnings = false;

    // Heritage compatibility.
    bool locals_in_symtab = false;
    bool no_locals_in_symtab = false;
    bool long_addresses = false;
    bool error_on_undefined = false;
    bool sozobon_long_names = false;
    std::optional<std::string> errors;    // path
    std::optional<std::string> header;    // path
    std::optional<std::string> equ_file;  // path
    std::optional<SymAbsStyle> sym_abs;
    std::optional<SymOrder> sym_order;

    // Size optimisation and deprecated output forms.
    bool no_optimize = false;
    bool optimize = false;
    bool optimize_short = false;
    std::vector<std::string> size_opt;  // texts
    bool reorder = false;
    bool no_reorder = false;
    bool opt_forward_branches = false;
    bool no_opt_forward_branches = false;
    std::optional<std::uint64_t> opt_relax_passes;
    std::optional<ObjFormat> obj_format;
    std::vector<std::string> prg_flags;  // texts

    // Reports.
    std::optional<std::string> listing;  // path; ":stdout:" when bare
    std::vector<CpuChoice> listing_cpus;
    std::optional<std::string> cycles;  // path; "-" when bare
    bool functions = false;
    bool summary = false;
    bool json = false;

    // Dependency files.
    bool list_dependencies = false;
    bool make_dependencies = false;
    bool make_dependencies_short = false;
    bool md = false;
    bool mmd = false;
    std::optional<std::string> mf;  // path
    bool mp = false;
    std::optional<std::string> depend;   // text
    std::optional<std::string> depfile;  // path

    // Console, help and version.
    bool quiet = false;
    bool quiet_short = false;
    ColorChoice color = ColorChoice::Auto;
    bool ascii = false;
    std::optional<BannerKind> banner;
    // A help request ends the parse, so a returned record never holds these.
    std::optional<bool> help_flag;
    std::optional<bool> help_short;
    bool version_flag = false;
    bool version_short = false;

    // DSP56000 output.
    std::optional<DspOutputFormat> format;
    std::optional<std::string> org_p;         // text
    std::optional<std::string> org_x;         // text
    std::optional<std::string> org_y;         // text
    std::optional<std::string> entry_symbol;  // text

    bool operator==(const Cli&) const = default;
};

}  // namespace asm_tool
