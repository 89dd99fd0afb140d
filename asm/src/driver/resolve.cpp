/*
 * Settles the choices of a run from the parsed command line: console look, CPU, FPU, output kind,
 * DSP format and the split of the inputs. The functions keep no state and mostly build on each
 * other. The console variants differ only in where they get the terminal facts and meet in
 * compute_ui_settings, while resolve_cpu_choice decides between a DSP and a 680x0 run and feeds
 * the CPU and FPU answers. Where several options speak to one question, the order of the tests is
 * the precedence. Only resolve_fpu_choice prints anything.
 */
#include "asm/src/driver/resolve.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <unistd.h>

#include <fmt/format.h>

#include "asm/src/driver/console.hpp"
#include "asm/src/driver/naming.hpp"
#include "asm/src/driver/paths.hpp"
#include "asm/src/dsp/dsp_assemble.hpp"

namespace asm_tool {
namespace {

// The path's extension is lowered before the lookup, so "MAIN.S" matches "s"; the lists must
// therefore hold lowercase entries without a dot. A path with no extension is in no list.
bool extension_in(std::string_view path, std::span<const std::string_view> extensions) {
    const auto lowered = lowercase_extension(path);
    if (!lowered) return false;
    return std::ranges::find(extensions, std::string_view(*lowered)) != extensions.end();
}

constexpr std::array<std::string_view, 5> kSourceExtensions{"s", "i", "q", "asm", "mac"};

}  // namespace

// "--depend=make" counts as quiet only while neither a depfile nor an --MF path is given to take
// the rule.
bool is_quiet_console(const Cli& cli) {
    return cli.json || cli.quiet || cli.quiet_short || cli.list_dependencies ||
           cli.make_dependencies || cli.make_dependencies_short ||
           (cli.depend == "make" && !cli.depfile && !cli.mf);
}

// A quiet console returns early with only the unicode choice made, so --color, --banner and the
// table options have no effect there.
UiSettings compute_ui_settings(const Cli& cli, bool is_terminal, bool no_colour) {
    UiSettings ui;
    ui.unicode = !cli.ascii;
    if (is_quiet_console(cli)) return ui;

    // The banner default follows the colour decision: under Auto a colour terminal gets the logo
    // and a pipe or NO_COLOR the plain line. Never keeps this starting value.
    BannerKind default_banner = BannerKind::Line;
    switch (cli.color) {
        case ColorChoice::Auto:
            ui.colour = is_terminal && !no_colour;
            default_banner = ui.colour ? BannerKind::Logo : BannerKind::Line;
            break;
        case ColorChoice::Always:
            // An explicit Always outranks both a missing terminal and no_colour.
            ui.colour = true;
            default_banner = BannerKind::Logo;
            break;
        case ColorChoice::Never:
            ui.colour = false;
            break;
    }
    // A named banner beats the default, so --color=never with --banner=logo still selects the
    // logo, without colour.
    ui.banner = cli.banner.value_or(default_banner);
    ui.tables = cli.functions || cli.summary;
    // Progress depends on the terminal alone: --color=always into a pipe gives colour but no
    // progress.
    ui.progress = is_terminal;
    return ui;
}

bool environment_refuses_colour(const host::Environment& env) {
    // An empty NO_COLOR counts as set, since only its presence is tested.
    return env.var("NO_COLOR").has_value() || env.var_opt("TERM") == "dumb";
}

UiSettings ui_settings_for_host(const Cli& cli) {
    const char* term = std::getenv("TERM");
    // The null test must come first, because a string_view cannot be built from a null pointer.
    const bool dumb = term != nullptr && std::string_view(term) == "dumb";
    return compute_ui_settings(cli, ::isatty(STDERR_FILENO) == 1,
                               std::getenv("NO_COLOR") != nullptr || dumb);
}

UiSettings ui_settings_with_env(const Cli& cli, bool is_terminal,
                                const std::function<bool(std::string_view name)>& is_set) {
    // An empty function object means no variable is set; calling it unchecked would throw.
    return compute_ui_settings(cli, is_terminal, is_set && is_set("NO_COLOR"));
}

UiSettings ui_settings_with_context(const Cli& cli, const AsmContext& context) {
    return compute_ui_settings(cli, context.terminal->is_stderr_terminal(),
                               environment_refuses_colour(*context.env));
}

// Overwrites whatever colour was decided earlier, so it must come after compute_ui_settings.
UiSettings colour_or_banner(UiSettings settings) {
    settings.colour = settings.banner != BannerKind::None;
    return settings;
}

bool tables_for_host(const Cli& cli) { return ui_settings_for_host(cli).tables; }

std::optional<CpuChoice> resolve_cpu_choice(const Cli& cli) {
    if (cli.cpu) return cli.cpu;
    if (cli.cpu_short) return cli.cpu_short;
    // Reached only when no CPU is named, so a named 680x0 CPU keeps the run off the DSP whatever
    // the inputs are called. Otherwise one DSP input is enough to decide for the whole run.
    for (const std::string& input : cli.inputs) {
        if (extension_in(input, kDspSourceExtensions)) return CpuChoice::Dsp56001;
    }
    return std::nullopt;
}

// With no choice made the comparison with an empty optional is false, which leaves a 680x0 run.
bool is_dsp_run(const Cli& cli) { return resolve_cpu_choice(cli) == CpuChoice::Dsp56001; }

m68k::CpuKind cpu_kind_for_run(const Cli& cli, asm_core::Dialect dialect) {
    // These two options win even over a CPU named with --cpu.
    if (cli.firebee || cli.isa) return m68k::CpuKind::ColdFire;
    const auto choice = resolve_cpu_choice(cli);
    if (!choice) {
        return dialect == asm_core::Dialect::Josy ? m68k::CpuKind::M68020 : m68k::CpuKind::M68000;
    }
    // Must be sorted out before the cast below, which holds only for the 680x0 values.
    if (*choice == CpuChoice::Dsp56001) return m68k::CpuKind::M68000;
    // CpuChoice 68000 .. 68060 and CpuKind share their first six numbers.
    return static_cast<m68k::CpuKind>(*choice);
}

std::vector<m68k::CpuKind> listing_cpu_kinds(const Cli& cli) {
    std::vector<m68k::CpuKind> cpus;
    cpus.reserve(cli.listing_cpus.size());
    for (const CpuChoice cpu : cli.listing_cpus) {
        // CpuChoice 68000 .. 68060 and CpuKind share their first six numbers.
        cpus.push_back(cpu == CpuChoice::Dsp56001 ? m68k::CpuKind::M68000
                                                  : static_cast<m68k::CpuKind>(cpu));
    }
    return cpus;
}

// The order is --format, then --raw, then the extension of the output path. For example, "-o
// boot.INC" is lowered to "inc" and gives Asm4, but with --raw added it gives Bin.
DspOutputFormat resolve_dsp_output_format(const Cli& cli) {
    if (cli.format) return *cli.format;
    if (cli.raw) return DspOutputFormat::Bin;
    const auto output = explicit_output_path(cli);
    if (!output) return DspOutputFormat::Lod;
    const auto extension = lowercase_extension(*output);
    if (!extension) return DspOutputFormat::Lod;
    struct Row {
        std::string_view extension;
        DspOutputFormat format;
    };
    // Extensions not listed, "lod" among them, fall through to Lod below.
    static constexpr std::array<Row, 10> kRows{{
        {"c", DspOutputFormat::C4},
        {"h", DspOutputFormat::C4},
        {"s", DspOutputFormat::Asm4},
        {"inc", DspOutputFormat::Asm4},
        {"out", DspOutputFormat::Out},
        {"p56", DspOutputFormat::P56},
        {"bin", DspOutputFormat::Bin},
        {"dsp", DspOutputFormat::Dsp},
        {"cld", DspOutputFormat::Cld},
        {"cln", DspOutputFormat::Cln},
    }};
    for (const Row& row : kRows) {
        if (row.extension == *extension) return row.format;
    }
    return DspOutputFormat::Lod;
}

asm_core::FpuKind resolve_fpu_choice(const Cli& cli, asm_core::Dialect dialect) {
    using asm_core::FpuKind;
    const auto cpu = resolve_cpu_choice(cli);
    if (cpu == CpuChoice::M68040 || cpu == CpuChoice::M68060) {
        // The notice is printed at each call, so a caller that needs the answer twice should keep
        // it.
        if (cli.fpu != FpuChoice::None) {
            eprint_text(fmt::format("re-rov: --fpu ignored for {} (uses its integrated FPU)",
                                    value_name(*cpu)));
        }
        return cpu == CpuChoice::M68040 ? FpuKind::M68040 : FpuKind::M68060;
    }
    switch (cli.fpu) {
        case FpuChoice::M68881:
            return FpuKind::M68881;
        case FpuChoice::M68882:
            return FpuKind::M68882;
        case FpuChoice::None:
            break;
    }
    // The Josy dialect brings its own FPU even when a plain CPU such as the 68000 is named.
    return dialect == asm_core::Dialect::Josy ? FpuKind::M68881 : FpuKind::None;
}

// The partition holds views into the caller's strings, which must stay alive and unmoved while it
// is used.
InputPartition partition_inputs(std::span<const std::string> inputs) {
    InputPartition partition;
    for (const std::string& input : inputs) {
        (extension_in(input, kSourceExtensions) ? partition.sources : partition.objects)
            .push_back(input);
    }
    return partition;
}

std::optional<std::string> check_inputs_for_kind(OutputKind kind,
                                                 std::span<const std::string_view> objects) {
    // Only a link can take objects, so an executable passes with any inputs and other kinds pass
    // when there are none.
    if (kind == OutputKind::Executable || objects.empty()) return std::nullopt;
    const std::string_view flag = kind == OutputKind::Raw ? "--raw" : "--obj";
    // Chooses the wording: one object gives "one was" and "drop it", two give "several were" and
    // "drop them".
    const bool one = objects.size() == 1;
    std::string names;
    for (const std::string_view object : objects) {
        if (!names.empty()) names.append(", ");
        names.append(display_text(object));
    }
    return fmt::format(
        "{} produces a terminal artifact and cannot consume object inputs, but {} given ({}). "
        "Object files are only meaningful to the linker \u2014 drop {}, or drop {} to link a "
        "GEMDOS executable.",
        flag, one ? "one was" : "several were", names, one ? "it" : "them", flag);
}

// The first match wins: --raw, then --obj, then linking, which is the default unless assemble_only
// is set. The --obj-format value is consulted only after these, so it does not matter for a linked
// program.
OutputKind resolve_output_kind(const Cli& cli) {
    if (cli.raw) return OutputKind::Raw;
    if (cli.obj) return output_kind_of(*cli.obj);
    if (cli.prg || !cli.assemble_only) return OutputKind::Executable;
    switch (cli.obj_format.value_or(ObjFormat::Elf)) {
        case ObjFormat::Elf:
            return OutputKind::Elf;
        case ObjFormat::Gst:
            return OutputKind::Gst;
        case ObjFormat::Dri:
            return OutputKind::Dri;
        case ObjFormat::Aout:
            return OutputKind::Aout;
        case ObjFormat::PureC:
            return OutputKind::PureC;
        case ObjFormat::Bin:
            return OutputKind::Raw;
    }
    // Reached only by a format value that has no case above.
    return OutputKind::Elf;
}

OutputKind resolve_output_kind_alt(const Cli& cli) { return resolve_output_kind(cli); }

std::optional<std::string> listing_path_copy(const Cli& cli) { return cli.listing; }

// Tests the options in the same order as resolve_output_kind, so that the label agrees with the
// kind; a change to one order needs the same change in the other.
std::string_view run_kind_label(const Cli& cli, bool dsp_run) {
    if (dsp_run) return resolve_dsp_output_format(cli) == DspOutputFormat::Bin ? "raw" : "dsp";
    if (cli.raw) return "raw";
    if (cli.obj) return "object";
    if (cli.prg || !cli.assemble_only) return "executable";
    return cli.obj_format == ObjFormat::Bin ? "raw" : "object";
}

}  // namespace asm_tool
