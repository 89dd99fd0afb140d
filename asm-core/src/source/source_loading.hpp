#pragma once

// How source text reaches the assembler: reading and decoding files,
// resolving include paths against the including file's directory, the
// include directories and the path-prefix map (tolerating letter-case
// differences in existing names), the include-once rule, the pass-time
// INCLUDE service, and locating diagnostics in the files they came from.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/source/path_mapping.hpp"
#include "asm-core/src/source/source_map.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/util/name_hash.hpp"
#include "fs/src/io_error.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

// The paths included under the include-once rule; absent until first used.
using IncludeOnceSet = std::optional<NameSet>;

struct IncludedFile {
    std::string path;  // the resolved path
    std::string text;  // the decoded contents
};

// The file's bytes decoded as Atari text, or why it cannot be read. A file
// the decoding leaves as it is (UTF-8 without escapes) is read straight
// into the text, without a buffer of bytes beside it.
std::expected<std::string, fs::IoError> read_decoded_file(const fs::FileSystem& files,
                                                          std::string_view path);

// The same; none when the file cannot be read.
std::optional<std::string> read_source_file(const fs::FileSystem& files, std::string_view path);

// The directory an including file's relative includes start from: its
// parent, or "." when the name has no directory.
std::string include_base_directory(std::string_view including_file);

// `name` below `directory`; a directory of "." adds nothing.
std::string join_include_path(std::string_view directory, std::string_view name);

// The INCLUDE of the directive executor: resolves and reads, reporting
// "include '{}': file not found" or "include '{}': cannot read file" at the
// directive when that fails.
// The error for an include found at `resolved` but not read: a file too
// large or not text names the file and why (once, where the reason already
// names it); any other failure says the file cannot be read.
std::string unreadable_include_message(std::string_view resolved, std::string_view include_text,
                                       const fs::IoError& error);

std::optional<IncludedFile> include_file(const fs::FileSystem& files,
                                         std::string_view including_file,
                                         std::string_view include_text,
                                         std::span<const std::string> include_dirs,
                                         std::span<const PathMapping> path_map,
                                         std::uint32_t start, std::uint32_t end,
                                         Diagnostics& sink);
std::optional<IncludedFile> include_file_unmapped(const fs::FileSystem& files,
                                                  std::string_view including_file,
                                                  std::string_view include_text,
                                                  std::span<const std::string> include_dirs,
                                                  std::uint32_t start, std::uint32_t end,
                                                  Diagnostics& sink);

// The path of an existing file for an include path: through the first
// matching path mapping, then as written, then (after a drive prefix) without
// the drive; each tried as an absolute path, below the base directory and
// below each include directory in order. Reports nothing.
std::optional<std::string> resolve_include_path(const fs::FileSystem& files,
                                                std::string_view base_dir,
                                                std::span<const std::string> include_dirs,
                                                std::span<const PathMapping> path_map,
                                                std::string_view include_path);

// `relative` below `directory`, taking for each name that does not exist as
// written the first listed entry equal to it ignoring ASCII case. A ".."
// steps to the parent of the path walked so far, above `directory` too.
std::optional<std::string> find_in_directory(const fs::FileSystem& files,
                                             std::string_view directory,
                                             std::string_view relative);

// The directories searched after the including file's own: the main
// source's directory, then the include directories in order.
std::vector<std::string> include_search_directories(std::string_view main_file,
                                                    std::span<const std::string> include_dirs);

// A data file named with '*' or '?' in its last part: in the first
// directory searched (as `resolve_include_path` orders them) where the
// pattern matches an entry, ASCII case ignored, the one entry matched, or
// how many matched there when they are several. No match anywhere, or no
// wildcard in the name: no path and a count of 0.
struct WildcardMatch {
    std::optional<std::string> path;
    std::size_t count = 0;
};
WildcardMatch match_wildcard_name(const fs::FileSystem& files, std::string_view base_dir,
                                  std::span<const std::string> include_dirs,
                                  std::span<const PathMapping> path_map,
                                  std::string_view include_path);

// Lexically cleaned path: '/' separators, no empty or "." components, ".."
// folded into its parent where there is one; "." for nothing.
std::string clean_include_path(std::string_view text);

// Whether to include a file under the include-once rule; updates the set and
// the active flag.
bool mark_include_once(IncludeOnceSet& included, bool& include_once_active,
                       std::string_view path, std::string_view text);

// Sets file, line and column of every record from its start offset, but
// for those placed in a file already.
void locate_diagnostics(std::span<Diagnostic> records, std::string_view text,
                        const SourceMap& map);

struct ExpandedSource {
    std::string text;
    SourceMap map;
};

// Include expansion for the mixed 680x0 + DSP assembly: default warning
// levels, only the '*'-comment and '%'-binary switches, no path map; the
// dependencies and diagnostics are dropped.
ExpandedSource expand_source_includes(const fs::FileSystem& files, std::string_view text,
                                      std::string_view file_name,
                                      std::span<const std::string> include_dirs,
                                      bool star_comments);

} // namespace asm_core
