/*
 * Decides whether a command line belongs to a heritage assembler and, if so, rewrites it.
 * translate_heritage_argv first settles the cases that leave the line alone, then takes the tool
 * from the program name or, when translation is forced, guesses it from the flags.
 * translate_for_tool finds the kind's translator in translator_rows, runs it and puts "re-rov" in
 * front, and outcome_of turns the result into a CompatOutcome. The early checks depend on their
 * order, because the opt-out has to win over both forcing and the program name.
 */
#include "asm/src/compat/heritage.hpp"

#include <algorithm>
#include <array>

#include "asm-core/src/util/diagnostics.hpp"
#include "asm/src/compat/translators.hpp"
#include "asm/src/driver/paths.hpp"

namespace asm_tool {
namespace {

constexpr std::string_view compat_vendor = "--compat-vendor";
constexpr std::string_view no_compat_vendor = "--no-compat-vendor";

// The comparison ignores case, so "--MRI" and "--DefSym=A=1" are left to the translators as well.
bool is_long_option(std::string_view arg) {
    if (!arg.starts_with("--")) return false;
    const std::string lower = ascii_lowercase(arg);
    // GNU as flags, which a forced translation must still see.
    return lower != "--mri" && !lower.starts_with("--defsym");
}

// Only whole flags match, apart from "-mf=" with its joined file. That keeps "-m68020", a GAS
// processor flag, from being read as a dependency flag.
bool is_dependency_flag(std::string_view arg) {
    static constexpr std::array<std::string_view, 5> flags{"-m", "-md", "-mp", "-mf", "-mmd"};
    const std::string lower = ascii_lowercase(arg);
    return std::ranges::find(flags, std::string_view(lower)) != flags.end() ||
           lower.starts_with("-mf=");
}

// Unlike the two tests beside it, this one depends on case. The lengths 8 and 5 are those of
// "-Werror=" and "-Wno-", so a bare prefix is refused; what follows them is not looked up, while a
// plain "-Wname" must name a known category.
bool is_warning_switch(std::string_view arg) {
    if (arg == "-w" || arg == "-Werror") return true;
    if (arg.starts_with("-Werror=")) return arg.size() > 8;
    if (arg.starts_with("-Wno-")) return arg.size() > 5;
    return arg.starts_with("-W") &&
           asm_core::parse_warning_category(arg.substr(2)) != asm_core::unknown_warning_category;
}

// "--compat-vendor" only asks for translation, so no translator sees it.
std::vector<std::string> without_compat_vendor(std::span<const std::string> args) {
    std::vector<std::string> kept;
    kept.reserve(args.size());
    std::ranges::copy_if(args, std::back_inserter(kept),
                         [](std::string_view arg) { return arg != compat_vendor; });
    return kept;
}

CompatOutcome outcome_of(Translation translation) {
    if (!translation) return CompatFailed{std::move(translation.error())};
    return CompatReplaced{std::move(*translation)};
}

using Translator = Translation (*)(std::span<const std::string>, ToolKind);

// A translator that serves one kind only, in the shape of the shared ones.
template <Translation (*translate)(std::span<const std::string>)>
Translation for_its_kind(std::span<const std::string> args, ToolKind) {
    return translate(args);
}

struct TranslatorRow {
    ToolKind kind;
    Translator translate;
};

// Indexed by kind; tools that share a translator pass it their kind.
constexpr std::array<TranslatorRow, tool_kind_count> translator_rows{{
    {ToolKind::Vasm, for_its_kind<translate_vasm_argv>},
    {ToolKind::Rmac, translate_rmac_argv},
    {ToolKind::Madmac, translate_rmac_argv},
    {ToolKind::Alcyon, for_its_kind<translate_as68_argv>},
    {ToolKind::Devpac2, translate_devpac_argv},
    {ToolKind::Devpac3, translate_devpac_argv},
    {ToolKind::Brainstorm, for_its_kind<translate_brainstorm_argv>},
    {ToolKind::GstAsm, for_its_kind<translate_gst_argv>},
    {ToolKind::Gas, translate_gas_argv},
    {ToolKind::Mri, translate_gas_argv},
    {ToolKind::PureC, for_its_kind<translate_pasm_argv>},
    {ToolKind::Genpc, for_its_kind<translate_genpc_as68_argv>},
    {ToolKind::Metacomco, for_its_kind<translate_metacomco_argv>},
}};

// translate_for_tool uses the kind as an index without comparing it, so a row out of place would
// run another tool's translator. A missing last row is caught too: it is zero-filled, and its kind
// 0 differs from its index.
constexpr bool translator_rows_in_order() {
    for (std::size_t i = 0; i < translator_rows.size(); ++i) {
        if (static_cast<std::size_t>(translator_rows[i].kind) != i) return false;
    }
    return true;
}
static_assert(translator_rows_in_order());

}  // namespace

bool has_native_option_shape(std::string_view arg) {
    return is_warning_switch(arg) || is_long_option(arg) || is_dependency_flag(arg);
}

CompatOutcome translate_heritage_argv(std::span<const std::string> args, CompatMode mode) {
    // With the program name alone there is nothing to translate. The check also makes front() and
    // subspan(1) below valid.
    if (args.size() < 2) return CompatUnchanged{};
    // The opt-out may stand anywhere in the list and beats even CompatMode::Forced.
    if (std::ranges::find(args, no_compat_vendor) != args.end()) return CompatUnchanged{};
    if (mode == CompatMode::Off) return CompatUnchanged{};

    // The option asks for translation just as the mode does, and is looked for in the full list
    // before it is filtered out.
    const bool forced =
        mode == CompatMode::Forced || std::ranges::find(args, compat_vendor) != args.end();
    const std::string_view program = args.front();
    const std::vector<std::string> rest = without_compat_vendor(args.subspan(1));

    // A heritage name is enough by itself: neither forcing nor the check for native options
    // applies here. If detection finds no kind, translate_for_tool tries once more and then fails
    // with the program's name.
    if (is_heritage_program(program)) {
        return outcome_of(translate_for_tool(program, rest, detect_tool_kind(program, rest)));
    }
    // For other programs one native option is enough to stop the guess, since the line is then
    // taken to be written for this program.
    if (!forced || std::ranges::any_of(rest, has_native_option_shape)) return CompatUnchanged{};
    const std::optional<ToolKind> kind = guess_tool_from_flags(rest);
    // No clear tool is not an error; the caller goes on with the original list, "--compat-vendor"
    // included.
    if (!kind) return CompatUnchanged{};
    return outcome_of(translate_for_tool(program, rest, kind));
}

CompatOutcome translate_heritage_argv_from_env(std::span<const std::string> args,
                                               const host::Environment& env) {
    return translate_heritage_argv(args, read_compat_mode(env));
}

Translation translate_for_tool(std::string_view program, std::span<const std::string> args,
                               std::optional<ToolKind> kind) {
    if (!kind) kind = detect_tool_kind(program, args);
    if (!kind) {
        return std::unexpected(compat_failure(std::string("unknown program ").append(program)));
    }
    // The kind is passed along because some translators serve two tools and need it to choose the
    // dialect.
    auto produced = translator_rows[static_cast<std::size_t>(*kind)].translate(args, *kind);
    if (!produced) return produced;
    ArgList command_line;
    command_line.reserve(produced->size() + 1);
    command_line.emplace_back("re-rov");
    std::ranges::move(*produced, std::back_inserter(command_line));
    return command_line;
}

Translation translate_for_program(std::string_view program, std::span<const std::string> args) {
    return translate_for_tool(program, args, std::nullopt);
}

// A path without an extension answers false. The list is in lower case to suit
// lowercase_extension, so "MAIN.S" matches "s".
bool is_source_path(std::string_view path) {
    static constexpr std::array<std::string_view, 15> kExtensions{
        "s",   "i",   "q",   "sa",  "asm", "inc", "s68",  "68k",
        "mac", "src", "s56", "p56", "a56", "dsp", "asm56"};
    const auto extension = lowercase_extension(path);
    return extension &&
           std::ranges::find(kExtensions, std::string_view(*extension)) != kExtensions.end();
}

}  // namespace asm_tool
