#pragma once

// The settings of one DSP56000 assembly and the output forms it can write.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dsp_asm_core {

// The number is the format's position in the command line's value list.
enum class DspOutputFormat : std::uint8_t {
    Lod = 0,
    Out = 1,
    P56 = 2,
    Bin = 3,
    Dsp = 4,
    Cld = 5,
    Cln = 6,
    C4 = 7,
    C3 = 8,
    Asm4 = 9,
    Asm3 = 10,
};

inline constexpr std::array<std::string_view, 11> dsp_output_format_names = {
    "lod", "out", "p56", "bin", "dsp", "cld", "cln", "c.4", "c.3", "asm.4", "asm.3"};

// "lod", "c.4", …: the command-line name, also used in messages.
constexpr std::string_view dsp_output_format_name(DspOutputFormat format) noexcept {
    return dsp_output_format_names[static_cast<std::size_t>(format)];
}

// Whether the format keeps X and Y space beside P space.
constexpr bool dsp_format_keeps_data_spaces(DspOutputFormat format) noexcept {
    switch (format) {
    case DspOutputFormat::Bin:
    case DspOutputFormat::C4:
    case DspOutputFormat::C3:
    case DspOutputFormat::Asm4:
    case DspOutputFormat::Asm3:
        return false;
    default:
        return true;
    }
}

// One predefined symbol.
struct DspDefine {
    std::string name;
    std::int64_t value = 0;

    friend bool operator==(const DspDefine&, const DspDefine&) = default;
};

struct DspOptions {
    std::vector<std::string> include_dirs;  // searched in order
    std::vector<DspDefine> defines;
    std::optional<std::string> entry_symbol;
    std::uint32_t org_p = 0;
    std::uint32_t org_x = 0;
    std::uint32_t org_y = 0;
    bool short_immediates = false;
    bool no_emit = false;  // no writer runs; the bytes stay empty
    DspOutputFormat format = DspOutputFormat::Lod;
};

} // namespace dsp_asm_core
