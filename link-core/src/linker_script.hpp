#pragma once

// A tolerant reader of linker scripts in a subset of the common command
// language: memory regions, PROVIDE definitions, the entry symbol, the
// addresses of the .text, .data and .bss output sections and KEEP patterns.
// It never fails: what it does not understand it skips, and expressions it
// cannot evaluate are unknown. Arithmetic is on u32 with wrap-around.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace link_core {

struct ScriptDefinition {
    std::string name;
    std::uint32_t value = 0;

    friend bool operator==(const ScriptDefinition&, const ScriptDefinition&) = default;
};

struct MemoryRegion {
    std::string name;
    std::string attributes;  // the tokens between the parentheses, joined
    std::uint32_t origin = 0;
    std::uint32_t length = 0;

    friend bool operator==(const MemoryRegion&, const MemoryRegion&) = default;
};

struct LinkerScript {
    std::vector<ScriptDefinition> provides;
    std::vector<MemoryRegion> regions;
    std::vector<std::string> keep_patterns;  // the tokens inside each KEEP( ... ), joined
    std::optional<std::string> entry;        // the last ENTRY name
    std::optional<std::uint32_t> text_address;
    std::optional<std::uint32_t> data_address;
    std::optional<std::uint32_t> bss_address;
    std::vector<std::string> messages;  // warnings, in the order they arose
};

LinkerScript parse_linker_script(std::string_view text);

// The text without its "//" and "/* */" comments; an unterminated comment
// takes the rest of the text.
std::string strip_script_comments(std::string_view text);

// Runs of letters, digits, '.' and '_' are one token; any other character
// that is not a blank is a token by itself. The tokens view `text`.
std::vector<std::string_view> tokenize_linker_script(std::string_view text);

// Known, or unknown (nothing).
using ScriptValue = std::optional<std::uint32_t>;
using ScriptTokens = std::span<const std::string_view>;

struct ScriptEval {
    ScriptValue value;
    ScriptTokens rest;  // the tokens after the expression
};

// Expression evaluation with location counter `dot` and the regions read so
// far; unknown regions push a message. Sums and bit operations share one
// level, left to right, above products, above unary operators.
ScriptEval eval_script_expr(ScriptTokens tokens, std::uint32_t dot,
                            std::span<const MemoryRegion> regions,
                            std::vector<std::string>& messages);
ScriptEval eval_script_term(ScriptTokens tokens, std::uint32_t dot,
                            std::span<const MemoryRegion> regions,
                            std::vector<std::string>& messages);
ScriptEval eval_script_unary(ScriptTokens tokens, std::uint32_t dot,
                             std::span<const MemoryRegion> regions,
                             std::vector<std::string>& messages);
ScriptEval eval_script_primary(ScriptTokens tokens, std::uint32_t dot,
                               std::span<const MemoryRegion> regions,
                               std::vector<std::string>& messages);

// The first region with exactly that name.
const MemoryRegion* find_region(std::span<const MemoryRegion> regions, std::string_view name);

// The tokens after the ")" that closes the "(" at the front (nested pairs
// included); empty when it is never closed.
ScriptTokens skip_to_close_paren(ScriptTokens tokens);

} // namespace link_core
