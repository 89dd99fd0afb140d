#pragma once

// What the mixed pass follows of the 680x0 side while it scans a source:
// host conditionals (an opener in an arm that is not assembled does not
// count), evaluated through the host session with a stack of frames, and
// 68k macro definitions in classic or brace form, collected and normalised
// to a classic definition that ends with an ENDM line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/hetero/host_session.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "asm/src/hetero/mixed_lines.hpp"

namespace asm_tool {

// One open host conditional, innermost last on its stack.
struct ConditionalFrame {
    std::uint8_t active = 0;  // the current arm is assembled
    std::uint8_t taken = 0;   // some arm has been taken
};

using ConditionalStack = std::vector<ConditionalFrame>;

// Handles a conditional line (IF…, ELSE, ELSEIF, ENDIF) through the host and
// the frame stack; true when it did (the caller then only copies the line).
bool track_host_conditional(asm_core::HostSession& host, ConditionalStack& frames,
                            std::string_view line);

void push_conditional_frame(ConditionalStack& frames, std::uint8_t active, std::uint8_t taken);

// Starts collecting the definition that `header_line` opens; a brace body
// that closes on the header line completes it at once.
MacroCapture begin_macro_capture(std::string_view name, std::string_view header_line);

// Adds one line; true when it completes the definition.
bool capture_macro_line(MacroCapture& capture, std::string_view line);

// The brace-form steps: the braces of a line's code text, and one piece of
// body text.
void capture_brace_text(MacroCapture& capture, std::string_view line, std::string_view code);
void append_macro_body_line(MacroCapture& capture, std::string_view text);

// The macro names of an UNDEFMAC line, when the dialect parses it as one.
std::optional<std::vector<std::string>> parse_undefmac_line(std::string_view line,
                                                            asm_core::Dialect dialect);

// The known names extended by every name still defined by a count above 0,
// after using up one definition of `name` (all names lower-cased).
MacroNameSet names_after_undefine(std::string_view name, const MacroNameSet& known,
                                  asm_core::NameMap<std::uint64_t>& counts);

}  // namespace asm_tool
