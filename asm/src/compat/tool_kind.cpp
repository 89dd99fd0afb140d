/*
 * Maps a program path or an argument list to a ToolKind. detect_tool_kind cuts the path to its
 * last component, folds it to lower case, settles the one shared name by the arguments and leaves
 * the rest to the name table. guess_tool_from_flags ignores the program and tests the arguments
 * alone, in a fixed order. The tables are constants and the functions keep no state between calls;
 * returned views point into the caller's path or into the constant tables.
 */
#include "asm/src/compat/tool_kind.hpp"

#include <algorithm>
#include <array>

#include "asm/src/driver/paths.hpp"

namespace asm_tool {
namespace {

// Indexed by the numeric value of ToolKind, so the order has to follow the enum: entry 7 is
// "gstasm" because GstAsm = 7. The check below finds a missing name but not two swapped ones.
constexpr std::array<std::string_view, tool_kind_count> dialect_names{
    "vasm",   "rmac", "madmac", "alcyon", "devpac2", "devpac3",   "brainstorm",
    "gstasm", "gas",  "mri",    "purec",  "genpc",   "metacomco",
};

struct ProgramName {
    std::string_view name;  // lower case
    ToolKind kind;
};

// Genpc has no program name: its translator is reached only by asking for it.
constexpr std::array<ProgramName, 26> program_names{{
    {"vasmm68k_mot", ToolKind::Vasm},
    {"vasm_m68k_mot", ToolKind::Vasm},
    {"vasmm68k", ToolKind::Vasm},
    {"rmac", ToolKind::Rmac},
    {"madmac", ToolKind::Madmac},
    {"mac.prg", ToolKind::Madmac},
    {"mac.ttp", ToolKind::Madmac},
    {"as68", ToolKind::Alcyon},
    {"as68.ttp", ToolKind::Alcyon},
    {"as68.prg", ToolKind::Alcyon},
    {"genst2", ToolKind::Devpac2},
    {"genst2.ttp", ToolKind::Devpac2},
    {"genst3", ToolKind::Devpac3},
    {"genst3.ttp", ToolKind::Devpac3},
    {"gen.ttp", ToolKind::Devpac3},
    {"asm.ttp", ToolKind::Brainstorm},
    {"assemble.ttp", ToolKind::Brainstorm},
    {"gstasm.ttp", ToolKind::GstAsm},
    {"gst-asm.ttp", ToolKind::GstAsm},
    {"m68k-elf-as", ToolKind::Gas},
    {"m68k-elf-as.exe", ToolKind::Gas},
    {"as", ToolKind::Mri},
    {"pasm", ToolKind::PureC},
    {"pasm.ttp", ToolKind::PureC},
    {"assem", ToolKind::Metacomco},
    {"assem.ttp", ToolKind::Metacomco},
}};

// Every row filled (a short initialiser list would leave empty names) and
// written in lower case, as the lookup folds the name it is given.
constexpr bool program_names_well_formed() {
    for (const ProgramName& row : program_names) {
        if (row.name.empty()) return false;
        for (const char c : row.name) {
            if (c >= 'A' && c <= 'Z') return false;
        }
    }
    return true;
}
static_assert(program_names_well_formed());
static_assert(std::ranges::none_of(dialect_names, &std::string_view::empty));

// "asm.ttp" is GST-ASM's name too; its link flags tell it from Brainstorm.
bool has_gst_link_flag(std::string_view arg) {
    // "-link" and "-nolink" must match whole, while "-BIN" is a prefix, so "-binfile" counts too.
    const std::string upper = ascii_uppercase(arg);
    return upper == "-LINK" || upper == "-NOLINK" || upper.starts_with("-BIN");
}

bool has_vasm_flag(std::string_view arg) {
    static constexpr std::array<std::string_view, 10> whole{
        "-FBIN",  "-FTOS",   "-FELF",   "-FGST",   "-FHUNK",
        "-FAOUT", "-NO-OPT", "-PHXASS", "-DEPEND", "-DEPFILE"};
    static constexpr std::array<std::string_view, 7> prefixes{
        "-OPT-", "-FSREC", "-FIHEX", "-FVOBJ", "-FTEST", "-DEPEND=", "-DEPFILE="};
    // "-Q" counts only in upper case; "-quiet" counts in either case.
    if (arg == "-Q" || ascii_lowercase(arg) == "-quiet") return true;
    const std::string upper = ascii_uppercase(arg);
    return std::ranges::find(whole, upper) != whole.end() ||
           std::ranges::any_of(prefixes, [&](std::string_view p) { return upper.starts_with(p); });
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string_view tool_dialect_name(ToolKind kind) noexcept {
    return dialect_names[static_cast<std::size_t>(kind)];
}

std::optional<std::string_view> final_path_component(std::string_view path) noexcept {
    std::string_view rest = path;
    if (rest.size() >= 2 && rest[1] == ':' && is_drive_letter(rest[0])) rest.remove_prefix(2);
    // The last component that names something; "." components add nothing.
    while (!rest.empty()) {
        const std::size_t separator = rest.find_last_of("\\/");
        const std::string_view last =
            separator == std::string_view::npos ? rest : rest.substr(separator + 1);
        // An empty last part comes from a trailing separator. "C:\bin\as68\.\" loses "C:", then
        // the empty part, then ".", and yields "as68".
        if (!last.empty() && last != ".") {
            // Only a final ".." ends the search with none; "..\as68" still gives "as68".
            if (last == "..") return std::nullopt;
            return last;
        }
        if (separator == std::string_view::npos) break;
        // Drops at least the separator, so each pass shortens rest and the loop ends; a path of
        // separators alone runs down to empty.
        rest = rest.substr(0, separator);
    }
    return std::nullopt;
}

std::string_view program_file_name(std::string_view path) noexcept {
    return final_path_component(path).value_or(path);
}

std::optional<ToolKind> classify_tool_name(std::string_view name) {
    const std::string lower = ascii_lowercase(name);
    const auto found =
        std::ranges::find(program_names, std::string_view(lower), &ProgramName::name);
    if (found == program_names.end()) return std::nullopt;
    return found->kind;
}

std::optional<ToolKind> detect_tool_kind(std::string_view program,
                                         std::span<const std::string> args) {
    const std::string name = ascii_lowercase(program_file_name(program));
    // Has to come before the table lookup, which knows this name only as Brainstorm and never sees
    // the arguments.
    if (name == "asm.ttp") {
        return std::ranges::any_of(args, has_gst_link_flag) ? ToolKind::GstAsm
                                                            : ToolKind::Brainstorm;
    }
    return classify_tool_name(name);
}

std::optional<ToolKind> tool_kind_of_program(std::string_view program) {
    // With no arguments "asm.ttp" comes out as Brainstorm.
    return detect_tool_kind(program, {});
}

bool is_heritage_program(std::string_view program) {
    return tool_kind_of_program(program).has_value();
}

std::optional<ToolKind> guess_tool_from_flags(std::span<const std::string> args) {
    // The first matching test wins, wherever its flag stands in the list: "--mri" after "--defsym"
    // still gives Mri, and a GST link flag outranks both.
    if (std::ranges::any_of(args, has_gst_link_flag)) return ToolKind::GstAsm;
    if (std::ranges::any_of(args,
                            [](std::string_view a) { return ascii_lowercase(a) == "--mri"; })) {
        return ToolKind::Mri;
    }
    // "m68k-elf-as" has to be the whole argument, in either case; "--defsym" matches as typed,
    // with or without text joined to it.
    if (std::ranges::any_of(args, [](std::string_view a) {
            return ascii_lowercase(a) == "m68k-elf-as" || a.starts_with("--defsym");
        })) {
        return ToolKind::Gas;
    }
    if (std::ranges::any_of(args, has_vasm_flag)) return ToolKind::Vasm;
    return std::nullopt;
}

}  // namespace asm_tool
