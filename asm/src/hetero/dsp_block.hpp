#pragma once

// One DSP block of a mixed source assembled with the DSP56000 assembler and
// its program (P) words turned into the 680x0 data lines that stand where
// the block was; with the EQU lines that export the block's labels.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm/src/hetero/mixed_lines.hpp"
#include "dsp-asm-core/src/dsp_options.hpp"

namespace fs {
class FileSystem;
}

namespace asm_tool {

// Where a block starts assembling, and where the next one continues.
struct DspOrigins {
    std::uint32_t p = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    friend bool operator==(const DspOrigins&, const DspOrigins&) = default;
};

struct DspBlockJob {
    std::optional<std::string> org;  // the opener's org= value, lower-cased
    std::vector<SourceLine> lines;   // the block's DSP lines
    std::string file;                // of the opener line
    // The 680x0 macros known at the block, each as a DSP macro definition
    // (dsp_macro_text): name and text.
    std::vector<std::pair<std::string, std::string>> macro_texts;
    std::vector<std::string> include_paths;
    const fs::FileSystem* file_system = nullptr;
    std::uint64_t line = 0;  // of the opener; generated lines take it
    // The host's symbols at the block, with their values.
    std::vector<dsp_asm_core::DspDefine> names;
    DspOrigins origins;
    DspWordLayout layout = DspWordLayout::Unpacked;
    bool even = true;
};

struct DspBlockResult {
    std::string text;  // the data lines, then the even line when asked
    std::vector<std::pair<std::string, std::uint64_t>> labels;  // sorted by name
    DspOrigins origins;  // the location counters after the block
};

// One parameter of a 680x0 macro as the host recorded it.
struct HostMacroParameter {
    std::string name;
    std::optional<std::string> default_value;
};

// "name macro a,b=2\n<body>\n endm\n": a 680x0 macro offered to the DSP
// preprocessor.
std::string dsp_macro_text(std::string_view name, std::span<const HostMacroParameter> parameters,
                           std::string_view body);

// The block's 680x0 text, or its errors as "file:line: message" lines
// joined by line feeds. Warnings of a good block are dropped.
std::expected<DspBlockResult, std::string> assemble_dsp_block(const DspBlockJob& job);

// "name EQU $1F\n" for each label, in the order given; the value's full
// 64-bit pattern in upper-case hexadecimal without leading zeros.
std::string dsp_label_exports(std::span<const std::pair<std::string, std::uint64_t>> labels);

}  // namespace asm_tool
