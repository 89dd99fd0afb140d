/*
 * Expands the includes of a mixed source in two steps around a loop that the caller runs. The
 * first step builds an expander from the assemble options; the caller then pulls the lines and
 * joins them. The second step consumes the expander and turns its records into located
 * diagnostics, a source map and the dependency list, or into the diagnostics alone when an error
 * was recorded.
 */
#include "asm/src/hetero/mixed_includes.hpp"

#include <utility>

#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/source/source_loading.hpp"

namespace asm_tool {

asm_core::IncludeExpander open_mixed_include_expander(const fs::FileSystem& files,
                                                      std::string_view root_name,
                                                      std::string_view root_text,
                                                      const asm_core::AssembleOptions& options) {
    return asm_core::new_include_expander(
        files, root_text, root_name, options.include_dirs, options.path_map,
        asm_core::dialect_directive_profile(options.dialect),
        asm_core::new_diagnostics(options.category_levels), std::nullopt);
}

std::expected<MixedIncludeExpansion, std::vector<asm_core::Diagnostic>>
finish_mixed_include_expansion(asm_core::IncludeExpander&& expander, std::string expanded_text) {
    // Copied before the expander is moved from below, after which its contents can no longer be
    // relied on.
    std::vector<std::string> dependencies(expander.dependencies.begin(),
                                          expander.dependencies.end());
    asm_core::FinishedExpansion finished = asm_core::finish_include_expansion(std::move(expander));
    std::vector<asm_core::Diagnostic> diagnostics = std::move(finished.sink.records);
    asm_core::locate_diagnostics(diagnostics, expanded_text, finished.map);
    if (finished.sink.had_error) {
        return std::unexpected(std::move(diagnostics));
    }
    return MixedIncludeExpansion{std::move(expanded_text), std::move(finished.map),
                                 std::move(diagnostics), std::move(dependencies)};
}

}  // namespace asm_tool
