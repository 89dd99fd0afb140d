#pragma once

// What every heritage translator shares: the conventions by which heritage
// arguments are read and the small operations on the list being produced.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm/src/compat/tool_kind.hpp"

namespace asm_tool {

using ArgList = std::vector<std::string>;

// A translator's produced arguments, or its "re-rov compat: " message.
using Translation = std::expected<ArgList, std::string>;

// Appends "--dialect=" and the kind's dialect.
void push_dialect_option(ArgList& list, ToolKind kind);

// Replaces the first element that begins with "--dialect=" by the kind's
// option; appends one when there is none.
void set_dialect_option(ArgList& list, ToolKind kind);

// Appends "--raw" unless the list already holds it.
void ensure_raw_output(ArgList& list);

// Whether a value follows `position`: the next argument exists and is empty
// or does not begin with "-".
bool next_is_value(std::span<const std::string> args, std::size_t position);

struct LeadingSources {
    std::span<const std::string> sources;
    std::span<const std::string> rest;
};

// The run of source-like arguments at the front (a name ending in ".s",
// ".i" or ".asm", or any non-option whose final component has an extension),
// which the Atari-hosted tools take before their flags.
LeadingSources split_leading_sources(std::span<const std::string> args);

// "re-rov compat: " followed by the text.
std::string compat_failure(std::string_view text);

}  // namespace asm_tool
