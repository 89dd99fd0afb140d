#pragma once

// The thirteen closed value sets of the enumerated command-line arguments.
// A member's number is its position in its set; help and error messages list
// the names in that order and a typed word is tried against them in it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace asm_tool {

enum class CpuChoice : std::uint8_t { M68000, M68010, M68020, M68030, M68040, M68060, Dsp56001 };

enum class FpuChoice : std::uint8_t { None, M68881, M68882 };

enum class CfIsaRevision : std::uint8_t { A, APlus, B, C };

// Members 0 to 23 carry the numbers of the assembler's dialects; Auto asks for
// detection from each source's content.
enum class DialectChoice : std::uint8_t {
    Vasm, Devpac1, Devpac2, Devpac3, Lattice, PureC, TurboAsm, Gas, Madmac, Rmac, Alcyon,
    Sozobon, Josy, Mwc, AssemPro, GfaAsm, Brainstorm, Metacomco, GstAsm, Seka, Aztec, Mri,
    Genpc, Easyrider, Auto,
};

// The member number is the base warning level.
enum class WarnLevelChoice : std::uint8_t { Silent, Regular, Verbose, Strict };

// The member number is the output kind by which the driver names the container.
enum class ObjKind : std::uint8_t { Elf, Gst, Aout, PureC, Dri, Lout, Seka, Hunk };

// The deprecated container choice; its order is its own, not that of ObjKind.
enum class ObjFormat : std::uint8_t { Elf, Gst, Dri, Aout, PureC, Bin };

enum class DspOutputFormat : std::uint8_t { Lod, Out, P56, Bin, Dsp, Cld, Cln, C4, C3, Asm4, Asm3 };

enum class SymFormat : std::uint8_t { Dri, Gst, Extern };

enum class SymAbsStyle : std::uint8_t { Vlink, Rmac };

enum class SymOrder : std::uint8_t { Alpha, Discovery };

enum class ColorChoice : std::uint8_t { Auto, Always, Never };

enum class BannerKind : std::uint8_t { None, Line, Logo };

enum class ValueSetId : std::uint8_t {
    Cpu, Fpu, CfIsa, Dialect, WarnLevel, ObjKind, ObjFormat, DspOutputFormat,
    SymFormat, SymAbsStyle, SymOrder, Color, Banner,
};

inline constexpr std::size_t value_set_count = 13;

struct ValueMember {
    std::string_view name;                      // as typed on the command line
    std::span<const std::string_view> aliases;  // accepted, never listed or suggested
    std::string_view help;                      // empty when the member has none
};

struct ValueSet {
    ValueSetId id;
    std::span<const ValueMember> members;
};

const ValueSet& value_set(ValueSetId id) noexcept;

// Exact, case-sensitive match against names and aliases in member order.
std::optional<std::uint8_t> find_member(const ValueSet& set, std::string_view text) noexcept;

// True when at least one member has a help text (the long help then lists
// every member with its text).
bool has_member_help(const ValueSet& set) noexcept;

// The value set of each member type.
template <class E> constexpr ValueSetId value_set_id() noexcept {
    if constexpr (std::is_same_v<E, CpuChoice>) return ValueSetId::Cpu;
    else if constexpr (std::is_same_v<E, FpuChoice>) return ValueSetId::Fpu;
    else if constexpr (std::is_same_v<E, CfIsaRevision>) return ValueSetId::CfIsa;
    else if constexpr (std::is_same_v<E, DialectChoice>) return ValueSetId::Dialect;
    else if constexpr (std::is_same_v<E, WarnLevelChoice>) return ValueSetId::WarnLevel;
    else if constexpr (std::is_same_v<E, ObjKind>) return ValueSetId::ObjKind;
    else if constexpr (std::is_same_v<E, ObjFormat>) return ValueSetId::ObjFormat;
    else if constexpr (std::is_same_v<E, DspOutputFormat>) return ValueSetId::DspOutputFormat;
    else if constexpr (std::is_same_v<E, SymFormat>) return ValueSetId::SymFormat;
    else if constexpr (std::is_same_v<E, SymAbsStyle>) return ValueSetId::SymAbsStyle;
    else if constexpr (std::is_same_v<E, SymOrder>) return ValueSetId::SymOrder;
    else if constexpr (std::is_same_v<E, ColorChoice>) return ValueSetId::Color;
    else {
        static_assert(std::is_same_v<E, BannerKind>, "not a value-set member type");
        return ValueSetId::Banner;
    }
}

// The command-line name of a member ("68000", "aplus", "asm.4").
template <class E> std::string_view value_name(E member) noexcept {
    return value_set(value_set_id<E>()).members[static_cast<std::size_t>(member)].name;
}

// The member name as shown in reports ("Devpac3", "Auto"; "None", "M68881").
std::string_view display_name(DialectChoice dialect) noexcept;
std::string_view display_name(FpuChoice fpu) noexcept;

}  // namespace asm_tool
