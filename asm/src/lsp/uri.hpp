#pragma once

// File URIs and host paths. A `file` URI with an empty or "localhost"
// authority names an absolute POSIX path; every other URI names no file.

#include <optional>
#include <string>
#include <string_view>

namespace asm_tool::lsp {

// The percent-decoded path of a `file` URI; malformed escapes are kept as
// written and bytes that are not UTF-8 become U+FFFD.
std::optional<std::string> uri_to_path(std::string_view uri);

// "file://" and the escaped absolute path; a relative path is taken against
// the process's current directory.
std::string path_to_uri(std::string_view path);

// The process's own current directory; empty when it cannot be read.
std::string process_directory();

// Escapes space, '#', '%', '?', '\' and every byte from 0x80 up.
std::string percent_encode_path(std::string_view path);

}  // namespace asm_tool::lsp
