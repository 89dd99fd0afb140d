#pragma once

// The layout fixpoint of a mixed source: the DSP blocks become 680x0 data
// whose size and labels shape the 680x0 layout, and the 680x0 side decides
// how often, in which order and at which DSP origins each block is passed.
// The merged text is assembled with every block's current text in place and
// a checkpoint label before each; every block the execution passed is
// assembled again from what the host knew there, until no text changes.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/model/macro_table.hpp"
#include "asm-core/src/source/source_map.hpp"
#include "asm/src/hetero/dsp_block.hpp"
#include "asm/src/hetero/mixed_lines.hpp"

namespace fs {
class FileSystem;
}

namespace asm_tool {

struct MixedLayoutText {
    std::string text;
    asm_core::SourceMap source_map;
    std::uint64_t iterations = 0;  // host rounds until the layout settled
};

// The total of merged texts one fixpoint may hand to the host assembler.
inline constexpr std::uint64_t mixed_layout_budget = 128ull * 1024 * 1024;

// The final 680x0 text and its map, or one message (several joined by line
// feeds).
std::expected<MixedLayoutText, std::string> iterate_mixed_layout(
    std::string_view merged_text, const asm_core::SourceMap& source_map,
    std::span<const MixedBlock> blocks, std::string_view file_name,
    const asm_core::AssembleOptions& options, const fs::FileSystem& files);

// The 680x0 macros known at a block, as DSP macro definitions.
std::vector<std::pair<std::string, std::string>> dsp_macro_texts(
    std::span<const asm_core::NamedMacro> macros);

}  // namespace asm_tool
