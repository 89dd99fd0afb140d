/*
 * Pins how an assembler's path, name and arguments are turned into a ToolKind. The tables build on
 * one another: first a file name is cut out of a path, then that name is classified, then path and
 * arguments are weighed together, and last a kind is guessed from flags alone. A std::nullopt kind
 * means the input was not recognised as one of the tools. SCOPED_TRACE labels the rows, so a
 * failure shows which input caused it.
 */
#include "asm/src/compat/tool_kind.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace asm_tool {
namespace {

// Slash, backslash and a drive's colon all end a directory part, even mixed in one path. A
// trailing slash or "/." is ignored, so "tools/rmac/." gives "rmac". When nothing usable is left,
// as with "tools/..", the whole path comes back unchanged.
TEST(ToolKind, ProgramFileName) {
    struct Case {
        std::string_view path;
        std::string_view name;
    };
    const Case cases[] = {
        {"C:\\TOOLS\\GENST3.TTP", "GENST3.TTP"},
        {"/usr/local/bin/vasmm68k_mot", "vasmm68k_mot"},
        {"c:as68", "as68"},
        {"tools/bin\\pasm", "pasm"},
        {"tools/rmac/", "rmac"},
        {"tools/rmac/.", "rmac"},
        {"as", "as"},
        {"tools/..", "tools/.."},
        {"..", ".."},
        {"C:", "C:"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(program_file_name(c.path), c.name);
    }
    // Where the name is the path whole, the path has no final component.
    for (const std::string_view path : {"tools/..", "..", "C:", "", "/", "C:\\."}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(final_path_component(path), std::nullopt);
    }
}

TEST(ToolKind, NamesAndDialects) {
    struct Case {
        std::string_view name;
        std::optional<ToolKind> kind;
    };
    // Whether an extension is accepted depends on the tool: "m68k-elf-as.exe" is Gas, but
    // "rmac.exe" and "as.exe" match nothing.
    const Case cases[] = {
        {"vasmm68k_mot", ToolKind::Vasm},
        {"VASM_M68K_MOT", ToolKind::Vasm},
        {"vasmm68k", ToolKind::Vasm},
        {"rmac", ToolKind::Rmac},
        {"rmac.exe", std::nullopt},
        {"MAC.TTP", ToolKind::Madmac},
        {"mac.prg", ToolKind::Madmac},
        {"madmac", ToolKind::Madmac},
        {"as68.prg", ToolKind::Alcyon},
        {"genst2.ttp", ToolKind::Devpac2},
        {"gen.ttp", ToolKind::Devpac3},
        {"assemble.ttp", ToolKind::Brainstorm},
        {"gst-asm.ttp", ToolKind::GstAsm},
        {"gstasm", std::nullopt},
        {"m68k-elf-as.exe", ToolKind::Gas},
        {"m68k-elf-as", ToolKind::Gas},
        {"as", ToolKind::Mri},
        {"as.exe", std::nullopt},
        {"pasm.ttp", ToolKind::PureC},
        {"assem", ToolKind::Metacomco},
        {"re-rov", std::nullopt},
        {"genst3.ttp.bak", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify_tool_name(c.name), c.kind);
    }

    // Indexed by the numeric value of ToolKind, so the order must follow the enum and there must
    // be an entry for each of the tool_kind_count kinds.
    const std::vector<std::string_view> dialects{
        "vasm",   "rmac", "madmac", "alcyon", "devpac2", "devpac3",  "brainstorm",
        "gstasm", "gas",  "mri",    "purec",  "genpc",   "metacomco"};
    for (std::size_t kind = 0; kind < tool_kind_count; ++kind) {
        EXPECT_EQ(tool_dialect_name(static_cast<ToolKind>(kind)), dialects[kind]);
    }
}

TEST(ToolKind, DetectionByPathAndArguments) {
    struct Case {
        std::string_view program;
        std::vector<std::string> args;
        std::optional<ToolKind> kind;
    };
    // The name "asm.ttp" fits two tools. A link or binary flag in any letter case settles it as
    // GstAsm, otherwise it is Brainstorm. Flags do not rescue an unknown name: "re-rov" with
    // "-bin" stays unrecognised.
    const Case cases[] = {
        {"C:\\TOOLS\\GENST3.TTP", {"prog.s"}, ToolKind::Devpac3},
        {"asm.ttp", {"x.s", "-link"}, ToolKind::GstAsm},
        {"D:\\ASM.TTP", {"-bin", "x.s"}, ToolKind::GstAsm},
        {"asm.ttp", {"-NoLink"}, ToolKind::GstAsm},
        {"asm.ttp", {"-BINARY"}, ToolKind::GstAsm},
        {"asm.ttp", {"x.s"}, ToolKind::Brainstorm},
        {"asm.ttp", {}, ToolKind::Brainstorm},
        {"bin/m68k-elf-as.exe", {}, ToolKind::Gas},
        {"re-rov", {"-bin"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(detect_tool_kind(c.program, c.args), c.kind);
    }
    EXPECT_TRUE(is_heritage_program("/opt/ASM.TTP"));
    EXPECT_FALSE(is_heritage_program("/opt/re-rov"));
    EXPECT_EQ(tool_kind_of_program("x/as"), ToolKind::Mri);
}

TEST(ToolKind, GuessFromFlags) {
    struct Case {
        std::vector<std::string> args;
        std::optional<ToolKind> kind;
    };
    // Letter case counts for some flags only: "-FBIN" and "-fbin" agree, while "-Q" means Vasm and
    // "-q" nothing. Some match by their beginning, so "-FSRECX" and "-bink" pass where "-Fbinx"
    // does not.
    const Case cases[] = {
        {{"-FBIN", "x.s"}, ToolKind::Vasm},
        {{"-fbin", "x.s"}, ToolKind::Vasm},
        {{"-Q"}, ToolKind::Vasm},
        {{"-q"}, std::nullopt},
        {{"-Quiet"}, ToolKind::Vasm},
        {{"-opt-speed"}, ToolKind::Vasm},
        {{"-depfile=x.d"}, ToolKind::Vasm},
        {{"-FSRECX"}, ToolKind::Vasm},
        {{"-Fbinx"}, std::nullopt},
        {{"--MRI", "x.s"}, ToolKind::Mri},
        {{"--defsym=A=1"}, ToolKind::Gas},
        {{"--DEFSYM=A=1"}, std::nullopt},
        {{"M68K-ELF-AS"}, ToolKind::Gas},
        // Earlier passes win over later ones, whatever the argument order.
        {{"-FBIN", "--mri", "-link"}, ToolKind::GstAsm},
        {{"-FBIN", "--defsym=A", "--mri"}, ToolKind::Mri},
        {{"-bink"}, ToolKind::GstAsm},
        {{"x.s"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // front() on an empty vector is undefined, so the row without arguments gets an empty
        // label.
        SCOPED_TRACE(c.args.empty() ? std::string() : c.args.front());
        EXPECT_EQ(guess_tool_from_flags(c.args), c.kind);
    }
}

}  // namespace
}  // namespace asm_tool
