/*
 * Holds the command line's argument definitions as constant data: one row per argument, the
 * relations between arguments, and one named group. Each row carries its id, its spelling, how it
 * takes a value, its help text and the store function that writes the matching field of Cli.
 * Compile-time checks prove the properties that the accessors at the end depend on, so a bad row
 * stops the build instead of surfacing at run time. Those accessors hand out read-only views of
 * the tables, and display_form builds the spelling of an argument from its row.
 */
#include "asm/src/cli/arg_def.hpp"

#include <array>
#include <cassert>
#include <string>

#include "asm/src/cli/field_store.hpp"

namespace asm_tool {
namespace {

// Ties a row's identifier, its name and its record field together.
#define RE_ROV_ARG(ident) .id = ArgId::ident, .name = #ident, .store = &store_field<&Cli::ident>

using enum ArgAction;
using enum ValueKind;

// Rows stand in ArgId order, because arg_def indexes this array by id. RE_ROV_ARG uses one
// identifier for the ArgId, the name text and the Cli member, so a new argument needs all three
// under the same spelling or the row does not compile. Designated initialisers must follow the
// member order of ArgDef, so keep the order seen in the other rows. Where default_text is given
// for a value, it mirrors the field's initialiser in Cli, such as "vasm" beside
// DialectChoice::Vasm and "1" beside WarnLevelChoice::Regular; change both together.
constexpr std::array<ArgDef, arg_count> kArgs{{
    // Output and mode.
    {RE_ROV_ARG(inputs), .value_name = "INPUTS", .action = Positional, .kind = Path,
     .help = "Input files (.S/.ASM for assembly, .o for linking)"},
    {RE_ROV_ARG(output_short), .short_name = 'o', .value_name = "FILE", .action = Set,
     .kind = Path, .hidden = true,
     .help = "Output file (`-o FILE`; long form requires `--output=`)"},
    {RE_ROV_ARG(output), .long_name = "output", .value_name = "FILE", .action = Set,
     .kind = Path, .require_equals = true,
     .help = "Output file (`-o FILE` or `--output=FILE`)"},
    {RE_ROV_ARG(prg), .long_name = "prg",
     .help = "Produce a GEMDOS executable (.PRG) — the default"},
    {RE_ROV_ARG(obj), .long_name = "obj", .value_name = "KIND", .action = Set, .kind = Enum,
     .value_set = ValueSetId::ObjKind, .require_equals = true, .bare_value = "elf",
     .help = "Produce a linkable object (one .o per input); KIND selects the container"},
    {RE_ROV_ARG(raw), .long_name = "raw",
     .help = "Produce a raw flat image (.BIN): no header, symbols, or relocations"},
    {RE_ROV_ARG(reloc), .long_name = "reloc",
     .help = "Append GenPC/OVR relocation table to `--raw` output (`as68 -r`)"},
    {RE_ROV_ARG(strip_bss), .long_name = "strip-bss",
     .help = "Strip trailing zero bytes from `--raw` flat output (sc68 `-t` / `--strip-bss`)"},
    {RE_ROV_ARG(no_emit), .long_name = "no-emit",
     .help = "Assemble (and link, if producing a PRG) without writing a binary artifact. "
             "Listings, cycle snapshots, `--functions`, and the summary still work"},
    {RE_ROV_ARG(lsp), .long_name = "lsp",
     .help = "Run the Language Server Protocol (LSP) server over stdio for IDE integration"},
    {RE_ROV_ARG(assemble_only), .short_name = 'c', .hidden = true,
     .help = "Deprecated: assemble only, do not link. Use `--obj` (or `--obj=KIND`)"},

    // CPU and ColdFire target.
    {RE_ROV_ARG(cpu_short), .short_name = 'm', .value_name = "CPU", .action = Set, .kind = Enum,
     .value_set = ValueSetId::Cpu, .hidden = true,
     .help = "CPU target (default 68000); use --cf-isa/--cf-firebee for ColdFire instead"},
    {RE_ROV_ARG(cpu), .long_name = "cpu", .value_name = "CPU", .action = Set, .kind = Enum,
     .value_set = ValueSetId::Cpu, .require_equals = true,
     .help = "CPU target (`-m CPU` or `--cpu=CPU`; default 68000). "
             "Use --cf-isa/--cf-firebee for ColdFire"},
    {RE_ROV_ARG(fpu), .long_name = "fpu", .value_name = "FPU", .action = Set, .kind = Enum,
     .value_set = ValueSetId::Fpu, .require_equals = true, .default_text = "none",
     .help = "FPU target"},
    {RE_ROV_ARG(isa), .long_name = "cf-isa", .value_name = "REV", .action = Set, .kind = Enum,
     .value_set = ValueSetId::CfIsa, .require_equals = true,
     .help = "Select a ColdFire target at the given ISA revision (replaces --cpu)"},
    {RE_ROV_ARG(firebee), .long_name = "cf-firebee",
     .help = "ColdFire Firebee V4e preset (= --cf-isa=b --cf-emac --cf-usp --cf-fpu)"},
    {RE_ROV_ARG(cf_div), .long_name = "cf-div",
     .help = "ColdFire: enable the hardware-divide unit (on by default for ISA a+/b/c)"},
    {RE_ROV_ARG(cf_no_div), .long_name = "cf-no-div",
     .help = "ColdFire: force the hardware-divide unit off "
             "(overrides a preset/revision default)"},
    {RE_ROV_ARG(cf_mac), .long_name = "cf-mac",
     .help = "ColdFire: enable the MAC unit (single 32-bit accumulator)"},
    {RE_ROV_ARG(cf_no_mac), .long_name = "cf-no-mac",
     .help = "ColdFire: force the MAC unit off (overrides a preset default)"},
    {RE_ROV_ARG(cf_emac), .long_name = "cf-emac",
     .help = "ColdFire: enable the EMAC unit (four accumulators)"},
    {RE_ROV_ARG(cf_no_emac), .long_name = "cf-no-emac",
     .help = "ColdFire: force the EMAC unit off (overrides a preset default)"},
    {RE_ROV_ARG(cf_usp), .long_name = "cf-usp",
     .help = "ColdFire: enable the separate user stack pointer (MOVE to/from USP)"},
    {RE_ROV_ARG(cf_no_usp), .long_name = "cf-no-usp",
     .help = "ColdFire: force the separate user stack pointer off "
             "(overrides a preset default)"},
    {RE_ROV_ARG(cf_fpu), .long_name = "cf-fpu", .help = "ColdFire: enable the on-chip FPU"},
    {RE_ROV_ARG(cf_no_fpu), .long_name = "cf-no-fpu",
     .help = "ColdFire: force the on-chip FPU off (overrides a preset default)"},

    // Dialect, includes and definitions.
    {RE_ROV_ARG(dialect), .long_name = "dialect", .value_name = "DIALECT", .action = Set,
     .kind = Enum, .value_set = ValueSetId::Dialect, .require_equals = true,
     .default_text = "vasm",
     .help = "Assembly dialect (default vasm Motorola syntax; `auto` detects per source file)"},
    {RE_ROV_ARG(compat_vendor), .long_name = "compat-vendor", .default_text = "false",
     .hidden = true,
     .help = "Force heritage argv translation even when invoked as `re-rov` "
             "(`VO_VAD_EVAVOZ=1`)"},
    {RE_ROV_ARG(no_compat_vendor), .long_name = "no-compat-vendor", .default_text = "false",
     .hidden = true, .help = "Skip heritage argv translation for one invocation"},
    {RE_ROV_ARG(strict_dialect), .long_name = "strict-dialect",
     .help = "Reject dialect-specific superset features (Turbo-Ass no macros, …). "
             "With `--dialect=gas`/`mri`, also promote unknown-mnemonic / dropped-directive / "
             "parser-heuristic diagnostics to hard errors (LLVM/rustc ingest safety)"},
    {RE_ROV_ARG(allow_missing_macros), .long_name = "allow-missing-macros",
     .hidden_alias = "lenient",
     .help = "Allow unknown mnemonics/macros as warnings instead of hard errors "
             "(for incomplete corpus scanning)"},
    {RE_ROV_ARG(strict), .long_name = "strict",
     .help = "Strict validation mode: reject non-standard syntax, extensions, and warnings "
             "(alias for `--warn-level=3`)"},
    {RE_ROV_ARG(allmp), .long_name = "allmp",
     .help = "Mot `-allmp`: enable `\\a`..`\\z` as macro arguments 10..35 (Devpac already on)"},
    {RE_ROV_ARG(c_precedence), .long_name = "c-precedence",
     .help = "Use C operator precedence with `--dialect=rmac` (`-4` or `--c-precedence`)"},
    {RE_ROV_ARG(c_precedence_short), .short_name = '4', .hidden = true,
     .help = "RMAC-compatible `-4` form of `--c-precedence` (hidden so `--help` stays flat)"},
    {RE_ROV_ARG(include_short), .short_name = 'I', .value_name = "DIR", .action = Append,
     .kind = Path, .hidden = true,
     .help = "Include search path (short form; prefer `--include=` in scripts)"},
    {RE_ROV_ARG(include), .long_name = "include", .value_name = "DIR", .action = Append,
     .kind = Path, .require_equals = true,
     .help = "Add include search path (`-I DIR` or `--include=DIR`)"},
    {RE_ROV_ARG(path_map), .long_name = "path-map", .value_name = "FROM=TO", .action = Append,
     .kind = Text, .help = "Remap include and incbin path prefixes (`--path-map FROM=TO`)"},
    {RE_ROV_ARG(define_short), .short_name = 'D', .value_name = "DEFINE", .action = Append,
     .kind = Text, .hidden = true,
     .help = "Define equate (short form; prefer `--define=` in scripts)"},
    {RE_ROV_ARG(define), .long_name = "define", .value_name = "DEFINE", .action = Append,
     .kind = Text, .require_equals = true,
     .help = "Define equate (`-D NAME[=VALUE]` or `--define=NAME[=VALUE]`)"},

    // Code generation, symbol table, undefined symbols.
    {RE_ROV_ARG(pic), .long_name = "pic",
     .help = "Enforce PC-relative mode (error on absolute relocations)"},
    {RE_ROV_ARG(no_pic), .long_name = "no-pic",
     .help = "Do not enforce PC-relative mode (the default; overrides --pic)"},
    {RE_ROV_ARG(relax), .long_name = "relax",
     .help = "Linker-relaxation mode (GAS -mrelax): emit relocations for same-section "
             "pc-relative branches instead of resolving them, so the linker can fix them "
             "during size-changing relaxation. Off by default; only meaningful for "
             "relocatable object output"},
    {RE_ROV_ARG(no_relax), .long_name = "no-relax",
     .help = "Do not emit relaxation relocations (the default; overrides --relax)"},
    {RE_ROV_ARG(strip), .long_name = "strip", .help = "Strip symbol table from output .TOS"},
    {RE_ROV_ARG(no_strip), .long_name = "no-strip",
     .help = "Preserve symbol table in output .TOS (overrides preset default or --strip)"},
    {RE_ROV_ARG(vzcc_tag), .long_name = "vzcc-tag",
     .help = "Stamp the VZCC toolchain-provenance trampoline at the start of TEXT "
             "(off by default)"},
    {RE_ROV_ARG(sym_format), .long_name = "sym", .value_name = "SYM_FORMAT", .action = Set,
     .kind = Enum, .value_set = ValueSetId::SymFormat, .require_equals = true,
     .default_text = "gst",
     .help = "Symbol table format for .TOS output (extern writes a .sym sidecar)"},
    {RE_ROV_ARG(allow_undefined), .long_name = "allow-undefined",
     .help = "When linking, leave unresolved externals unresolved instead of erroring"},

    // Diagnostics.
    {RE_ROV_ARG(dump_tokens), .long_name = "dump-tokens",
     .help = "Dump token stream to stderr for each input file (for debugging)"},
    {RE_ROV_ARG(warn_level), .long_name = "warn-level", .value_name = "WARN_LEVEL",
     .action = Set, .kind = Enum, .value_set = ValueSetId::WarnLevel, .require_equals = true,
     .default_text = "1",
     .help = "Base warning verbosity before -W flags "
             "(0=silent, 1=regular, 2=verbose, 3=strict)"},
    {RE_ROV_ARG(warn_short), .short_name = 'W', .value_name = "SPEC", .action = Append,
     .kind = Text, .hidden = true,
     .help = "GCC-style `-W<spec>` (hidden from help; prefer `--warn=` in scripts)"},
    {RE_ROV_ARG(warn), .long_name = "warn", .value_name = "SPEC", .action = Append,
     .kind = Text, .require_equals = true,
     .help = "Configure a warning category (repeatable): `--warn=<spec>` or `-W<spec>` "
             "(`-Wno-<cat>`, `-Werror`, `-Werror=<cat>`, …). See `--list-warnings`"},
    {RE_ROV_ARG(no_warnings), .long_name = "no-warnings",
     .help = "Suppress all warnings (`--no-warnings` or `-w`; "
             "overridden by any later `-W` / `--warn`)"},
    {RE_ROV_ARG(no_warnings_short), .short_name = 'w', .hidden = true,
     .help = "`-w` form of `--no-warnings` (hidden from help so the options list stays flat)"},
    {RE_ROV_ARG(list_warnings), .long_name = "list-warnings",
     .help = "Print the warning categories (for use with -W/-Wno/-Werror=) and exit"},

    // Heritage compatibility.
    {RE_ROV_ARG(locals_in_symtab), .long_name = "sym-locals",
     .help = "Include local (non-exported) labels in the DRI symbol table"},
    {RE_ROV_ARG(no_locals_in_symtab), .long_name = "no-sym-locals",
     .help = "Omit local (non-exported) labels from the DRI symbol table "
             "(overrides preset default or --sym-locals)"},
    {RE_ROV_ARG(long_addresses), .long_name = "long-addresses",
     .help = "AS68 `-l`: emit absolute address constants as longwords "
             "(disables abs.l→abs.w)"},
    {RE_ROV_ARG(error_on_undefined), .long_name = "error-on-undefined",
     .help = "vasm `-x`: treat undefined symbol references as hard errors"},
    {RE_ROV_ARG(sozobon_long_names), .long_name = "sozobon-long-names",
     .help = "Sozobon jas `-8`: accepted, no effect (DRI symbol names are always cut to 8 "
             "characters)"},
    {RE_ROV_ARG(errors), .long_name = "errors", .value_name = "FILE", .action = Set,
     .kind = Path, .require_equals = true,
     .help = "Write diagnostics to FILE (rmac `-e`, Josy `-E`)"},
    {RE_ROV_ARG(header), .long_name = "header", .value_name = "FILE", .action = Set,
     .kind = Path, .require_equals = true,
     .help = "Metacomco `HDR=`: prepend this file to each assembly source before parse"},
    {RE_ROV_ARG(equ_file), .long_name = "equ-file", .value_name = "FILE", .action = Set,
     .kind = Path, .require_equals = true,
     .help = "Metacomco `EQU=`: load equates from this file "
             "(`name=value` or `name equ value` lines)"},
    {RE_ROV_ARG(sym_abs), .long_name = "sym-abs", .value_name = "STYLE", .action = Set,
     .kind = Enum, .value_set = ValueSetId::SymAbsStyle,
     .help = "Absolute/equate DRI type style: `vlink` = DEFINED|TEXT (0x8200), "
             "`rmac` = DEFINED|EQUATED (0xC000). Default follows `--dialect` "
             "(rmac/madmac → rmac)"},
    {RE_ROV_ARG(sym_order), .long_name = "sym-order", .value_name = "ORDER", .action = Set,
     .kind = Enum, .value_set = ValueSetId::SymOrder,
     .help = "Symbol-table entry order: `alpha` (sort by name) or `discovery` "
             "(first-define / source order, like host rmac). Default follows `--dialect` "
             "(rmac/madmac → discovery)"},

    // Size optimisation and deprecated output forms.
    {RE_ROV_ARG(no_optimize), .long_name = "no-opt-size",
     .help = "Disable instruction-size optimization (force largest encodings)"},
    {RE_ROV_ARG(optimize), .long_name = "opt-size",
     .help = "Enable instruction-size optimization "
             "(the default; overrides an earlier --no-opt-size)"},
    {RE_ROV_ARG(optimize_short), .short_name = 'O', .hidden = true,
     .help = "`-O` form of `--opt-size` (hidden from help so the options list stays flat)"},
    {RE_ROV_ARG(size_opt), .long_name = "size-opt", .value_name = "TOKEN", .action = Append,
     .kind = Text, .delimiter = ',',
     .help = "RMAC-style size-opt toggles (`+O0`, `~O4`, `+Oall`, `~Oall`, …). "
             "Repeatable / comma-separated. Applied in order after the dialect preset "
             "(or after `--no-opt-size` clears all). Host rmac accepts the same tokens on "
             "its CLI"},
    {RE_ROV_ARG(reorder), .long_name = "opt-reorder",
     .help = "Reorder independent instructions for 68000/010 pairing "
             "(opt-in; changes emitted bytes)"},
    {RE_ROV_ARG(no_reorder), .long_name = "no-opt-reorder",
     .help = "Do not reorder instructions for pairing (the default; overrides --opt-reorder)"},
    {RE_ROV_ARG(opt_forward_branches), .long_name = "opt-forward-branches",
     .help = "Allow auto-shortening of *forward* unsized branches under size opts "
             "(vasm-class default). Overrides the dialect default; last wins vs "
             "`--no-opt-forward-branches`"},
    {RE_ROV_ARG(no_opt_forward_branches), .long_name = "no-opt-forward-branches",
     .help = "Only auto-shorten *backward* unsized branches (RMAC/MADMAC `+O2` behaviour). "
             "Overrides the dialect default; last wins vs `--opt-forward-branches`"},
    {RE_ROV_ARG(opt_relax_passes), .long_name = "opt-relax-passes", .value_name = "N",
     .action = Set, .kind = Number, .require_equals = true,
     .help = "Cap size-relaxation rounds after the first pass-1 layout. Default: the "
             "structural bound (§3.2 — Σ(ceiling − floor) + 1 over the relaxation items), "
             "which a converging layout cannot exceed, so flag-less assembly never refuses "
             "on relaxation"},
    {RE_ROV_ARG(obj_format), .long_name = "obj-format", .value_name = "OBJ_FORMAT",
     .action = Set, .kind = Enum, .value_set = ValueSetId::ObjFormat, .require_equals = true,
     .hidden = true,
     .help = "Deprecated: object container for -c output. Use --obj=KIND instead"},
    {RE_ROV_ARG(prg_flags), .long_name = "prg-flags", .value_name = "PRG_FLAGS",
     .action = Append, .kind = Text, .require_equals = true, .delimiter = ',',
     .help = "GEMDOS header flags (comma-separated): fastload, fastram, fastalloc, private, "
             "global, super, readable"},

    // Reports.
    {RE_ROV_ARG(listing), .long_name = "listing", .value_name = "FILE", .action = Set,
     .kind = ListingPath, .require_equals = true, .bare_value = ":stdout:",
     .help = "Write a cycle-annotated listing; --listing → stdout, --listing=FILE → a file"},
    {RE_ROV_ARG(listing_cpus), .long_name = "listing-cpus", .value_name = "LISTING_CPUS",
     .action = Append, .kind = Enum, .value_set = ValueSetId::Cpu, .require_equals = true,
     .delimiter = ',',
     .help = "CPUs to cost the listing/--cycles against (comma-separated, e.g. 68000,68030)"},
    {RE_ROV_ARG(cycles), .long_name = "cycles", .value_name = "FILE", .action = Set,
     .kind = Path, .require_equals = true, .bare_value = "-",
     .help = "Write a deterministic function→cycles snapshot; --cycles → stdout, "
             "--cycles=FILE → a file"},
    {RE_ROV_ARG(functions), .long_name = "functions",
     .help = "A per-function bytes/cycles table (enables the summary table)"},
    {RE_ROV_ARG(summary), .long_name = "summary",
     .help = "Show the summary table (breakdown of bytes per section and cycles; "
             "off by default)"},
    {RE_ROV_ARG(json), .long_name = "json",
     .help = "Emit one pretty-printed JSON document on stdout "
             "(the only stdout output in this mode)"},

    // Dependency files.
    {RE_ROV_ARG(list_dependencies), .long_name = "list-dependencies",
     .help = "Print list of dependency files (included source and incbin files) and exit"},
    {RE_ROV_ARG(make_dependencies), .long_name = "dependencies-rule",
     .help = "Emit Makefile dependency rule to stdout without assembling binary (`-M`)"},
    {RE_ROV_ARG(make_dependencies_short), .short_name = 'M', .hidden = true,
     .help = "`-M` form of `--dependencies-rule` "
             "(hidden from help so the options list stays flat)"},
    {RE_ROV_ARG(md), .long_name = "MD",
     .help = "Generate Makefile dependency rule file alongside output (`-MD`, `--MD`)"},
    {RE_ROV_ARG(mmd), .long_name = "MMD",
     .help = "Generate Makefile dependency rule file for user dependencies "
             "(`-MMD`, `--MMD`)"},
    {RE_ROV_ARG(mf), .long_name = "MF", .value_name = "FILE", .action = Set, .kind = Path,
     .require_equals = true,
     .help = "Write Makefile dependency rules to explicit FILE (`-MF FILE`, `--MF=FILE`)"},
    {RE_ROV_ARG(mp), .long_name = "MP",
     .help = "Add phony target for each dependency in depfile to prevent Make errors "
             "(`-MP`, `--MP`)"},
    {RE_ROV_ARG(depend), .long_name = "depend", .value_name = "STYLE", .action = Set,
     .kind = Text, .require_equals = true,
     .help = "vasm-compatible dependency generation mode (`-depend=make`)"},
    {RE_ROV_ARG(depfile), .long_name = "depfile", .value_name = "FILE", .action = Set,
     .kind = Path, .require_equals = true,
     .help = "vasm-compatible dependency file path (`-depfile=FILE`)"},

    // Console, help and version.
    {RE_ROV_ARG(quiet), .long_name = "quiet",
     .help = "Suppress the banner, progress and \"wrote\" lines; diagnostics still show"},
    {RE_ROV_ARG(quiet_short), .short_name = 'q', .hidden = true,
     .help = "`-q` form of `--quiet` (hidden from help so the options list stays flat)"},
    {RE_ROV_ARG(color), .long_name = "color", .value_name = "WHEN", .action = Set,
     .kind = Enum, .value_set = ValueSetId::Color, .default_text = "auto",
     .help = "When to colourise interactive output (honours NO_COLOR and TERM=dumb)"},
    {RE_ROV_ARG(ascii), .long_name = "ascii",
     .help = "Draw the summary table with ASCII characters instead of Unicode box-drawing "
             "glyphs"},
    {RE_ROV_ARG(banner), .long_name = "banner", .value_name = "STYLE", .action = Set,
     .kind = Enum, .value_set = ValueSetId::Banner,
     .help = "Startup masthead: Omitted → auto: the logo on a colour terminal, otherwise the "
             "one-line banner. Suppressed by `-q`/`--json`"},
    {RE_ROV_ARG(help_flag), .long_name = "help", .action = LongHelp,
     .help = "Print help (long form)"},
    {RE_ROV_ARG(help_short), .short_name = 'h', .action = ShortHelp, .hidden = true,
     .help = "`-h` short help (hidden from `--help` list — keeps the options column flat)"},
    {RE_ROV_ARG(version_flag), .long_name = "version",
     .help = "Print version and exit. With `--json`, emit the schema-1 envelope (version in "
             "the top-level `\"version\"` field) instead of the plain `name ver` line"},
    {RE_ROV_ARG(version_short), .short_name = 'V', .hidden = true,
     .help = "`-V` form of `--version` (hidden from help so the options list stays flat)"},

    // DSP56000 output.
    {RE_ROV_ARG(format), .long_name = "format", .value_name = "FORMAT", .action = Set,
     .kind = Enum, .value_set = ValueSetId::DspOutputFormat, .require_equals = true,
     .help = "Output format for target "
             "(DSP: lod, out, p56, bin, dsp, cld, cln, c.4, c.3, asm.4, asm.3)"},
    {RE_ROV_ARG(org_p), .long_name = "org-p", .value_name = "ADDR", .action = Set,
     .kind = Text, .require_equals = true,
     .help = "Override the DSP program-space origin (hex)"},
    {RE_ROV_ARG(org_x), .long_name = "org-x", .value_name = "ADDR", .action = Set,
     .kind = Text, .require_equals = true, .help = "Override the DSP X-space origin (hex)"},
    {RE_ROV_ARG(org_y), .long_name = "org-y", .value_name = "ADDR", .action = Set,
     .kind = Text, .require_equals = true, .help = "Override the DSP Y-space origin (hex)"},
    {RE_ROV_ARG(entry_symbol), .long_name = "entry-symbol", .value_name = "SYM",
     .action = Set, .kind = Text, .require_equals = true,
     .help = "Symbol to record as the DSP entry point"},
}};

#undef RE_ROV_ARG

using enum RelationKind;

// Each pair once: conflicts and overrides bind both ways.
constexpr std::array<ArgRelation, 25> kRelations{{
    {Conflicts, ArgId::output_short, ArgId::output},
    {Requires, ArgId::reloc, ArgId::raw},
    {Requires, ArgId::strip_bss, ArgId::raw},
    {Conflicts, ArgId::no_emit, ArgId::output},
    {Conflicts, ArgId::no_emit, ArgId::output_short},
    {Conflicts, ArgId::cpu_short, ArgId::cpu},
    {Conflicts, ArgId::isa, ArgId::cpu},
    {Conflicts, ArgId::isa, ArgId::cpu_short},
    {Conflicts, ArgId::firebee, ArgId::cpu},
    {Conflicts, ArgId::firebee, ArgId::cpu_short},
    {Overrides, ArgId::cf_div, ArgId::cf_no_div},
    {Overrides, ArgId::cf_mac, ArgId::cf_no_mac},
    {Overrides, ArgId::cf_emac, ArgId::cf_no_emac},
    {Overrides, ArgId::cf_usp, ArgId::cf_no_usp},
    {Overrides, ArgId::cf_fpu, ArgId::cf_no_fpu},
    {Overrides, ArgId::compat_vendor, ArgId::no_compat_vendor},
    {Overrides, ArgId::pic, ArgId::no_pic},
    {Overrides, ArgId::relax, ArgId::no_relax},
    {Overrides, ArgId::strip, ArgId::no_strip},
    {Overrides, ArgId::locals_in_symtab, ArgId::no_locals_in_symtab},
    {Conflicts, ArgId::error_on_undefined, ArgId::allow_undefined},
    {Overrides, ArgId::no_optimize, ArgId::optimize},
    {Overrides, ArgId::no_optimize, ArgId::optimize_short},
    {Overrides, ArgId::reorder, ArgId::no_reorder},
    {Overrides, ArgId::opt_forward_branches, ArgId::no_opt_forward_branches},
}};

// Compares every unordered pair of relations at compile time: 25 entries give 25 * 24 / 2 = 300
// comparisons. The kind is left out of the comparison on purpose, so two arguments can't be tied
// by both a conflict and an override, nor required in one direction and excluded in the other.
constexpr bool relations_listed_once() {
    for (std::size_t i = 0; i < kRelations.size(); ++i) {
        // Starting at i + 1 skips comparing an entry with itself, which would always match. It
        // loses nothing, since the test below looks at both orientations of the pair.
        for (std::size_t j = i + 1; j < kRelations.size(); ++j) {
            const ArgRelation& a = kRelations[i];
            const ArgRelation& b = kRelations[j];
            // The second half catches a pair written backwards. With {Overrides, pic, no_pic} in
            // the table, adding {Overrides, no_pic, pic} has from and to swapped and is rejected
            // just as an exact repeat would be.
            if ((a.from == b.from && a.to == b.to) || (a.from == b.to && a.to == b.from)) {
                return false;
            }
        }
    }
    return true;
}
// Evaluated by the compiler, so a repeated pair breaks the build and costs nothing at run time.
static_assert(relations_listed_once());

// The ids that form the "output_kind" group: the three long options for the kind of output and the
// short -c form. The size is spelled out, so raise it when adding an id. A size larger than the
// list would still compile and pad the array with a zero ArgId. The array has static storage, so a
// group may refer to it for the whole run.
constexpr std::array<ArgId, 4> kOutputKind{ArgId::prg, ArgId::obj, ArgId::raw,
                                           ArgId::assemble_only};
// The outer two braces belong to std::array and the array inside it; the innermost pair builds the
// single ArgGroup from its name and its members. A second group needs another braced entry and a
// size of 2.
constexpr std::array<ArgGroup, 1> kGroups{{{"output_kind", kOutputKind}}};

// Proves that the id in row i has index i. This is what lets arg_def find a row by plain indexing
// instead of a search, and it also rules out two rows with the same id, since one id can't match
// two positions.
constexpr bool rows_in_declaration_order() {
    for (std::size_t i = 0; i < kArgs.size(); ++i) {
        // For example, output is the third row, so its index must be 2. If its row were swapped
        // with the one for prg, position 2 would hold an id of index 3 and the check would fail.
        if (arg_index(kArgs[i].id) != i) return false;
    }
    return true;
}
// A misplaced row would otherwise go unnoticed until arg_def returned another argument's
// definition, and with it a store function that writes the wrong field of Cli.
static_assert(rows_in_declaration_order());
// Pins arg_count to the last id, so the table covers the ids up to and including entry_symbol with
// no row to spare. An id added after entry_symbol has to be named here in its place.
static_assert(arg_index(ArgId::entry_symbol) + 1 == arg_count);

// The shapes the parser relies on.
constexpr bool rows_consistent() {
    // Counted over the whole table and judged only after the loop, because the rule about
    // positionals concerns the table and not a single row.
    std::size_t positionals = 0;
    for (const ArgDef& def : kArgs) {
        // One spelling is enough. In this table a short form such as -o is a row of its own, with
        // its own field in Cli, next to the row for --output.
        const bool named = !def.long_name.empty() || def.short_name != '\0';
        // The three actions that record a value from the command line. Plain flags and the two
        // help actions fall outside and must have no value kind. A new action that takes a value
        // has to be added here.
        const bool valued = def.action == ArgAction::Positional || def.action == ArgAction::Set ||
                            def.action == ArgAction::Append;
        // A positional is recognised by having no name, while an argument with any other action
        // can be reached only through one. A row left out of the table would also fail here: the
        // unfilled entry at the end has neither a name nor the Positional action.
        if (def.action == ArgAction::Positional) {
            ++positionals;
            if (named) return false;
        } else if (!named) {
            return false;
        }
        // Action and kind must agree in both directions. A row with .action = Set but no .kind
        // fails, and so does a flag that is given a kind. This agreement lets takes_value look at
        // the kind alone. The name and the help text are mandatory for every row, hidden ones
        // included.
        if (valued != (def.kind != ValueKind::None) || def.name.empty() || def.help.empty()) {
            return false;
        }
        // "=" and a bare value only make sense on long names.
        if ((def.require_equals || !def.bare_value.empty()) && def.long_name.empty()) {
            return false;
        }
        // A bare value is what the option means when written without "=", as "elf" is for --obj.
        // If the value could also follow as a separate word, "--obj main.o" could be read either
        // as a bare option with an input or as an option with the value main.o. Requiring "="
        // removes that ambiguity, and display_form relies on the rule too.
        if (!def.bare_value.empty() && !def.require_equals) return false;
    }
    // Exactly one row, inputs, collects the words that belong to no option. With two such rows,
    // nothing in the table would say which of them a word goes to; with none, input files would
    // have no place to go.
    return positionals == 1;
}
// From here on, code may assume that a row that is not positional has a usable long or short name,
// and that a row with a bare value also has require_equals set. display_form makes both
// assumptions without checking again.
static_assert(rows_consistent());

// Every long name, alias and short name selects one argument.
constexpr bool names_distinct() {
    // Unlike the relation check, this visits both (i, j) and (j, i). The alias comparison is
    // one-sided, with a's long name held against b's alias, so a single orientation would miss
    // half of the cases.
    for (std::size_t i = 0; i < kArgs.size(); ++i) {
        for (std::size_t j = 0; j < kArgs.size(); ++j) {
            // Without this skip, each named row would collide with itself and the check could
            // never pass.
            if (i == j) continue;
            const ArgDef& a = kArgs[i];
            const ArgDef& b = kArgs[j];
            // Rows without a long name are passed over, since otherwise the empty names of
            // output_short and cpu_short would count as equal. The alias is covered as well: a new
            // option called "lenient" would clash with the hidden alias of allow_missing_macros.
            if (!a.long_name.empty() &&
                (a.long_name == b.long_name || a.long_name == b.hidden_alias)) {
                return false;
            }
            // '\0' marks a row with no short name, and many rows share it, so it must not count as
            // a clash. Letters are compared with their case, which is why -o and -O, -w and -W, or
            // -m and -M can stand side by side.
            if (a.short_name != '\0' && a.short_name == b.short_name) return false;
        }
    }
    return true;
}
// When this fails after a new option is added, look for an existing row with the same long name,
// short name or alias.
static_assert(names_distinct());

}  // namespace

// The view covers static constant data, so it stays valid for the whole run and may be kept. Its
// rows come in ArgId order, which is also the order of the fields in Cli.
std::span<const ArgDef> arg_table() noexcept { return kArgs; }

// Takes constant time and returns a reference into the static table, so the result never dangles
// and needs no copy.
const ArgDef& arg_def(ArgId id) noexcept {
    // The id must be one that has a row. The assert is compiled out under NDEBUG, so callers must
    // not depend on it to filter ids made from arbitrary numbers.
    assert(arg_index(id) < kArgs.size());
    // Correct only because rows_in_declaration_order has proved that position and id index agree.
    return kArgs[arg_index(id)];
}

// Each pair appears once, in one orientation. For Conflicts and Overrides a caller must therefore
// match an argument against both from and to: looking up no_pic in from alone finds nothing, as
// the entry is stored as pic to no_pic. Requires has a direction: reloc needs raw, but raw doesn't
// need reloc.
std::span<const ArgRelation> arg_relations() noexcept { return kRelations; }

// Membership is listed by id, so a caller gets from a group member to its row through arg_def.
std::span<const ArgGroup> arg_groups() noexcept { return kGroups; }

// Looking at the kind is enough, because rows_consistent ties a kind other than None to the
// actions that take a value. The positional row counts as taking a value too.
bool takes_value(const ArgDef& def) noexcept { return def.kind != ValueKind::None; }

// Builds the spelling from the row alone, so it follows any change to the table. Typical results
// are "[INPUTS]...", "--prg", "--output=<FILE>", "--obj[=<KIND>]", "--path-map <FROM=TO>" and "-m
// <CPU>".
std::string display_form(const ArgDef& def) {
    std::string text;
    // Handled first because a positional has no name at all. Falling through would reach the
    // short-name branch and append a '-' followed by a NUL character.
    if (def.action == ArgAction::Positional) {
        // The brackets say that the argument may be left out and the dots that it may be repeated,
        // so inputs becomes "[INPUTS]...".
        text.append("[").append(def.value_name).append("]...");
        return text;
    }
    // The long name wins if a row has both, and the short one is then not shown. The hidden alias
    // never appears here.
    if (!def.long_name.empty()) {
        text.append("--").append(def.long_name);
    } else {
        // Reaching this branch means the long name is empty, and rows_consistent then guarantees a
        // short name, so the character appended is never '\0'.
        text.push_back('-');
        text.push_back(def.short_name);
    }
    // Flags and the help options end here with just their name, which also means that the code
    // below can count on a value being expected.
    if (!takes_value(def)) return text;
    // Must be tested before require_equals, since a row with a bare value has that set as well. In
    // the other order --obj would come out as "--obj=<KIND>" and hide that the value is optional.
    // The "=" sits inside the brackets because it is left out together with the value.
    if (!def.bare_value.empty()) {
        text.append("[=<").append(def.value_name).append(">]");
    } else if (def.require_equals) {
        text.append("=<").append(def.value_name).append(">");
    } else {
        // Reached by long options that don't insist on "=", such as --color, giving "--color
        // <WHEN>", and by each short option with a value, giving "-I <DIR>".
        text.append(" <").append(def.value_name).append(">");
    }
    return text;
}

}  // namespace asm_tool
