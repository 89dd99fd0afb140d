#pragma once

// The merged 680x0 text of a mixed source holds one placeholder line per
// collected segment; splicing puts each segment's generated text in its
// place (optionally after a checkpoint label) and rebuilds the map back to
// the source lines.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/source/source_map.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm/src/hetero/mixed_lines.hpp"

namespace asm_tool {

// Where a checkpoint label stands in a spliced text, and the block it
// belongs to.
struct MixedCheckpoint {
    std::uint64_t offset = 0;
    std::uint64_t block = 0;

    friend bool operator==(const MixedCheckpoint&, const MixedCheckpoint&) = default;
};

struct SplicedText {
    std::string text;  // every line ends with one line feed
    asm_core::SourceMap source_map;
    std::vector<MixedCheckpoint> checkpoints;  // empty without checkpoint labels
};

// `replacements` holds one text per block, in block order; with
// `checkpoints` each block's text follows the label "{prefix}{index}:".
SplicedText splice_block_texts(std::string_view text, const asm_core::SourceMap& source_map,
                               std::span<const MixedBlock> blocks,
                               std::span<const std::string> replacements, bool checkpoints,
                               std::string_view checkpoint_prefix);

// The name a line opens a 680x0 macro definition under ("name macro",
// "name: macro", "macro name"), without its colons and size suffix.
std::optional<std::string> macro_definition_name(std::string_view line);

// "file:line: message" per record, warnings included, joined by line feeds.
std::string render_host_diagnostics(std::vector<asm_core::Diagnostic> diagnostics);

}  // namespace asm_tool
