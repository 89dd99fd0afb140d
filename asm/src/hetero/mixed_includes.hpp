#pragma once

// Include expansion of a mixed 680x0 + DSP56000 source. The mixed pass pulls
// the expanded lines itself (it stops entering includes inside a DSP block),
// so opening and finishing are apart; both use the 680x0 front end's own
// expander, so the pass sees the same text, map, diagnostics and
// dependencies as a plain assembly of the file would.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/src/source/includes.hpp"
#include "asm-core/src/source/source_map.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace fs {
class FileSystem;
}

namespace asm_tool {

struct MixedIncludeExpansion {
    std::string text;  // the expanded text as the caller joined it
    asm_core::SourceMap source_map;
    std::vector<asm_core::Diagnostic> diagnostics;  // located; warnings only
    std::vector<std::string> dependencies;          // ascending
};

// The root text must outlive the expander.
asm_core::IncludeExpander open_mixed_include_expander(const fs::FileSystem& files,
                                                      std::string_view root_name,
                                                      std::string_view root_text,
                                                      const asm_core::AssembleOptions& options);

// `expanded_text` is every pulled line followed by a line feed. Fails, with
// every located diagnostic, when the expansion recorded an error.
std::expected<MixedIncludeExpansion, std::vector<asm_core::Diagnostic>>
finish_mixed_include_expansion(asm_core::IncludeExpander&& expander, std::string expanded_text);

}  // namespace asm_tool
