#pragma once

// The definition of every command-line argument: one row per argument in
// declaration order. The same table drives parsing, validation, both help
// forms and the filling of the options record.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "asm/src/cli/value_sets.hpp"

namespace asm_tool {

struct Cli;
struct ArgMatch;

// One identifier per argument, numbered in declaration order.
enum class ArgId : std::uint8_t {
    inputs, output_short, output, prg, obj, raw, reloc, strip_bss, no_emit, lsp, assemble_only,
    cpu_short, cpu, fpu, isa, firebee, cf_div, cf_no_div, cf_mac, cf_no_mac, cf_emac,
    cf_no_emac, cf_usp, cf_no_usp, cf_fpu, cf_no_fpu,
    dialect, compat_vendor, no_compat_vendor, strict_dialect, allow_missing_macros, strict,
    allmp, c_precedence, c_precedence_short, include_short, include, path_map, define_short,
    define,
    pic, no_pic, relax, no_relax, strip, no_strip, vzcc_tag, sym_format, allow_undefined,
    dump_tokens, warn_level, warn_short, warn, no_warnings, no_warnings_short, list_warnings,
    locals_in_symtab, no_locals_in_symtab, long_addresses, error_on_undefined,
    sozobon_long_names, errors, header, equ_file, sym_abs, sym_order,
    no_optimize, optimize, optimize_short, size_opt, reorder, no_reorder, opt_forward_branches,
    no_opt_forward_branches, opt_relax_passes, obj_format, prg_flags,
    listing, listing_cpus, cycles, functions, summary, json,
    list_dependencies, make_dependencies, make_dependencies_short, md, mmd, mf, mp, depend,
    depfile,
    quiet, quiet_short, color, ascii, banner, help_flag, help_short, version_flag,
    version_short,
    format, org_p, org_x, org_y, entry_symbol,
};

inline constexpr std::size_t arg_count = 106;

constexpr std::size_t arg_index(ArgId id) noexcept { return static_cast<std::size_t>(id); }

enum class ArgAction : std::uint8_t {
    Positional,  // every word that is no option or option value
    Flag,        // no value; present means yes
    Set,         // one value, one occurrence
    Append,      // one value per occurrence, any number of occurrences
    LongHelp,    // prints the long help and ends the parse
    ShortHelp,   // prints the short help and ends the parse
};

enum class ValueKind : std::uint8_t {
    None,         // flags
    Path,         // any bytes, not empty
    Text,         // valid UTF-8, may be empty
    Number,       // unsigned 64-bit decimal
    ListingPath,  // valid UTF-8, anything but "-"
    Enum,         // a member of `value_set`
};

// Writes the argument's values into its field of the record; false when a
// field that must hold a value finds none.
using StoreField = bool (*)(Cli&, const ArgMatch&);

struct ArgDef {
    ArgId id;
    std::string_view name;  // identifier, also the record's field name
    StoreField store;
    std::string_view long_name = {};     // without dashes; empty when none
    char short_name = '\0';              // '\0' when none
    std::string_view hidden_alias = {};  // a second long name, never shown
    std::string_view value_name = {};
    ArgAction action = ArgAction::Flag;
    ValueKind kind = ValueKind::None;
    ValueSetId value_set = ValueSetId::Cpu;  // meaningful for ValueKind::Enum only
    bool require_equals = false;             // the value must be joined with "="
    std::string_view bare_value = {};    // recorded when written without a value; empty: none
    char delimiter = '\0';               // splits each value; '\0' when none
    std::string_view default_text = {};  // parsed like a typed value when absent
    bool hidden = false;                 // left out of both help forms
    std::string_view help = {};
};

enum class RelationKind : std::uint8_t {
    Conflicts,  // binds both ways
    Overrides,  // the later of the two wins; binds both ways
    Requires,
};

struct ArgRelation {
    RelationKind kind;
    ArgId from;
    ArgId to;
};

// Arguments of which at most one may be given.
struct ArgGroup {
    std::string_view name;
    std::span<const ArgId> members;
};

std::span<const ArgDef> arg_table() noexcept;
const ArgDef& arg_def(ArgId id) noexcept;
std::span<const ArgRelation> arg_relations() noexcept;
std::span<const ArgGroup> arg_groups() noexcept;

bool takes_value(const ArgDef& def) noexcept;

// How messages and help show the argument: "--output=<FILE>", "-o <FILE>",
// "--obj[=<KIND>]", "--raw", "[INPUTS]...".
std::string display_form(const ArgDef& def);

}  // namespace asm_tool
