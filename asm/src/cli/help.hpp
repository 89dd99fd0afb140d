#pragma once

// The two help forms: the short one (-h) lists every visible argument on one
// line with its possible values; the long one (--help) gives each argument a
// paragraph and describes the members of value sets that have help texts.
// Hidden arguments appear in neither.

#include <cstdint>
#include <string>
#include <string_view>

#include "asm/src/cli/parser.hpp"

namespace asm_tool {

enum class HelpForm : std::uint8_t { Short, Long };

std::string render_help(const CliCommand& command, std::string_view program, HelpForm form);

}  // namespace asm_tool
