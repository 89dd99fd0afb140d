#pragma once

// The heritage assemblers whose command lines the program accepts, and how a
// command line is recognised as one of theirs: by the name the program was
// started under, or, when translation is forced, by the flags it carries.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace asm_tool {

enum class ToolKind : std::uint8_t {
    Vasm = 0,
    Rmac = 1,
    Madmac = 2,
    Alcyon = 3,
    Devpac2 = 4,
    Devpac3 = 5,
    Brainstorm = 6,
    GstAsm = 7,
    Gas = 8,
    Mri = 9,
    PureC = 10,
    Genpc = 11,
    Metacomco = 12,
};

inline constexpr std::size_t tool_kind_count = 13;

// The --dialect value the tool implies ("vasm", "rmac", ..., "metacomco").
std::string_view tool_dialect_name(ToolKind kind) noexcept;

// The final component of a path: "\" and "/" both separate, a drive prefix
// is dropped, trailing separators and "." components are passed over; none
// when the path names no component or ends in "..".
std::optional<std::string_view> final_path_component(std::string_view path) noexcept;

// The final component of a program path, or the path whole when it has none.
std::string_view program_file_name(std::string_view path) noexcept;

// The tool a program name (no path) stands for, compared without regard to
// ASCII case; none for any name not tabled, the program's own among them.
std::optional<ToolKind> classify_tool_name(std::string_view name);

// The tool of a program path; "asm.ttp" is shared by two tools and is told
// apart by the arguments after the program.
std::optional<ToolKind> detect_tool_kind(std::string_view program,
                                         std::span<const std::string> args);

// detect_tool_kind with no arguments.
std::optional<ToolKind> tool_kind_of_program(std::string_view program);
bool is_heritage_program(std::string_view program);

// The tool whose flags the arguments carry, when one is unmistakable.
std::optional<ToolKind> guess_tool_from_flags(std::span<const std::string> args);

}  // namespace asm_tool
