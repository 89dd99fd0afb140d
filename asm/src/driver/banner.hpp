#pragma once

// The fixed texts with which the tool introduces itself.

#include <string>
#include <string_view>
#include <vector>

#include "asm/src/driver/ui_settings.hpp"

namespace asm_tool {

// "re-rov 0.9.11", the text of --version.
std::string short_version_text();

// The one-line banner.
std::string long_version_line();

// The masthead of an interactive run: block letters, the maker's name and
// the title, painted when colour is on; plain rows with --ascii.
std::string print_banner(const UiSettings& settings);

// The lines of --list-warnings: two header lines, then every category
// (internal included) sorted by name, padded to 18 columns.
std::vector<std::string> warning_category_lines();

}  // namespace asm_tool
