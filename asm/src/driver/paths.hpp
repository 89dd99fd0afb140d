#pragma once

// Paths as the driver handles them: byte strings exactly as given on the
// command line, separated by '/' as the host separates them. Where a path
// must become text (messages, rules, the report) it is converted lossily.

#include <optional>
#include <string>
#include <string_view>

namespace asm_tool {

// The text with its ASCII letters lower-cased.
std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);

// The path as text, each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string display_text(std::string_view path);

// The last component, trailing separators ignored; none for an empty path,
// the root alone or a path ending in "..".
std::optional<std::string_view> path_file_name(std::string_view path);

// The bytes after the last '.' of the file name; none when the name has no
// dot, when its only dot is its first character, or for "..".
std::optional<std::string_view> path_extension(std::string_view path);

// The extension lower-cased (ASCII) when it is valid text; none otherwise.
std::optional<std::string> lowercase_extension(std::string_view path);

// The path with its extension replaced by `extension`, or extended with it
// when it has none; a path without a file name is returned unchanged.
std::string with_extension(std::string_view path, std::string_view extension);

// Whether two paths name one file once "." and empty components are dropped
// and each ".." has cancelled the name before it; links are not followed.
bool same_path_lexically(std::string_view a, std::string_view b);

}  // namespace asm_tool
